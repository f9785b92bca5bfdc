#include "engine/mididriver/alsa/CAlsaWirePacer.h"
#include "engine/mididriver/alsa/CAlsaEventBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = CAlsaWirePacer::Clock;

const Clock::time_point t0 = Clock::time_point() + 1000s;

TEST(AlsaWirePacer, WireTimeIsThreeThousandOneHundredTwentyFiveBytesASecond)
{
    EXPECT_EQ(CAlsaWirePacer::TimeFor(3125), 1s);
    EXPECT_EQ(CAlsaWirePacer::TimeFor(1), 320us);
    EXPECT_EQ(CAlsaWirePacer::TimeFor(1024), 327680us);
    EXPECT_EQ(CAlsaWirePacer::TimeFor(0), 0ns);
}

TEST(AlsaWirePacer, EventsOfABlockAreDueAsTheWireReachesThem)
{
    // A 1024-byte SysEx goes out as four 256-byte events.
    CAlsaEventBuilder builder(0);
    CAlsaEventBlock block;
    std::vector<std::uint8_t> dump(1024, 0x01);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    builder.AddBytes(dump.data(), dump.size(), block);
    ASSERT_EQ(block.Size(), 4u);

    CAlsaWirePacer pacer;
    EXPECT_EQ(pacer.StartBlock(t0), t0);
    std::vector<Clock::duration> due;
    for (std::size_t i = 0; i < block.Size(); ++i) {
        due.push_back(pacer.DueAt(block.OffsetOf(i)) - t0);
        pacer.Commit(block.OffsetOf(i) + block.WireBytes(i));
    }
    EXPECT_EQ(due, (std::vector<Clock::duration>{0ms, 81920us, 163840us, 245760us}));
    EXPECT_EQ(pacer.DueAt(block.TotalWireBytes()) - t0, 327680us);  // the block is done
    EXPECT_EQ(pacer.FreeAt(), t0 + 327680us);
}

TEST(AlsaWirePacer, ABlockStartsWhenTheWireHasCarriedTheOneBefore)
{
    CAlsaWirePacer pacer;
    pacer.StartBlock(t0);
    pacer.Commit(1024);
    EXPECT_EQ(pacer.StartBlock(t0 + 100ms), t0 + 327680us);  // handed in early: waits for the wire
    pacer.Commit(1024);
    EXPECT_EQ(pacer.StartBlock(t0 + 10s), t0 + 10s);  // after a pause: at once
}

TEST(AlsaWirePacer, OnlyTheBytesHandedOnCountAfterABlockIsAbandoned)
{
    // A reset in the middle of a block: what was not sent takes no wire time.
    CAlsaWirePacer pacer;
    pacer.StartBlock(t0);
    pacer.Commit(512);
    EXPECT_EQ(pacer.StartBlock(t0 + 10ms), t0 + 163840us);
}

TEST(AlsaWirePacer, ShortMessagesSentMeanwhileDelayTheRestOfTheBlock)
{
    CAlsaWirePacer pacer;
    pacer.StartBlock(t0);
    pacer.Commit(256);
    pacer.AddImmediate(t0 + 10ms, 3);
    EXPECT_EQ(pacer.DueAt(256), t0 + 81920us + 960us);
    EXPECT_EQ(pacer.FreeAt(), t0 + 81920us + 960us);

    // On an idle wire a short message only takes its own time from now.
    CAlsaWirePacer idle;
    idle.AddImmediate(t0, 3);
    EXPECT_EQ(idle.StartBlock(t0), t0 + 960us);
}

}  // namespace
