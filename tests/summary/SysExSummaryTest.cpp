// The summary of a byte buffer: counts, manufacturers, checksum verdicts and stream faults.
#include "summary/SysExSummary.h"

#include "summary/CSysExSummariser.h"

#include "engine/mididriver/virtual/CVirtualInstrument.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Parts follow one another with nothing between them, so the byte offsets a test expects are the
// sums of the sizes before.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A dump of the virtual instrument with one data byte changed after its checksum was made.
Bytes DamagedDump()
{
    Bytes dump = CVirtualInstrument::DumpMessage(3, CVirtualInstrument::Data{});
    // Index 22 lies inside the 263-byte dump, away from the F0 and from the checksum and F7 at its
    // end. The new value is below 80, so it does not cut the message short and only the checksum
    // verdict changes.
    dump[5 + 17] = 0x01;
    return dump;
}

// Taking out a byte from the middle leaves the F0 and F7 in place, so the dump still counts as one
// finished message, and the table expects its check to be wrong, not the message to be
// unterminated.
Bytes ShortDump()
{
    Bytes dump = CVirtualInstrument::DumpMessage(0, CVirtualInstrument::Data{});
    dump.erase(dump.begin() + 10);
    return dump;
}

// Known data sets (checksums worked out by hand from the address and data bytes).
const Bytes kRolandOneByteModel = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const Bytes kRolandOneByteModelBad = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x40, 0xF7};
// The model ID is 00 00 3A here, so the command 12 comes two bytes later than with a one-byte
// model. The sum covers 01 00 00 00 05, which is 6, and 128 - 6 = 122 = hex 7A.
const Bytes kRolandLongModel = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x3A, 0x12, 0x01, 0x00, 0x00, 0x00, 0x05, 0x7A, 0xF7};
const Bytes kRolandLongModelBad = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x3A, 0x12, 0x01, 0x00, 0x00, 0x00, 0x05, 0x7B, 0xF7};
// A request is summed over its address and the size after it: 11 + 02 + 40 = 53, which is 83, and
// 128 - 83 = 45 = hex 2D.
const Bytes kRolandRequest = {0xF0, 0x41, 0x10, 0x6A, 0x11, 0x11, 0x00, 0x00, 0x00, 0x02, 0x40, 0x00, 0x00, 0x2D, 0xF7};
// Only one byte stands between the command 12 and the F7, too few for address and checksum; the
// table counts this as a wrong check.
const Bytes kRolandNoAddress = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x33, 0xF7};
// Command 13 has no checksum to verify, so this message raises neither the right nor the wrong
// count.
const Bytes kRolandOtherCommand = {0xF0, 0x41, 0x10, 0x42, 0x13, 0x01, 0x02, 0xF7};

// One input and the counts expected of it. A message without its F7 counts as unterminated and not
// in messages; right and wrong need not add up to messages, since some formats carry no checksum.
struct SummaryCase {
    const char* name;
    Bytes bytes;
    std::size_t messages;
    std::size_t shortMessages;
    std::size_t right;
    std::size_t wrong;
    std::size_t unterminated;
    std::size_t stray;
    std::size_t realTime;
};

// The table copies the Roland constants while static objects are being initialised, so it must
// stay below them. In "bytes outside any message" the strays are 01, 02, the second F7 and F4,
// which makes 4. In "running status and real time" the 90 gives two messages, the C0 two and the
// F8 between them one, which makes 5; that F8 is outside System Exclusive and so leaves realTime
// at 0.
const SummaryCase kCases[] = {
    {"empty", {}, 0, 0, 0, 0, 0, 0, 0},
    {"demo bank", CVirtualInstrument::DemoBank(), 8, 0, 8, 0, 0, 0, 0},
    {"damaged dump", DamagedDump(), 1, 0, 0, 1, 0, 0, 0},
    {"dump of the wrong length", ShortDump(), 1, 0, 0, 1, 0, 0, 0},
    {"roland one byte model", kRolandOneByteModel, 1, 0, 1, 0, 0, 0, 0},
    {"roland one byte model bad sum", kRolandOneByteModelBad, 1, 0, 0, 1, 0, 0, 0},
    {"roland three byte model", kRolandLongModel, 1, 0, 1, 0, 0, 0, 0},
    {"roland three byte model bad sum", kRolandLongModelBad, 1, 0, 0, 1, 0, 0, 0},
    {"roland request", kRolandRequest, 1, 0, 1, 0, 0, 0, 0},
    {"roland set without address", kRolandNoAddress, 1, 0, 0, 1, 0, 0, 0},
    {"roland message without checksum", kRolandOtherCommand, 1, 0, 0, 0, 0, 0, 0},
    // Real-time bytes are no part of the message: the checksum still adds up.
    {"real time inside a data set",
     {0xF0, 0x41, 0x10, 0x42, 0xF8, 0x12, 0x40, 0x00, 0x7F, 0xFE, 0x00, 0x41, 0xF7},
     1,
     0,
     1,
     0,
     0,
     0,
     2},
    {"no F7 at the end", {0xF0, 0x43, 0x10, 0x01}, 0, 0, 0, 0, 1, 0, 0},
    {"no F7 before the next F0", {0xF0, 0x43, 0x01, 0xF0, 0x43, 0x02, 0xF7}, 1, 0, 0, 0, 1, 0, 0},
    {"note on cuts a data set short",
     Join({Bytes(kRolandOneByteModel.begin(), kRolandOneByteModel.end() - 3), {0x90, 0x3C, 0x40}}), 0, 1, 0, 0, 1, 0,
     0},
    {"bytes outside any message", {0x01, 0x02, 0xF0, 0x7E, 0x00, 0xF7, 0xF7, 0xF4}, 1, 0, 0, 0, 0, 4, 0},
    {"running status and real time", {0x90, 0x3C, 0x40, 0x3C, 0x00, 0xC0, 0x05, 0xF8, 0x06}, 0, 5, 0, 0, 0, 0, 0},
    {"system common has no running status", {0xF3, 0x01, 0x02, 0xF6}, 0, 2, 0, 0, 0, 1, 0},
    {"sysex cancels running status", {0x90, 0x3C, 0x40, 0xF0, 0x7D, 0xF7, 0x3C, 0x00}, 1, 1, 0, 0, 0, 2, 0},
};

class SysExSummaryCases : public testing::TestWithParam<SummaryCase> {};

// Declared ahead because the test below calls it before its definition.
void ExpectCounts(const SysExSummary& s, const SummaryCase& c);

// The same stream, all at once or in pieces cut anywhere (inside a message, between a status and
// its data), gives the same summary.
TEST_P(SysExSummaryCases, CountsAndVerdicts)
{
    const SummaryCase& c = GetParam();
    // A piece of 0 stands for the whole buffer in one Add. Pieces of 1 put a cut between every two
    // bytes, and pieces of 3 also leave a shorter last piece, as with the 2104 bytes of the demo
    // bank.
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(piece == 0 ? "at once" : "in pieces of " + std::to_string(piece));
        // Each way of cutting needs a new summariser, or the counts of the previous round would be
        // added in.
        CSysExSummariser summariser;
        if (piece == 0)
            summariser.Add(c.bytes.data(), c.bytes.size());
        // The test for piece != 0 also keeps the loop from running forever, as at would never
        // grow. For the empty case no Add happens here at all, and Finish alone must give zero
        // counts.
        for (std::size_t at = 0; piece != 0 && at < c.bytes.size(); at += piece)
            summariser.Add(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
        ExpectCounts(summariser.Finish(), c);
    }
}

void ExpectCounts(const SysExSummary& s, const SummaryCase& c)
{
    EXPECT_EQ(s.totalBytes, c.bytes.size());
    EXPECT_EQ(s.messages, c.messages);
    EXPECT_EQ(s.shortMessages, c.shortMessages);
    EXPECT_EQ(s.checksRight, c.right);
    EXPECT_EQ(s.checksWrong, c.wrong);
    EXPECT_EQ(s.unterminatedCount, c.unterminated);
    EXPECT_EQ(s.strayBytes, c.stray);
    EXPECT_EQ(s.realTimeInSysEx, c.realTime);
    // Short messages do not make a stream unclean; any of the four kinds of problem does. An empty
    // stream has none and so is clean by this rule.
    EXPECT_EQ(s.Clean(), c.wrong + c.unterminated + c.stray + c.realTime == 0);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// "demo bank" becomes demo_bank. Two case names must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Table, SysExSummaryCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SummaryCase>& testInfo) {
                             std::string name = testInfo.param.name;
                             // std::isalnum is undefined for negative values, which a plain char
                             // can hold, hence the cast.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(SysExSummary, GroupsMessagesByOneAndThreeByteManufacturerIds)
{
    const Bytes bytes = Join({{0xF0, 0x00, 0x20, 0x33, 0x01, 0xF7},
                              {0xF0, 0x43, 0x10, 0xF7},
                              {0xF0, 0x00, 0x20, 0x33, 0x01, 0x02, 0x03, 0xF7},
                              {0xF0, 0x43, 0x10, 0xF7},
                              {0xF0, 0x00, 0x20, 0x34, 0xF7},
                              {0xF0, 0xF7}});
    const SysExSummary s = SummariseSysEx(bytes.data(), bytes.size());
    ASSERT_EQ(s.makers.size(), 4u);
    // The key is the whole ID, so 00 20 33 and 00 20 34 are separate makers. In sizes the key is a
    // message length and the value how many messages had it: one of 6 bytes and one of 8.
    const auto& threeByte = s.makers.at({0x00, 0x20, 0x33});
    EXPECT_EQ(threeByte.messages, 2u);
    EXPECT_EQ(threeByte.sizes, (std::map<std::size_t, std::size_t>{{6, 1}, {8, 1}}));
    EXPECT_EQ(s.makers.at({0x43}).sizes, (std::map<std::size_t, std::size_t>{{4, 2}}));
    EXPECT_EQ(s.makers.at({0x00, 0x20, 0x34}).messages, 1u);
    EXPECT_EQ(s.makers.at({}).messages, 1u);  // F0 F7 has no ID
}

TEST(SysExSummary, TextNamesEveryProblemWithItsPlace)
{
    const Bytes bytes = Join({{0x05},
                              CVirtualInstrument::DumpMessage(0, CVirtualInstrument::Data{}),
                              kRolandOneByteModelBad,
                              {0xF0, 0x43, 0xF8, 0x01, 0x90, 0x3C, 0x40},
                              {0xF0, 0x43}});
    const SysExSummary s = SummariseSysEx(bytes.data(), bytes.size());
    // The dump begins at 1, the data set at 264, the cut message at 275 (its 90 at 279).
    EXPECT_EQ(SysExSummaryText(s),
              "284 bytes, 2 System Exclusive messages, 1 short message.\n"
              "Manufacturer 41 (Roland): 1 message of 11 bytes.\n"
              "Manufacturer 7D (non-commercial): 1 message of 263 bytes.\n"
              "Checksums: 1 right, 1 wrong.\n"
              "Message 2 (at byte 264, Roland data set): checksum 40, should be 41.\n"
              "The System Exclusive message at byte 275 has no F7: a 90 at byte 279 cuts it short.\n"
              "The System Exclusive message at byte 282 has no F7: the data ends inside it.\n"
              "1 byte outside any message, the first at byte 0.\n"
              "1 real-time byte inside System Exclusive messages, the first at byte 277.\n");
}

TEST(SysExSummary, TextOfACleanBankSaysSo)
{
    const Bytes bank = CVirtualInstrument::DemoBank();
    EXPECT_EQ(SysExSummaryText(SummariseSysEx(bank.data(), bank.size())),
              "2104 bytes, 8 System Exclusive messages.\n"
              "Manufacturer 7D (non-commercial): 8 messages of 263 bytes.\n"
              "Checksums: 8 right, 0 wrong.\n"
              "No problems found.\n");
}

// A data set far longer than the bytes the summariser keeps of a message is still checked, from
// its running sum; a model ID that runs past them makes it a message of no known format.
TEST(SysExSummary, ChecksADataSetLongerThanTheBytesKeptOfAMessage)
{
    Bytes set = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x00};
    for (std::size_t i = 0; i < 3 * CSysExSummariser::kKeptBytes; ++i)
        set.push_back(static_cast<std::uint8_t>((i * 13) & 0x7F));
    unsigned sum = 0;
    // Index 5 is the first address byte, after F0, maker, device, model and command.
    for (std::size_t i = 5; i < set.size(); ++i)
        sum += set[i];
    // The outer remainder turns 128 into 0 when the sum is already a multiple of 128; 80 would be
    // a status byte.
    set.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
    set.push_back(0xF7);
    Bytes bad = set;
    // Flipping the lowest bit always changes the checksum and keeps it below 80.
    bad[bad.size() - 2] ^= 0x01;
    Bytes longModel = {0xF0, 0x41, 0x10};
    longModel.insert(longModel.end(), CSysExSummariser::kKeptBytes, 0x00);
    longModel.insert(longModel.end(), {0x42, 0x12, 0x40, 0x00, 0x7E, 0xF7});

    const Bytes all = Join({set, bad, longModel});
    CSysExSummariser summariser;
    for (std::size_t at = 0; at < all.size(); at += 1000)
        summariser.Add(all.data() + at, std::min<std::size_t>(1000, all.size() - at));
    const SysExSummary s = summariser.Finish();
    EXPECT_EQ(s.messages, 3u);
    EXPECT_EQ(s.checksRight, 1u);
    // An assertion that stops the test, because badChecks[0] must not be read from an empty list.
    ASSERT_EQ(s.checksWrong, 1u);
    EXPECT_EQ(s.badChecks[0].message, 2u);
    EXPECT_EQ(s.badChecks[0].found, bad[bad.size() - 2]);
    EXPECT_EQ(s.badChecks[0].expected, set[set.size() - 2]);
    // The long-model message has no verdict but still counts for its maker. Its length is
    // kKeptBytes + 9 and that of the sets 3 * kKeptBytes + 10, so the two keys cannot coincide.
    EXPECT_EQ(s.makers.at({0x41}).sizes, (std::map<std::size_t, std::size_t>{{set.size(), 2}, {longModel.size(), 1}}));
}

// Nothing at all is no clean bank: the text says so in the words of where it came from.
TEST(SysExSummary, TextOfNoBytesSaysSoAndFindsNoProblemsInIt)
{
    // A null pointer is a valid argument together with a size of 0.
    const SysExSummary none = SummariseSysEx(nullptr, 0);
    EXPECT_EQ(SysExSummaryText(none), "The file holds nothing.\n");
    EXPECT_EQ(SysExSummaryText(none, SysExSummary::kNothingReceivedText), "Nothing was received.\n");
}

// A bank whose receive lost bytes on the way is no clean bank, however whole its messages look.
TEST(SysExSummary, BytesLostOnTheInputAreAProblemOfTheReceive)
{
    const Bytes bank = CVirtualInstrument::DemoBank();
    SysExSummary s = SummariseSysEx(bank.data(), bank.size());
    // The summariser sees only the bytes that arrived, so the loss is set from outside after the
    // summary is made. It alone turns Clean false and replaces the line about no problems.
    s.bytesLostOnInput = 106538;
    EXPECT_FALSE(s.Clean());
    EXPECT_EQ(SysExSummaryText(s),
              "2104 bytes, 8 System Exclusive messages.\n"
              "Manufacturer 7D (non-commercial): 8 messages of 263 bytes.\n"
              "Checksums: 8 right, 0 wrong.\n"
              "106538 bytes were lost in the kernel's MIDI input during the receive: the file lacks them.\n");
}

TEST(SysExSummary, KeepsTheDetailsOfTheFirstProblemsAndCountsTheRest)
{
    Bytes bytes;
    // Five past the limit, so the text must end the details with exactly "5 more". The last
    // message is ended by the end of the data and counts like the others.
    const std::size_t count = SysExSummary::kDetailLimit + 5;
    for (std::size_t i = 0; i < count; ++i)
        bytes.insert(bytes.end(), {0xF0, 0x43, 0x01});  // each cut short by the next F0
    const SysExSummary s = SummariseSysEx(bytes.data(), bytes.size());
    EXPECT_EQ(s.unterminatedCount, count);
    EXPECT_EQ(s.unterminated.size(), SysExSummary::kDetailLimit);
    EXPECT_NE(SysExSummaryText(s).find("... and 5 more.\n"), std::string::npos);
}

}  // namespace
