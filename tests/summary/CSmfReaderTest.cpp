// Standard MIDI Files checked as --check reads them: the SysEx events of every track in time
// order, packets joined, with the offsets and times of the file; a malformed file refused with
// where it is malformed.
#include "summary/CSysExFileCheck.h"
#include "summary/SysExMessageList.h"
#include "tests/support/CTempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The left side is taken by value, so a chain of + appends to a copy and constants such as kEnd
// are left unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A chunk is a four-letter ID, the body's length as four bytes with the highest first, then the
// body: 9 bytes give 00 00 00 09. The length is taken from the body and so fits it; a test that
// needs a wrong length has to cut the finished bytes or write them by hand.
Bytes Chunk(const char* id, const Bytes& body)
{
    const auto n = static_cast<std::uint32_t>(body.size());
    Bytes out(id, id + 4);
    return out +
           Bytes{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                 static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)} +
           body;
}

// The result is 14 bytes, 8 of chunk header and 6 of body. The first track's chunk thus starts at
// offset 14 and its events at 22, which the expected offsets below build on. The default division
// is 96 ticks to a quarter note.
Bytes Header(std::uint8_t format, std::uint8_t tracks, std::uint16_t division = 96)
{
    return Chunk("MThd",
                 {0, format, 0, tracks, static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)});
}

// The end-of-track event with a delta time of 0. It adds four bytes to a track's length and no
// time.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

struct Checked {
    std::optional<SysExSummary> summary;
    std::string failure;
};

// The expectation on Wait does not stop the test, because gtest's ASSERT macros cannot be used in
// a function that returns a value. The failure text is handed back beside the summary so that
// callers can print it when the summary is missing.
Checked Check(CTempFolder& folder, const std::string& name, const Bytes& bytes)
{
    CSysExFileCheck check(folder.Write(name, bytes), {}, {}, true);
    EXPECT_TRUE(check.Wait(5s));
    return {check.Summary(), check.FailureText()};
}

// Track 1: tempo, a note with running status, a Roland data set cut into an F0 packet and an
// F7 continuation, text, a tempo change. Track 2 (after a chunk we do not know): an escape
// packet holding a whole message, then a message longer than any read buffer.
TEST(CSmfReaderTest, SysExOfBothTracksInTimeOrderWithTheirOffsetsAndTimes)
{
    // F0 and 7D, filled with 11 up to 70000 bytes, then F7: 70001 in all. In the file the F0 is
    // the event's own status byte, so the packet's length counts the 70000 bytes after it.
    Bytes longMessage = {0xF0, 0x7D};
    longMessage.resize(70000, 0x11);
    longMessage.push_back(0xF7);
    // Delta times add up to the expected ticks: 0A + 56 hex is 96 at the F0 packet, and twice 30
    // hex more is 192 at the second tempo. Tempo 07 A1 20 is 500000 microseconds to a quarter
    // note, or 120 a minute; 03 D0 90 is 250000, or 240. The tempo change stands in track 1 but
    // also has to govern the times of track 2.
    const Bytes track1 =
        Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20} + Bytes{0x00, 0x90, 0x3C, 0x40} + Bytes{0x0A, 0x3C, 0x00} +
        Bytes{0x56, 0xF0, 0x05, 0x41, 0x10, 0x42, 0x12, 0x40} + Bytes{0x30, 0xF7, 0x05, 0x00, 0x7F, 0x00, 0x41, 0xF7} +
        Bytes{0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c'} + Bytes{0x30, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90} + kEnd;
    // 0x81 0x00: 128 ticks, so 144 + 144 = 288.
    const Bytes track2 = Bytes{0x81, 0x10, 0xF7, 0x04, 0xF0, 0x7D, 0x01, 0xF7} +
                         Bytes{0x81, 0x10, 0xF0, 0x84, 0xA2, 0x70} + Bytes(longMessage.begin() + 1, longMessage.end()) +
                         kEnd;
    // Guards the length written by hand in track 2: 84 A2 70 is 4 * 16384 + 34 * 128 + 112 =
    // 70000. If the message's size is changed, these three bytes must change with it.
    ASSERT_EQ(longMessage.size() - 1, std::size_t{0x04} << 14 | std::size_t{0x22} << 7 | 0x70);
    const Bytes file = Header(1, 2) + Chunk("MTrk", track1) + Chunk("XFIH", {1, 2, 3}) + Chunk("MTrk", track2);
    CTempFolder folder{"varnholt-smf"};
    const Checked checked = Check(folder, "song.mid", file);
    ASSERT_TRUE(checked.summary) << checked.failure;
    const SysExSummary& summary = *checked.summary;
    EXPECT_EQ(summary.totalBytes, file.size());
    // The notes of track 1 are events of the file, yet they are not counted as short messages.
    EXPECT_EQ(summary.shortMessages, 0u);
    EXPECT_TRUE(summary.Clean()) << SysExSummaryText(summary);
    ASSERT_EQ(summary.list.size(), 3u);

    // Where the second track's events start: the file header, track 1 with its chunk header, the
    // three-byte unknown chunk with its own, and the second track's chunk header.
    const std::size_t track2Body = 14 + 8 + track1.size() + 8 + 3 + 8;
    struct Expected {
        std::size_t offset, size;
        std::uint64_t ticks;
        double seconds;
    };
    const Expected expected[] = {
        {37, 11, 96, 0.5},                    // the F0 packet's F0; 96 ticks at 120 a minute
        {track2Body + 4, 4, 144, 0.75},       // the escape's own F0
        {track2Body + 10, 70001, 288, 1.25},  // 192 ticks at 120, then 96 at 240
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const SysExSummary::Message& m = summary.list[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(m.offset, expected[i].offset);
        EXPECT_EQ(m.size, expected[i].size);
        EXPECT_EQ(m.ticks, expected[i].ticks);
        ASSERT_TRUE(m.seconds);
        EXPECT_NEAR(*m.seconds, expected[i].seconds, 1e-9);
    }
    // The sum is right only over the joined packets: 40 + 00 + 7F + 00 + 41 is 100 hex, which is 0
    // modulo 128. The message keeps the time of its first packet, 96, not that of the continuation
    // at 144.
    EXPECT_EQ(summary.list[0].verdict, SysExSummary::Verdict::Right) << summary.list[0].format;
    EXPECT_EQ(SysExMessageLine(summary.list[1]),
              "2\t" + std::to_string(track2Body + 4) + "\t4\t7D\tnon-commercial\t-\t-\t-\t-\t144\t0.750\n");
}

// SMPTE division: 25 frames of 40 ticks is 1000 ticks a second, whatever the tempo.
TEST(CSmfReaderTest, FormatZeroWithSmpteTimeAndATicksOnlyDivision)
{
    // The delta 87 68 is 7 * 128 + 104 = 1000 ticks. The tempo event before it is there to show
    // that it has no effect on SMPTE time.
    const Bytes track =
        Bytes{0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90} + Bytes{0x87, 0x68, 0xF0, 0x02, 0x7D, 0xF7} + kEnd;
    CTempFolder folder{"varnholt-smf"};
    // The division's high byte E7 is -25 as a signed byte, the frame rate negated, and 28 hex is
    // 40 ticks a frame.
    const Checked smpte = Check(folder, "a.mid", Header(0, 1, 0xE728) + Chunk("MTrk", track));
    ASSERT_TRUE(smpte.summary) << smpte.failure;
    ASSERT_EQ(smpte.summary->list.size(), 1u);
    EXPECT_EQ(smpte.summary->list[0].ticks, 1000u);
    EXPECT_NEAR(smpte.summary->list[0].seconds.value_or(-1), 1.0, 1e-9);
    // With a division of 0 a tick has no length, so the file is still read and its ticks kept, but
    // the seconds stay unset and print as a dash.
    const Checked noDivision = Check(folder, "b.mid", Header(0, 1, 0) + Chunk("MTrk", track));
    ASSERT_TRUE(noDivision.summary) << noDivision.failure;
    EXPECT_FALSE(noDivision.summary->list.at(0).seconds);
    EXPECT_EQ(SysExMessageLine(noDivision.summary->list[0])
                  .substr(SysExMessageLine(noDivision.summary->list[0]).rfind("\t1000")),
              "\t1000\t-\n");
}

TEST(CSmfReaderTest, AMalformedFileIsRefusedWithWhereItIsMalformed)
{
    struct Case {
        const char* what;
        Bytes file;
        const char* failure;
    };
    // Its track body is 9 bytes, 5 of SysEx and 4 of kEnd. Cutting three bytes off the end leaves
    // the announced length too long, which is reported at the chunk's start, offset 14.
    const Bytes truncated = Header(1, 1) + Chunk("MTrk", Bytes{0x00, 0xF0, 0x02, 0x7D, 0xF7} + kEnd);
    // Offsets point at the item that fails. With a one-byte delta at 22, a first event's status
    // byte is at 23; the endless number is reported at 22, where it begins. In the two-track case
    // the second body starts at 14 + 8 + 4 + 8 = 34, and its stray F7 at 40. The running-status
    // row shows that a SysEx ends the status set by an earlier note.
    const Case cases[] = {
        {"truncated chunk", Bytes(truncated.begin(), truncated.end() - 3),
         "track 1, offset 14: the chunk's length, 9 bytes, runs past the end of the file"},
        {"cut chunk header", Header(1, 1) + Bytes{'M', 'T', 'r'}, "offset 14: a chunk's header is cut short"},
        {"bad VLQ", Header(1, 1) + Chunk("MTrk", Bytes{0x81, 0x82, 0x83, 0x84, 0x00, 0x90, 0x3C, 0x40} + kEnd),
         "track 1, offset 22: a variable-length number runs past its four bytes"},
        {"continuation without start", Header(1, 1) + Chunk("MTrk", Bytes{0x00, 0xF7, 0x02, 0x01, 0xF7} + kEnd),
         "track 1, offset 23: a continuation packet (F7) with no System Exclusive begun before it"},
        {"continuation after a finished message, second track",
         Header(1, 2) + Chunk("MTrk", kEnd) +
             Chunk("MTrk", Bytes{0x00, 0xF0, 0x02, 0x7D, 0xF7, 0x00, 0xF7, 0x01, 0x05} + kEnd),
         "track 2, offset 40: a continuation packet (F7)"},
        {"running status after a SysEx",
         Header(1, 1) + Chunk("MTrk", Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3C, 0x00} + kEnd),
         "track 1, offset 31: data byte 3C with no status before it"},
        {"event past the track's end", Header(1, 1) + Chunk("MTrk", Bytes{0x00, 0xF0, 0x0A, 0x7D, 0xF7}),
         "track 1, offset 23: the event's 10 bytes run past the track's end"},
        {"status byte that is no event", Header(1, 1) + Chunk("MTrk", Bytes{0x00, 0xF8} + kEnd),
         "track 1, offset 23: status byte F8 is not an event of a MIDI file"},
        {"fewer tracks than announced", Header(1, 2) + Chunk("MTrk", kEnd),
         "the header announces 2 tracks, the file holds 1"},
        {"format 2", Header(2, 1) + Chunk("MTrk", kEnd), "format 2 (independent patterns) is not read"},
        {"header cut short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1},
         "offset 0: the MThd chunk is shorter than its 6 bytes"},
    };
    CTempFolder folder{"varnholt-smf"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Checked checked = Check(folder, "bad.mid", c.file);
        EXPECT_FALSE(checked.summary);
        EXPECT_NE(checked.failure.find("bad.mid\" is not a Standard MIDI File that can be read: "), std::string::npos)
            << checked.failure;
        // Looks for a part of the text, since the file's path comes first and some rows give only
        // the beginning of the reason.
        EXPECT_NE(checked.failure.find(c.failure), std::string::npos) << checked.failure;
    }
}

}  // namespace
