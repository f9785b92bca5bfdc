// A receive that ends by itself: after a silence that follows a complete message, never in
// the middle of one, and after a request that gets no answer at all; without an ending it runs
// until Stop.
#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "tests/support/EngineFixture.h"

#include <filesystem>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const Bytes kBankRequest{0xF0, 0x7D, 0x10, 0x11, 0xF7};
const Bytes kIgnoredRequest{0xF0, 0x7D, 0x10, 0x13, 0xF7};  // a command the instrument does not know

class CMidiReceiveEndingTest : public EngineFixture {
protected:
    void Start(const Bytes& request, const ReceiveEnding& ending)
    {
        engine->SetFileName(TempPath("in.syx"));
        engine->StartReceive(request, ending);
    }
    // Pumps for the whole time; false when the receive ended meanwhile.
    bool StillRunningAfter(std::chrono::milliseconds time)
    {
        PumpUntil([&] { return engine->LastReceiveEnd() != ReceiveEnd::Running; }, time);
        return engine->LastReceiveEnd() == ReceiveEnd::Running && engine->IsFileOpen();
    }
    bool Ended(ReceiveEnd how)
    {
        return PumpUntil([&] { return engine->LastReceiveEnd() == how && owner.Count(WM_TRANSFERDONE) > 0; });
    }
};

TEST_F(CMidiReceiveEndingTest, RequestedBankEndsAfterTheSilenceWithExactlyTheBank)
{
    // The instrument answers at the wire's pace: 2104 bytes take about 0.7 s. The silence is
    // long enough that a busy machine's stall of the player between two messages is no silence.
    Start(kBankRequest, {1s, 10s, "Whole bank"});
    ASSERT_TRUE(Ended(ReceiveEnd::Quiet));
    PumpAll();
    EXPECT_EQ(ReadFile(TempPath("in.syx")), CVirtualInstrument::DemoBank());
    EXPECT_EQ(engine->ReceivedTotal(), 2104);
    EXPECT_EQ(owner.Count(WM_TRANSFERDONE), 1);
    EXPECT_FALSE(engine->IsInputOpen());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CMidiReceiveEndingTest, NeverEndsInTheMiddleOfAMessage)
{
    // The blocks are larger than the message, so none comes back while it is in progress: only
    // the input's own progress shows that a message has begun.
    Start({}, {200ms, 0ms, ""});
    const Bytes first = SysEx(100, 1);
    const Bytes second = SysEx(300, 2);
    virtualDriver->Play(first);
    ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == 100; }));
    virtualDriver->Play(Bytes(second.begin(), second.begin() + 150));
    EXPECT_TRUE(StillRunningAfter(600ms)) << "ended with half a message on the wire";
    virtualDriver->Play(Bytes(second.begin() + 150, second.end()));
    ASSERT_TRUE(Ended(ReceiveEnd::Quiet));
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(ReadFile(TempPath("in.syx")), both);
}

TEST_F(CMidiReceiveEndingTest, SilenceBeforeTheFirstMessageDoesNotEndIt)
{
    Start({}, {100ms, 0ms, ""});
    EXPECT_TRUE(StillRunningAfter(400ms));
    engine->StopTransfer();
    EXPECT_EQ(engine->LastReceiveEnd(), ReceiveEnd::Stopped);
}

TEST_F(CMidiReceiveEndingTest, RequestWithoutAnswerEndsWithTheMessageAndLeavesNoFile)
{
    Start(kIgnoredRequest, {2s, 300ms, "Whole bank"});
    ASSERT_TRUE(Ended(ReceiveEnd::NoAnswer));
    ASSERT_TRUE(PumpUntil([&] { return !messages.shown.empty(); }));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0],
              (ShownMessage{"No answer to the request 'Whole bank' after 0.3 s.", MB_ICONEXCLAMATION}));
    EXPECT_FALSE(std::filesystem::exists(TempPath("in.syx")));
    EXPECT_FALSE(engine->IsFileOpen());
    EXPECT_FALSE(engine->IsInputOpen());
    EXPECT_FALSE(engine->IsOutputOpen());
}

TEST_F(CMidiReceiveEndingTest, AnAnswerInProgressIsNotANoAnswer)
{
    // One message, slower than the time-out, into blocks larger than it: no block comes back
    // before the time-out, yet bytes arrive all along.
    Start(kIgnoredRequest, {200ms, 1s, "Slow"});
    const Bytes slow = SysEx(2000, 3);
    virtualDriver->PlayLater(slow, 1000.0);  // 2 s
    ASSERT_TRUE(Ended(ReceiveEnd::Quiet));
    EXPECT_EQ(ReadFile(TempPath("in.syx")), slow);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CMidiReceiveEndingTest, WithoutAnEndingAReceiveRunsUntilStop)
{
    virtualDriver->SetInstrumentPace(0);
    Start(kBankRequest, {});
    ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == 2104; }));
    EXPECT_TRUE(StillRunningAfter(700ms));
    engine->StopTransfer();
    PumpAll();
    EXPECT_EQ(engine->LastReceiveEnd(), ReceiveEnd::Stopped);
    EXPECT_EQ(ReadFile(TempPath("in.syx")), CVirtualInstrument::DemoBank());
}

// A message that stops in its middle (a cable pulled) holds off the quiet stop; the stall bound
// ends the receive as Stop does, keeping the complete messages, and says so. A silence between
// messages is no stall.
TEST_F(CMidiReceiveEndingTest, AMessageThatStopsInItsMiddleEndsTheReceiveAfterTheStallBound)
{
    Start({}, {5s, 0ms, "", 600ms});
    const Bytes first = SysEx(100, 1);
    const Bytes second = SysEx(300, 2);
    virtualDriver->Play(first);
    EXPECT_TRUE(StillRunningAfter(1200ms)) << "a silence after a complete message is no stall";
    virtualDriver->Play(Bytes(second.begin(), second.begin() + 150));
    ASSERT_TRUE(Ended(ReceiveEnd::Stalled));
    PumpAll();
    EXPECT_EQ(ReadFile(TempPath("in.syx")), first);
    EXPECT_EQ(messages.shown,
              (std::vector<ShownMessage>{{"The input has been silent for 0.6 s in the middle of a System Exclusive "
                                          "message, so the receive has ended without it: the file holds the "
                                          "complete messages before it, and the unfinished message of 150 bytes "
                                          "was left out. Check the cable and the instrument, and receive again.",
                                          MB_ICONEXCLAMATION}}));
    EXPECT_FALSE(engine->IsInputOpen());
}

}  // namespace
