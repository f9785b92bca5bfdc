#include "engine/mididriver/CWirePacer.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = CWirePacer::Clock;

const Clock::time_point t0 = Clock::time_point() + 1000s;

TEST(WirePacer, WireTimeIsThreeThousandOneHundredTwentyFiveBytesASecond)
{
    EXPECT_EQ(CWirePacer::TimeFor(3125), 1s);
    EXPECT_EQ(CWirePacer::TimeFor(1), 320us);
    EXPECT_EQ(CWirePacer::TimeFor(1024), 327680us);
    EXPECT_EQ(CWirePacer::TimeFor(0), 0ns);
}

TEST(WirePacer, AnotherRateTimesTheBlocksStartedAfterIt)
{
    // The virtual backend's paced completion at a USB-speed rate: 50 us a byte.
    EXPECT_EQ(CWirePacer::TimeFor(1000, 20000), 50ms);
    CWirePacer pacer(20000);
    pacer.StartBlock(t0);
    pacer.Commit(1000);
    pacer.SetRate(kMidiWireBytesPerSecond);
    EXPECT_EQ(pacer.StartBlock(t0), t0 + 50ms);
    EXPECT_EQ(pacer.DueAt(3125), t0 + 50ms + 1s);
    // A day of the wire, far past the bytes a double holds to the nanosecond.
    EXPECT_EQ(CWirePacer::TimeFor(3125ull * 86400), 24h);
}

TEST(WirePacer, AfterAResetTheNextBlockStartsWhenItIsStarted)
{
    CWirePacer pacer;
    pacer.StartBlock(t0);
    pacer.Commit(1024);
    pacer.Reset();
    EXPECT_EQ(pacer.StartBlock(t0 + 1ms), t0 + 1ms);
}

TEST(WirePacer, ABlockStartsWhenTheWireHasCarriedTheOneBefore)
{
    CWirePacer pacer;
    pacer.StartBlock(t0);
    pacer.Commit(1024);
    EXPECT_EQ(pacer.StartBlock(t0 + 100ms), t0 + 327680us);  // handed in early: waits for the wire
    pacer.Commit(1024);
    EXPECT_EQ(pacer.StartBlock(t0 + 10s), t0 + 10s);  // after a pause: at once
}

TEST(WirePacer, OnlyTheBytesHandedOnCountAfterABlockIsAbandoned)
{
    // A reset in the middle of a block: what was not sent takes no wire time.
    CWirePacer pacer;
    pacer.StartBlock(t0);
    pacer.Commit(512);
    EXPECT_EQ(pacer.StartBlock(t0 + 10ms), t0 + 163840us);
}

TEST(WirePacer, ShortMessagesSentMeanwhileDelayTheRestOfTheBlock)
{
    CWirePacer pacer;
    pacer.StartBlock(t0);
    pacer.Commit(256);
    pacer.AddImmediate(t0 + 10ms, 3);
    EXPECT_EQ(pacer.DueAt(256), t0 + 81920us + 960us);
    EXPECT_EQ(pacer.FreeAt(), t0 + 81920us + 960us);

    // On an idle wire a short message only takes its own time from now.
    CWirePacer idle;
    idle.AddImmediate(t0, 3);
    EXPECT_EQ(idle.StartBlock(t0), t0 + 960us);
}

}  // namespace
