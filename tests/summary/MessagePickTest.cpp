// The summary window's list without the window: the order of its rows when a column is sorted,
// what its cells say, the selected messages read again into memory, a file and a folder, and
// files joined into one.
#include "engine/platform/CFileException.h"
#include "summary/CMessagePick.h"
#include "summary/CSysExFileCheck.h"
#include "summary/CSysExJoin.h"
#include "summary/CSysExSummariser.h"
#include "summary/MessageTable.h"
#include "tests/support/CTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Waits up to ten seconds for done.
bool WaitFor(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

using Bytes = std::vector<std::uint8_t>;

std::vector<SysExSummary::Message> Listed(const Bytes& bytes)
{
    CSysExSummariser summariser(true);
    summariser.Add(bytes.data(), bytes.size());
    return summariser.Finish().list;
}

Bytes Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// 1: Roland data set, device 10, wrong sum. 2: Yamaha dump, device 03, count does not fit.
// 3: unknown three-byte maker, no device. 4: Roland data set, device 10, right sum. 5: no ID.
const Bytes kMessages = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x40, 0xF7, 0xF0, 0x43, 0x03,
                         0x05, 0x00, 0x04, 0x01, 0x02, 0x03, 0x7A, 0xF7, 0xF0, 0x00, 0x20, 0x7A, 0x01, 0xF7,
                         0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7, 0xF0, 0xF7};

TEST(MessageTable, EachColumnSortsItsWayAndTiesKeepTheFilesOrder)
{
    const std::vector<SysExSummary::Message> list = Listed(kMessages);
    ASSERT_EQ(list.size(), 5u);
    struct Case {
        MessageColumn column;
        bool ascending;
        std::vector<std::size_t> numbers;
    };
    const Case cases[] = {
        {MessageColumn::Number, false, {5, 4, 3, 2, 1}},
        // Sizes 11, 11, 6, 11, 2: the three of 11 bytes stay in their order both ways.
        {MessageColumn::Size, true, {5, 3, 1, 2, 4}},
        {MessageColumn::Size, false, {1, 2, 4, 3, 5}},
        // By value, not by text: "10" is above "03"; messages without a device come first.
        {MessageColumn::Device, true, {3, 5, 2, 1, 4}},
        {MessageColumn::Device, false, {1, 4, 2, 3, 5}},
        // By the shown text: the unknown maker's hex ID and the empty cell of a message without one.
        {MessageColumn::Maker, true, {5, 3, 1, 4, 2}},
        {MessageColumn::Checksum, true, {3, 5, 2, 4, 1}},
        {MessageColumn::Offset, false, {5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> numbers;
        for (const std::size_t index : MessageOrder(list, c.column, c.ascending))
            numbers.push_back(list[index].number);
        EXPECT_EQ(numbers, c.numbers) << MessageColumnTitle(c.column) << (c.ascending ? " up" : " down");
    }
}

TEST(MessageTable, CellsSayWhatTheDecoderFound)
{
    const std::vector<SysExSummary::Message> list = Listed(kMessages);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(MessageCell(list[0], MessageColumn::Maker), "Roland");
    EXPECT_EQ(MessageCell(list[0], MessageColumn::Format), "Roland data set, model 42, address 40 00 7F");
    EXPECT_EQ(MessageCell(list[0], MessageColumn::Checksum), "wrong: 40, should be 41");
    EXPECT_EQ(MessageCell(list[1], MessageColumn::Device), "03");
    EXPECT_EQ(MessageCell(list[1], MessageColumn::Checksum),
              "malformed: the header counts 4 data bytes, the message holds 3");
    EXPECT_EQ(MessageCell(list[2], MessageColumn::Maker), "00 20 7A");
    EXPECT_EQ(MessageCell(list[2], MessageColumn::Device), "");
    EXPECT_EQ(MessageCell(list[3], MessageColumn::Offset), "28");
    EXPECT_EQ(MessageCell(list[4], MessageColumn::Time), "");

    SysExSummary::Message timed;
    timed.ticks = 960;
    EXPECT_EQ(MessageCell(timed, MessageColumn::Time), "960 ticks");
    timed.seconds = 1.25;
    EXPECT_EQ(MessageCell(timed, MessageColumn::Time), "1.250 s");
    timed.names = {"E.PIANO 1", "BRASS 2"};
    EXPECT_EQ(MessageCell(timed, MessageColumn::Name), "E.PIANO 1 | BRASS 2");
}

TEST(MessagePick, SplitNamesComeFromThePatchNameElseTheNumber)
{
    struct Case {
        std::vector<std::string> names;
        std::size_t number;
        const char* expected;
    };
    const Case cases[] = {
        {{"E.PIANO 1 "}, 1, "E.PIANO 1"},
        {{"E.PIANO 1"}, 2, "E.PIANO 1-002"},  // taken already in this split
        {{" ..a/b:c  "}, 3, "a_b_c"},
        {{"  "}, 4, "bank-004"},
        {{}, 5, "bank-005"},
        {{"ONE", "TWO"}, 6, "bank-006"},  // a bank has no one name
    };
    std::set<std::string> used;
    for (const Case& c : cases) {
        SysExSummary::Message message;
        message.number = c.number;
        message.names = c.names;
        EXPECT_EQ(CMessagePick::SplitName(message, "bank", used), c.expected) << c.number;
    }
}

class MessagePickTest : public ::testing::Test {
protected:
    // Reads the file source again into pick; its outcome once the read is done.
    CMessagePick::Outcome Pick(CMessagePick pick, const std::string& source)
    {
        const CSysExFileCheck check(source, {}, {}, false, pick.TakeSink(), true);
        EXPECT_TRUE(check.Wait(10s));
        return pick.Result();
    }

    CTempFolder folder;
    // A real-time byte inside message 2, and stray bytes between the messages: neither is picked.
    const Bytes file = {0xF0, 0x7D, 0x01, 0xF7, 0x12, 0xF0, 0x7D, 0xF8, 0x02, 0xF7, 0xF0, 0x7D, 0x03, 0xF7};
    const std::string path = folder.Write("bank.syx", file);
};

TEST_F(MessagePickTest, TheSelectedMessagesInTheFilesOrderWhateverTheOrderChosen)
{
    const CMessagePick::Outcome memory = Pick(CMessagePick::IntoMemory({3, 2}), path);
    EXPECT_EQ(memory.error, "");
    EXPECT_EQ(memory.picked, 2u);
    EXPECT_EQ(memory.bytes, (Bytes{0xF0, 0x7D, 0x02, 0xF7, 0xF0, 0x7D, 0x03, 0xF7}));

    const std::string target = folder.Path("two.syx");
    const CMessagePick::Outcome saved = Pick(CMessagePick::IntoFile({1, 3}, target), path);
    EXPECT_EQ(saved.error, "");
    EXPECT_EQ(saved.written, std::vector<std::string>{target});
    EXPECT_EQ(Read(target), (Bytes{0xF0, 0x7D, 0x01, 0xF7, 0xF0, 0x7D, 0x03, 0xF7}));
}

TEST_F(MessagePickTest, AFileThatNoLongerHoldsTheChosenMessagesLeavesTheTargetAsItWas)
{
    const std::string target = folder.Write("kept.syx", std::string("old"));
    const CMessagePick::Outcome outcome = Pick(CMessagePick::IntoFile({2, 4}, target), path);
    EXPECT_EQ(outcome.error,
              "The file no longer holds the 2 messages chosen: it has changed since it was read. "
              "Nothing was written.");
    EXPECT_EQ(Read(target), (Bytes{'o', 'l', 'd'}));
    // Nothing of the unfinished replacement is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Folder()), {}), 2);

    const CMessagePick::Outcome refused = Pick(CMessagePick::IntoFile({1}, folder.Path("no/such/folder.syx")), path);
    EXPECT_NE(refused.error.find("no/such/folder.syx\" could not be written: "), std::string::npos) << refused.error;
}

TEST_F(MessagePickTest, ASplitLeavesExistingFilesUntilAskedToReplaceThem)
{
    const std::string into = folder.Path("split");
    std::filesystem::create_directory(into);
    const std::string existing = (std::filesystem::path(into) / "bank-002.syx").string();
    {
        std::ofstream(existing) << "mine";
    }
    const CMessagePick::Outcome first = Pick(CMessagePick::IntoFolder({1, 2, 3}, into, "bank"), path);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.written, (std::vector<std::string>{(std::filesystem::path(into) / "bank-001.syx").string(),
                                                       (std::filesystem::path(into) / "bank-003.syx").string()}));
    ASSERT_EQ(first.existing.size(), 1u);
    EXPECT_EQ(first.existing[0].first, 2u);
    EXPECT_EQ(first.existing[0].second, existing);
    EXPECT_EQ(Read(existing), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(Read(first.written[1]), (Bytes{0xF0, 0x7D, 0x03, 0xF7}));

    const CMessagePick::Outcome again = Pick(CMessagePick::IntoFolder({1, 2, 3}, into, "bank", true), path);
    EXPECT_EQ(again.error, "");
    EXPECT_TRUE(again.existing.empty());
    EXPECT_EQ(Read(existing), (Bytes{0xF0, 0x7D, 0x02, 0xF7}));
}

// Whatever holds a split file's name by the time it is written, however lately it came, stays as
// it was: the file is created there and then or not at all.
TEST_F(MessagePickTest, ASplitFileIsCreatedOnlyWhereNothingHasItsName)
{
    const Bytes message = {0xF0, 0x7D, 0x01, 0xF7};
    const std::string taken = folder.Write("file.syx", std::string("mine"));
    const std::string folderOfThatName = folder.Path("folder.syx");
    std::filesystem::create_directory(folderOfThatName);
    const std::string linked = folder.Path("elsewhere.syx");
    const std::string link = folder.Path("link.syx");
    std::error_code noLinks;
    std::filesystem::create_symlink(linked, link, noLinks);  // dangling: its target does not exist

    EXPECT_FALSE(CMessagePick::WriteSplitFile(taken, message, false));
    EXPECT_EQ(Read(taken), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_FALSE(CMessagePick::WriteSplitFile(folderOfThatName, message, false));
    EXPECT_TRUE(std::filesystem::is_directory(folderOfThatName));
    if (!noLinks) {
        EXPECT_FALSE(CMessagePick::WriteSplitFile(link, message, false));
        EXPECT_FALSE(std::filesystem::exists(linked));
    }

    const std::string fresh = folder.Path("fresh.syx");
    EXPECT_TRUE(CMessagePick::WriteSplitFile(fresh, message, false));
    EXPECT_EQ(Read(fresh), message);
    EXPECT_TRUE(CMessagePick::WriteSplitFile(taken, message, true));
    EXPECT_EQ(Read(taken), message);
    EXPECT_THROW(CMessagePick::WriteSplitFile(folder.Path("no/such/folder.syx"), message, false), CFileException);
}

// Joined in the order given, complete messages only; the parts of a split join back to the
// file's messages. A file that cannot be read leaves the target as it was.
TEST_F(MessagePickTest, JoinedFilesHoldTheirCompleteMessagesInTheOrderGiven)
{
    const auto join = [](std::vector<std::string> sources, const std::string& target) {
        const CSysExJoin joined(std::move(sources), target);
        EXPECT_TRUE(WaitFor([&] { return joined.Done(); }));
        return joined.Result();
    };
    const std::string into = folder.Path("parts");
    std::filesystem::create_directory(into);
    const CMessagePick::Outcome split = Pick(CMessagePick::IntoFolder({1, 2, 3}, into, "bank"), path);
    ASSERT_EQ(split.written.size(), 3u);

    const std::string whole = folder.Path("whole.syx");
    const CSysExJoin::Outcome back = join({split.written[0], split.written[1], split.written[2]}, whole);
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(back.messages, 3u);
    EXPECT_TRUE(back.leftOut.empty());
    EXPECT_EQ(Read(whole), Pick(CMessagePick::IntoMemory({1, 2, 3}), path).bytes);

    // The bank's stray byte and real-time byte are left out and named; the order is the one given.
    const std::string mixed = folder.Path("mixed.syx");
    const CSysExJoin::Outcome out = join({split.written[2], path}, mixed);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.messages, 4u);
    EXPECT_EQ(out.leftOut, std::vector<std::string>{path});
    Bytes expected = Read(split.written[2]);
    const Bytes all = Pick(CMessagePick::IntoMemory({1, 2, 3}), path).bytes;
    expected.insert(expected.end(), all.begin(), all.end());
    EXPECT_EQ(Read(mixed), expected);

    const CSysExJoin::Outcome missing = join({split.written[0], folder.Path("gone.syx")}, whole);
    EXPECT_NE(missing.error.find("gone.syx"), std::string::npos) << missing.error;
    EXPECT_EQ(Read(whole), all) << "the target was changed";
    const CSysExJoin::Outcome folderToo = join({into}, whole);
    EXPECT_NE(folderToo.error.find("parts"), std::string::npos) << folderToo.error;
    EXPECT_EQ(Read(whole), all);
}

}  // namespace
