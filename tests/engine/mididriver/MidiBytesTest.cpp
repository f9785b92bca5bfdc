/*
 * Runs tables of cases through the unpacking of short MIDI messages and through the byte-by-byte
 * tracking of SysEx. Each row is traced by its name, so a failure shows which one broke. The
 * tracker carries its state from byte to byte, so every row starts with a fresh one, and the same
 * bytes then go through the buffer overload, which must end in the same state.
 */
#include "engine/mididriver/MidiBytes.h"
#include "engine/mididriver/CSysExTracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct UnpackCase {
    const char* name;
    // The status is the lowest byte and the data bytes follow upwards: 0x7F3C90 unpacks to 90 3C
    // 7F.
    std::uint32_t packed;
    Bytes bytes;  // empty: not a short message
};

TEST(MidiBytes, UnpacksTheBytesThatTheStatusTakes)
{
    const UnpackCase cases[] = {
        {"note on", 0x7F3C90, {0x90, 0x3C, 0x7F}},
        {"program change ignores the third byte", 0x0140C3, {0xC3, 0x40}},
        {"channel pressure", 0x0022D5, {0xD5, 0x22}},
        {"the top byte is no part of it", 0xAB7F3C90, {0x90, 0x3C, 0x7F}},
        {"song position", 0x2010F2, {0xF2, 0x10, 0x20}},
        {"song select", 0x0005F3, {0xF3, 0x05}},
        {"tune request", 0x7F7FF6, {0xF6}},
        {"undefined system common F4", 0x0000F4, {0xF4}},
        {"clock inside packed junk", 0xFFFFF8, {0xF8}},
        {"active sensing", 0x0000FE, {0xFE}},
        {"reset", 0x0000FF, {0xFF}},
        {"no status", 0x00007F, {}},
        {"zero", 0, {}},
        {"SysEx start", 0x0000F0, {}},
        {"SysEx end", 0x0000F7, {}},
        {"first data byte a status", 0x7F8090, {}},
        {"second data byte a status", 0x803C90, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const midibytes::ShortMessage message = midibytes::UnpackShort(c.packed);
        // Only the first size bytes are compared, so a wrong count fails as well as a wrong value,
        // and an empty row demands a size of 0.
        EXPECT_EQ(Bytes(message.bytes, message.bytes + message.size), c.bytes);
    }
}

using Step = CSysExTracker::Step;

struct TrackCase {
    const char* name;
    Bytes bytes;
    std::vector<Step> steps;
    bool openAfter;
};

TEST(SysExTracker, FollowsTheSysExThroughEveryKindOfByte)
{
    // Cut is the answer for the byte that breaks off an open message; the byte after it, such as
    // 0x3C behind 0x90, is already Outside.
    const TrackCase cases[] = {
        {"a whole message", {0xF0, 0x01, 0xF7}, {Step::Start, Step::Inside, Step::End}, false},
        {"unterminated", {0xF0, 0x01}, {Step::Start, Step::Inside}, true},
        {"real-time inside changes nothing", {0xF0, 0xF8, 0x02}, {Step::Start, Step::RealTime, Step::Inside}, true},
        {"cut by a note", {0xF0, 0x01, 0x90, 0x3C}, {Step::Start, Step::Inside, Step::Cut, Step::Outside}, false},
        {"cut by system common", {0xF0, 0xF3}, {Step::Start, Step::Cut}, false},
        {"a new start ends the old", {0xF0, 0x01, 0xF0}, {Step::Start, Step::Inside, Step::Start}, true},
        {"a stray end", {0xF7, 0x01}, {Step::Outside, Step::Outside}, false},
        {"real-time outside", {0xFE}, {Step::RealTime}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSysExTracker tracker;
        std::vector<Step> steps;
        for (std::uint8_t byte : c.bytes)
            steps.push_back(tracker.Feed(byte));
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(tracker.IsOpen(), c.openAfter);

        CSysExTracker whole;
        whole.Feed(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(whole.IsOpen(), c.openAfter);
    }
}

TEST(SysExTracker, ResetClosesAnOpenSysEx)
{
    CSysExTracker tracker;
    tracker.Feed(0xF0);
    tracker.Reset();
    EXPECT_FALSE(tracker.IsOpen());
    // Had the message stayed open, this data byte would be Inside.
    EXPECT_EQ(tracker.Feed(0x01), Step::Outside);
}

}  // namespace
