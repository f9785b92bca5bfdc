/*
 * Checks that the byte offsets of a block's events, fed to the wire pacer, make each part of a
 * long SysEx due when a MIDI cable would get to it.
 */
#include "engine/mididriver/CWirePacer.h"
#include "engine/mididriver/alsa/CAlsaEventBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = CWirePacer::Clock;

const Clock::time_point t0 = Clock::time_point() + 1000s;

TEST(AlsaPacedEvents, EventsOfABlockAreDueAsTheWireReachesThem)
{
    // A 1024-byte SysEx goes out as four 256-byte events.
    CAlsaEventBuilder builder(0);
    CAlsaEventBlock block;
    std::vector<std::uint8_t> dump(1024, 0x01);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    builder.AddBytes(dump.data(), dump.size(), block);
    ASSERT_EQ(block.Size(), 4u);

    CWirePacer pacer;
    EXPECT_EQ(pacer.StartBlock(t0), t0);
    std::vector<Clock::duration> due;
    for (std::size_t i = 0; i < block.Size(); ++i) {
        due.push_back(pacer.DueAt(block.OffsetOf(i)) - t0);
        pacer.Commit(block.OffsetOf(i) + block.WireBytes(i));
    }
    // A byte takes 320 us on the wire (10 bits at 31250 baud), so 256 bytes take 81920 us and
    // event i is due at i times that.
    EXPECT_EQ(due, (std::vector<Clock::duration>{0ms, 81920us, 163840us, 245760us}));
    EXPECT_EQ(pacer.DueAt(block.TotalWireBytes()) - t0, 327680us);  // the block is done
    EXPECT_EQ(pacer.FreeAt(), t0 + 327680us);
}

}  // namespace
