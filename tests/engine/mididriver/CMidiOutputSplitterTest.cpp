/*
 * Runs blocks of MIDI bytes through a CMidiOutputSplitter and compares the events it hands out,
 * each a run of bytes with its kind, with an expected list. Split gathers the events in the order
 * of the callbacks. The splitter belongs to the test, not to Split, so an open SysEx, a running
 * status or a half-read short message carries over from block to block. SysEx bytes leave at the
 * latest when their block ends, while a short message is held until its last data byte arrives.
 */
#include "engine/mididriver/CMidiOutputSplitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = CMidiOutputSplitter::EventKind;

// The defaulted comparison lets a whole list be checked at once, so bytes, kind and order must all
// match.
struct Event {
    Bytes bytes;
    Kind kind;
    bool operator==(const Event&) const = default;
};

std::vector<Event> Split(CMidiOutputSplitter& splitter, const std::vector<Bytes>& blocks)
{
    std::vector<Event> events;
    for (const auto& block : blocks)
        splitter.Feed(block.data(), block.size(), [&](const std::uint8_t* b, std::size_t n, Kind kind) {
            events.push_back({Bytes(b, b + n), kind});
        });
    return events;
}

TEST(OutputSplitter, SysExPiecesNeverCrossF7AndAreCutAtBlockEnds)
{
    CMidiOutputSplitter splitter(4);
    // With pieces of 4, F0 1 2 3 fills one; 6 F7 then goes out with room to spare, because F7
    // closes its piece.
    const auto events = Split(splitter, {{0xF0, 1, 2, 3, 4, 5}, {6, 0xF7, 0xF0, 7, 0xF7}});
    const std::vector<Event> expected{{{0xF0, 1, 2, 3}, Kind::SysEx},
                                      {{4, 5}, Kind::SysEx},  // cut at the piece size and at the block's end
                                      {{6, 0xF7}, Kind::SysEx},
                                      {{0xF0, 7, 0xF7}, Kind::SysEx}};
    EXPECT_EQ(events, expected);
}

TEST(OutputSplitter, ANewPieceSizeHoldsForTheBytesThatFollow)
{
    CMidiOutputSplitter splitter(2);
    auto events = Split(splitter, {{0xF0, 1, 2}});
    // Nothing is pending here, as the lone 2 already left at its block's end; the next piece
    // therefore holds five bytes, 3 to 7.
    splitter.SetMaxSysExPiece(5);
    const auto more = Split(splitter, {{3, 4, 5, 6, 7, 8, 0xF7}});
    events.insert(events.end(), more.begin(), more.end());
    const std::vector<Event> expected{
        {{0xF0, 1}, Kind::SysEx}, {{2}, Kind::SysEx}, {{3, 4, 5, 6, 7}, Kind::SysEx}, {{8, 0xF7}, Kind::SysEx}};
    EXPECT_EQ(events, expected);
}

TEST(OutputSplitter, RealTimeBytesComeAloneInTheirPlace)
{
    CMidiOutputSplitter splitter(256);
    // FE arrives after 0x90 but comes out first, since the note still lacks its data bytes.
    const auto events = Split(splitter, {{0xF0, 1, 0xF8, 2, 0xF7, 0x90, 0xFE, 0x3C, 0x40}});
    const std::vector<Event> expected{{{0xF0, 1}, Kind::SysEx},
                                      {{0xF8}, Kind::RealTime},
                                      {{2, 0xF7}, Kind::SysEx},
                                      {{0xFE}, Kind::RealTime},
                                      {{0x90, 0x3C, 0x40}, Kind::Short}};
    EXPECT_EQ(events, expected);
}

TEST(OutputSplitter, RunningStatusIsExpandedAndShortMessagesSpanBlocks)
{
    CMidiOutputSplitter splitter(256);
    // 3E 41 has no status of its own and gets 0x90 again; C0 needs one data byte and finds it in
    // the next block.
    const auto events = Split(splitter, {{0x90, 0x3C}, {0x40, 0x3E, 0x41, 0xC0}, {0x05, 0xF6}});
    const std::vector<Event> expected{{{0x90, 0x3C, 0x40}, Kind::Short},
                                      {{0x90, 0x3E, 0x41}, Kind::Short},
                                      {{0xC0, 0x05}, Kind::Short},
                                      {{0xF6}, Kind::Short}};
    EXPECT_EQ(events, expected);
}

TEST(OutputSplitter, EveryByteOfAMixedStreamGoesOutOnce)
{
    CMidiOutputSplitter splitter(100);
    Bytes stream;
    for (int m = 0; m < 20; ++m) {
        stream.push_back(0xF0);
        for (int i = 0; i < 333; ++i)
            stream.push_back(static_cast<std::uint8_t>((i * 5 + m) & 0x7F));
        stream.push_back(0xF7);
        stream.insert(stream.end(), {0xB0, 0x07, 0x64});
    }
    std::vector<Bytes> blocks;
    for (std::size_t at = 0; at < stream.size(); at += 1024)
        blocks.emplace_back(stream.begin() + at, stream.begin() + std::min(stream.size(), at + 1024));
    Bytes out;
    for (const auto& e : Split(splitter, blocks)) {
        EXPECT_LE(e.bytes.size(), 100u);
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    // Joining the events gives back the stream only because each B0 message brings its own status
    // and no real-time byte occurs: an expanded running status would add bytes, and a real-time
    // byte inside a short message would move ahead of it.
    EXPECT_EQ(out, stream);
    EXPECT_EQ(splitter.StrayBytes(), 0u);
}

TEST(OutputSplitter, DataWithoutStatusIsCountedNotSent)
{
    CMidiOutputSplitter splitter(256);
    EXPECT_TRUE(Split(splitter, {{0x10, 0x20}}).empty());
    EXPECT_EQ(splitter.StrayBytes(), 2u);
}

}  // namespace

namespace {

TEST(OutputSplitter, NoPieceIsLargerThanAskedEvenAtTheStartOfASysEx)
{
    CMidiOutputSplitter splitter(1);
    // A limit of 1 makes even F0 and F7 pieces of their own.
    const auto events = Split(splitter, {{0xF0, 0x01, 0xF7}});
    const std::vector<Event> expected{{{0xF0}, Kind::SysEx}, {{0x01}, Kind::SysEx}, {{0xF7}, Kind::SysEx}};
    EXPECT_EQ(events, expected);
}

}  // namespace
