// Many transfers started and stopped at random points: no hang, nothing held afterwards, and
// (under AddressSanitizer) nothing leaked. Memory use over time is measured by the benchmarks.
#include "tests/support/EngineFixture.h"

#include <algorithm>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Completion = CVirtualDriver::Completion;
using Bytes = std::vector<std::uint8_t>;

class CMidiSoakTest : public EngineFixture {
protected:
    void ExpectAtRest()
    {
        ASSERT_FALSE(engine->IsTransferRunning());
        ASSERT_FALSE(engine->IsFileOpen());
        ASSERT_EQ(engine->InputBlocksHeld(), 0u);
        ASSERT_EQ(engine->OutputBlocksHeld(), 0u);
        ASSERT_FALSE(virtualDriver->IsOutputOpen());
        ASSERT_FALSE(virtualDriver->IsInputOpen());
    }
    std::mt19937 random{20261222};
};

TEST_F(CMidiSoakTest, AThousandSendsStoppedAtRandomPoints)
{
    WriteFile(TempPath("out.syx"), SysEx(20000));
    engine->SetFileName(TempPath("out.syx"));
    virtualDriver->SetCompletion(Completion::Manual);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        engine->StartSend();
        const int completions = static_cast<int>(random() % 25);
        for (int i = 0; i < completions; ++i) {
            if (random() % 3 == 0)
                dispatcher.Pump();  // sometimes the sender is still between chunks at the stop
            else if (!PumpUntil(
                         [&] { return virtualDriver->PendingOutputBlocks() == 1 || !engine->IsTransferRunning(); }))
                FAIL() << "the send stalled in cycle " << cycle;
            virtualDriver->CompleteOne();
        }
        engine->StopTransfer();
        dispatcher.Pump();
        ExpectAtRest();
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CMidiSoakTest, AThousandReceivesStoppedAtRandomPoints)
{
    MakeEngine(0, 0, 97, 8);
    engine->SetFileName(TempPath("in.syx"));
    const Bytes dump = SysEx(1500);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        engine->StartReceive({});
        const std::size_t cut = random() % dump.size();
        for (std::size_t at = 0; at < cut; at += 90) {
            virtualDriver->Play(Bytes(dump.begin() + at, dump.begin() + std::min(cut, at + 90)));
            dispatcher.Pump();  // blocks come back as a wire's pace would let them
        }
        engine->StopTransfer();
        dispatcher.Pump();
        ExpectAtRest();
        // A stop in the middle of the message leaves it out, and says so.
        for (const ShownMessage& shown : messages.shown)
            EXPECT_NE(shown.text.find("unfinished message of"), std::string::npos) << shown.text;
        messages.shown.clear();
    }
}

// The file is read ahead of the wire by a piece or two, so a file cut short during the send ends
// it after those pieces: what goes out is the file's beginning as it was, and nothing else.
TEST_F(CMidiSoakTest, FileThatShrinksWhileBeingSentEndsTheSend)
{
    const std::string path = TempPath("shrinking.syx");
    const Bytes original = SysEx(10 * CMidi::kReadAheadPiece);
    WriteFile(path, original);
    virtualDriver->SetCompletion(Completion::Manual);
    engine->SetFileName(path);
    engine->StartSend();
    ASSERT_TRUE(PumpUntil([&] { return virtualDriver->PendingOutputBlocks() == 1; }));
    ASSERT_EQ(::truncate(path.c_str(), 1500), 0);
    while (owner.Count(WM_TRANSFERDONE) == 0) {
        ASSERT_TRUE(
            PumpUntil([&] { return virtualDriver->PendingOutputBlocks() == 1 || owner.Count(WM_TRANSFERDONE) > 0; }));
        virtualDriver->CompleteOne();
    }
    const auto sent = static_cast<std::size_t>(engine->SentTotal());
    EXPECT_GE(sent, CMidi::kReadAheadPiece);
    EXPECT_LE(sent, 2 * CMidi::kReadAheadPiece);
    EXPECT_EQ(sent % CMidi::kReadAheadPiece, 0u);
    const Bytes stream = virtualDriver->CapturedStream();
    ASSERT_EQ(stream.size(), sent);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), original.begin()));
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
