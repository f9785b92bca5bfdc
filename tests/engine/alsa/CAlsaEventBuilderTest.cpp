/*
 * Feeds raw MIDI bytes to CAlsaEventBuilder and checks the sequencer events it leaves in a
 * CAlsaEventBlock, then turns events back into bytes with CAlsaInputDecoder. The table-driven test
 * reduces each event to a Seen value, so a case is just blocks of bytes and the expected events.
 * The builder carries an unfinished message from one AddBytes call to the next, while the block
 * gathers events and their wire sizes. The single tests cover SysEx pieces, pointer validity,
 * Reset and whole messages sent in between. The last one runs builder and decoder in a round trip.
 */
#include "engine/mididriver/alsa/CAlsaEventBuilder.h"
#include "engine/mididriver/alsa/CAlsaInputDecoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kSourcePort = 3;

// What a test can say about one event: its type, channel and the values of its kind.
struct Seen {
    int type = 0;
    int channel = -1;
    int a = 0;   // note, parameter or value
    int b = 0;   // velocity or controller value
    Bytes data;  // a variable-length event's bytes
    bool operator==(const Seen&) const = default;
};

// Lets gtest print a readable event when a comparison fails. Each data byte is widened to int, or
// it would come out as a character, and the stream is set back to decimal after each one.
std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    out << "{type " << seen.type << ", channel " << seen.channel << ", " << seen.a << ", " << seen.b << ", data";
    for (auto byte : seen.data)
        out << ' ' << std::hex << int{byte} << std::dec;
    return out << "}";
}

// Reads only the union member that belongs to the event's type, since the others would hold
// unrelated bits. Types without a case, such as clock or tune request, keep the defaults and are
// compared by type alone.
Seen Describe(const CAlsaEventBlock& block, std::size_t index)
{
    const snd_seq_event_t event = block.Event(index);
    Seen seen;
    seen.type = event.type;
    switch (event.type) {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
    case SND_SEQ_EVENT_KEYPRESS:
        seen.channel = event.data.note.channel;
        seen.a = event.data.note.note;
        seen.b = event.data.note.velocity;
        break;
    case SND_SEQ_EVENT_CONTROLLER:
        seen.channel = event.data.control.channel;
        seen.a = static_cast<int>(event.data.control.param);
        seen.b = event.data.control.value;
        break;
    case SND_SEQ_EVENT_PGMCHANGE:
    case SND_SEQ_EVENT_CHANPRESS:
    case SND_SEQ_EVENT_PITCHBEND:
        seen.channel = event.data.control.channel;
        seen.a = event.data.control.value;
        break;
    case SND_SEQ_EVENT_SONGPOS:
    case SND_SEQ_EVENT_SONGSEL:
    case SND_SEQ_EVENT_QFRAME:
        seen.a = event.data.control.value;
        break;
    default:
        break;
    }
    // SysEx has no case above and is picked up here by its variable-length flag. The bytes are
    // copied, because ext.ptr is only a pointer and a Seen may outlive the block.
    if (snd_seq_ev_is_variable(&event)) {
        const auto* p = static_cast<const std::uint8_t*>(event.data.ext.ptr);
        seen.data.assign(p, p + event.data.ext.len);
    }
    return seen;
}

Seen Note(int type, int channel, int note, int velocity)
{
    return {type, channel, note, velocity, {}};
}
Seen Control(int type, int channel, int value)
{
    return {type, channel, value, 0, {}};
}
Seen Controller(int channel, int param, int value)
{
    return {SND_SEQ_EVENT_CONTROLLER, channel, param, value, {}};
}
// Channel -1 matches what Describe leaves for system messages. Types without a value use the
// default 0.
Seen System(int type, int value = 0)
{
    return {type, -1, value, 0, {}};
}
Seen Raw(Bytes bytes)
{
    return {SND_SEQ_EVENT_SYSEX, -1, 0, 0, std::move(bytes)};
}

// The bytes an event takes on a MIDI wire.
std::uint64_t WireSizeOf(const Seen& seen)
{
    // A raw piece counts exactly its own bytes, whatever its type. Only the fixed-length messages
    // go on to the switch.
    if (!seen.data.empty())
        return seen.data.size();
    switch (seen.type) {
    case SND_SEQ_EVENT_CLOCK:
    case SND_SEQ_EVENT_SENSING:
    case SND_SEQ_EVENT_TUNE_REQUEST:
        return 1;
    case SND_SEQ_EVENT_PGMCHANGE:
    case SND_SEQ_EVENT_CHANPRESS:
    case SND_SEQ_EVENT_SONGSEL:
    case SND_SEQ_EVENT_QFRAME:
        return 2;
    // Note, controller, pitch bend and song position take a status and two data bytes. A new case
    // with another one-byte type, such as start, needs its own label above, or it would be counted
    // as 3.
    default:
        return 3;
    }
}

struct BuildCase {
    std::string name;
    std::vector<Bytes> blocks;  // each handed to AddBytes in turn
    std::vector<Seen> expected;
};

class EventBuilding : public ::testing::TestWithParam<BuildCase> {};

// One builder and one block serve all the byte blocks of a case, so a message cut at a block end
// can be finished by the next. The size and order of the events are checked together by comparing
// whole vectors.
TEST_P(EventBuilding, GivesTheEventsOfTheByteStream)
{
    const BuildCase& c = GetParam();
    CAlsaEventBuilder builder(kSourcePort);
    ASSERT_TRUE(builder.IsValid());
    CAlsaEventBlock block;
    for (const Bytes& bytes : c.blocks)
        builder.AddBytes(bytes.data(), bytes.size(), block);
    std::vector<Seen> seen;
    for (std::size_t i = 0; i < block.Size(); ++i) {
        seen.push_back(Describe(block, i));
        const snd_seq_event_t event = block.Event(i);
        // Every event must carry the same addressing: sent from our port, to whoever subscribes to
        // it, and past the queues, so that it is delivered at once and not scheduled.
        EXPECT_EQ(event.source.port, kSourcePort) << "event " << i;
        EXPECT_EQ(event.dest.client, SND_SEQ_ADDRESS_SUBSCRIBERS) << "event " << i;
        EXPECT_EQ(event.queue, SND_SEQ_QUEUE_DIRECT) << "event " << i;
    }
    EXPECT_EQ(seen, c.expected);
    // The wire time counts every byte of a message once, running status expanded.
    std::uint64_t expectedWire = 0;
    for (const Seen& s : c.expected)
        expectedWire += WireSizeOf(s);
    // In the running status case 10 bytes go in but four three-byte messages come out, so 12 are
    // expected. Data bytes left out for want of a status add nothing.
    EXPECT_EQ(block.TotalWireBytes(), expectedWire);
}

// Pitch bend is centred on zero: 0x00 0x40 is 64 * 128 = 8192, less 8192 gives 0, and the extremes
// are -8192 and 8191. Song position stays unsigned, here 16 + 32 * 128 = 4112. The name of a case
// becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    AlsaEventBuilder, EventBuilding,
    ::testing::Values(
        BuildCase{"NoteOn", {{0x91, 60, 100}}, {Note(SND_SEQ_EVENT_NOTEON, 1, 60, 100)}},
        BuildCase{"NoteOnWithVelocityZeroStaysANoteOn", {{0x90, 60, 0}}, {Note(SND_SEQ_EVENT_NOTEON, 0, 60, 0)}},
        BuildCase{"NoteOff", {{0x8F, 61, 64}}, {Note(SND_SEQ_EVENT_NOTEOFF, 15, 61, 64)}},
        BuildCase{"PolyPressure", {{0xA2, 62, 5}}, {Note(SND_SEQ_EVENT_KEYPRESS, 2, 62, 5)}},
        BuildCase{"ControlChange", {{0xB2, 7, 99}}, {Controller(2, 7, 99)}},
        BuildCase{"ProgramChange", {{0xC3, 5}}, {Control(SND_SEQ_EVENT_PGMCHANGE, 3, 5)}},
        BuildCase{"ChannelPressure", {{0xD4, 77}}, {Control(SND_SEQ_EVENT_CHANPRESS, 4, 77)}},
        BuildCase{"PitchBendCentre", {{0xE4, 0x00, 0x40}}, {Control(SND_SEQ_EVENT_PITCHBEND, 4, 0)}},
        BuildCase{"PitchBendExtremes",
                  {{0xE0, 0x00, 0x00, 0x7F, 0x7F}},
                  {Control(SND_SEQ_EVENT_PITCHBEND, 0, -8192), Control(SND_SEQ_EVENT_PITCHBEND, 0, 8191)}},
        BuildCase{"SongPosition", {{0xF2, 0x10, 0x20}}, {System(SND_SEQ_EVENT_SONGPOS, 0x10 | (0x20 << 7))}},
        BuildCase{"SongSelectAndQuarterFrame",
                  {{0xF3, 9, 0xF1, 0x35}},
                  {System(SND_SEQ_EVENT_SONGSEL, 9), System(SND_SEQ_EVENT_QFRAME, 0x35)}},
        BuildCase{"TuneRequest", {{0xF6}}, {System(SND_SEQ_EVENT_TUNE_REQUEST)}},
        BuildCase{"RunningStatusIsExpanded",
                  {{0x90, 60, 100, 62, 101, 0xB1, 1, 2, 3, 4}},
                  {Note(SND_SEQ_EVENT_NOTEON, 0, 60, 100), Note(SND_SEQ_EVENT_NOTEON, 0, 62, 101), Controller(1, 1, 2),
                   Controller(1, 3, 4)}},
        BuildCase{"RealTimeInsideSysExComesBetweenPieces",
                  {{0xF0, 0x41, 0x10, 0xF8, 0x42, 0xFE, 0x43, 0xF7}},
                  {Raw({0xF0, 0x41, 0x10}), System(SND_SEQ_EVENT_CLOCK), Raw({0x42}), System(SND_SEQ_EVENT_SENSING),
                   Raw({0x43, 0xF7})}},
        BuildCase{"RealTimeInsideAShortMessageGoesFirst",
                  {{0x90, 60, 0xF8, 100}},
                  {System(SND_SEQ_EVENT_CLOCK), Note(SND_SEQ_EVENT_NOTEON, 0, 60, 100)}},
        BuildCase{
            "ShortMessageCutByTheBlockEndIsFinishedByTheNext",
            {{0x90, 60, 100, 0xB0, 7}, {100, 0xC0}, {9}},
            {Note(SND_SEQ_EVENT_NOTEON, 0, 60, 100), Controller(0, 7, 100), Control(SND_SEQ_EVENT_PGMCHANGE, 0, 9)}},
        BuildCase{"SysExIsCutAtEveryBlockEnd", {{0xF0, 1, 2}, {3, 0xF7}}, {Raw({0xF0, 1, 2}), Raw({3, 0xF7})}},
        BuildCase{"BytesWithoutAnEventTypeGoOutAsTheyAre",
                  {{0xF4, 0xF5, 0xF7, 0xF9, 0xFD}},
                  {Raw({0xF4}), Raw({0xF5}), Raw({0xF7}), Raw({0xF9}), Raw({0xFD})}},
        BuildCase{"DataWithoutStatusIsLeftOut", {{1, 2, 0x90, 60, 1}}, {Note(SND_SEQ_EVENT_NOTEON, 0, 60, 1)}}),
    [](const ::testing::TestParamInfo<BuildCase>& testInfo) { return testInfo.param.name; });

// Builds a SysEx of length bytes in all, F0 and F7 included, so 1000 gives 998 data bytes. The
// remainder by 0x80 keeps each data byte below the status range, as a higher one would end or
// interrupt the message. A length below 2 still gives the two framing bytes.
Bytes SysEx(std::size_t length)
{
    Bytes bytes{0xF0};
    for (std::size_t i = 1; i + 1 < length; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i % 0x80));
    bytes.push_back(0xF7);
    return bytes;
}

TEST(AlsaEventBuilder, SysExOf1000BytesGoesOutInPiecesOf256)
{
    CAlsaEventBuilder builder(kSourcePort);
    CAlsaEventBlock block;
    const Bytes dump = SysEx(1000);
    builder.AddBytes(dump.data(), dump.size(), block);

    ASSERT_EQ(block.Size(), 4u);
    // Three full pieces take 768 bytes, which leaves 232 for the last, F7 included.
    const std::vector<std::size_t> sizes{256, 256, 256, 232};
    Bytes joined;
    for (std::size_t i = 0; i < block.Size(); ++i) {
        const snd_seq_event_t event = block.Event(i);
        EXPECT_EQ(event.type, SND_SEQ_EVENT_SYSEX);
        EXPECT_TRUE(snd_seq_ev_is_variable(&event));
        EXPECT_EQ(event.data.ext.len, sizes[i]);
        EXPECT_EQ(block.WireBytes(i), sizes[i]);
        // Offsets count wire bytes from the start of the block, so piece 3 begins at 768. The
        // pacer's tests use the same offsets to work out when an event is due.
        EXPECT_EQ(block.OffsetOf(i), 256u * i);
        const Bytes piece = block.Data(i);
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(block.Data(0).front(), 0xF0);
    EXPECT_EQ(block.Data(3).back(), 0xF7);
    // Joining the pieces shows that no byte is lost, doubled or moved at a cut, which the sizes
    // alone would not tell.
    EXPECT_EQ(joined, dump);
    EXPECT_EQ(block.TotalWireBytes(), 1000u);
}

TEST(AlsaEventBuilder, EventsPointIntoTheirBlockAfterItGrew)
{
    // The event data lives in the block: adding more must not leave earlier events pointing at
    // memory that has moved.
    CAlsaEventBuilder builder(kSourcePort);
    CAlsaEventBlock block;
    const Bytes first{0xF0, 1, 2, 0xF7};
    builder.AddBytes(first.data(), first.size(), block);
    // Far more data than the first four bytes, to make it likely that the block's storage has to
    // grow and move.
    const Bytes more = SysEx(5000);
    builder.AddBytes(more.data(), more.size(), block);
    // The event is fetched after the second AddBytes, so this checks the pointer handed out once
    // the block has grown. An event kept from before is not covered.
    const snd_seq_event_t event = block.Event(0);
    const auto* p = static_cast<const std::uint8_t*>(event.data.ext.ptr);
    EXPECT_EQ(Bytes(p, p + event.data.ext.len), first);
}

// The note on is begun first but finished last, so the controller comes out ahead of it. The final
// 100 must still find 0x90 and 60 waiting: had AddMessage replaced the running state, it would
// have been taken as data for 0xB0.
TEST(AlsaEventBuilder, AWholeMessageDoesNotDisturbOneInProgress)
{
    CAlsaEventBuilder builder(kSourcePort);
    CAlsaEventBlock block;
    const Bytes head{0x90, 60};
    builder.AddBytes(head.data(), head.size(), block);
    const Bytes control{0xB0, 1, 2};
    builder.AddMessage(control.data(), control.size(), block);
    const Bytes tail{100};
    builder.AddBytes(tail.data(), tail.size(), block);

    ASSERT_EQ(block.Size(), 2u);
    EXPECT_EQ(Describe(block, 0), Controller(0, 1, 2));
    EXPECT_EQ(Describe(block, 1), Note(SND_SEQ_EVENT_NOTEON, 0, 60, 100));
}

// After the reset, 100 must not complete the note on, and 100 and 3 together must not form a new
// one under a remembered 0x90. Both therefore count as stray. The event count is compared with the
// one before the reset, because the SysEx start has already gone into the block.
TEST(AlsaEventBuilder, ResetForgetsAMessageInProgress)
{
    CAlsaEventBuilder builder(kSourcePort);
    CAlsaEventBlock block;
    const Bytes head{0xF0, 1, 2, 0x90, 60};
    builder.AddBytes(head.data(), head.size(), block);
    const std::size_t before = block.Size();
    builder.Reset();
    const Bytes tail{100, 3};
    builder.AddBytes(tail.data(), tail.size(), block);
    EXPECT_EQ(block.Size(), before);  // no note on, no SysEx continued
    EXPECT_EQ(builder.StrayBytes(), 2u);
}

// The bytes the decoder gives for every event of a block, put together.
Bytes Decoded(const CAlsaEventBlock& block)
{
    // One decoder handles the whole block, and Decode appends to bytes, so the messages follow
    // each other in event order.
    CAlsaInputDecoder decoder;
    Bytes bytes;
    for (std::size_t i = 0; i < block.Size(); ++i)
        decoder.Decode(block.Event(i), bytes);
    return bytes;
}

// Decode returns the number of bytes it appended in this call and not the total: 3 and 3 for two
// calls, with 6 in the vector.
TEST(AlsaInputDecoder, GivesEachMessageWithItsStatus)
{
    CAlsaInputDecoder decoder;
    ASSERT_TRUE(decoder.IsValid());
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_noteon(&event, 2, 60, 1);
    Bytes bytes;
    EXPECT_EQ(decoder.Decode(event, bytes), 3u);
    EXPECT_EQ(decoder.Decode(event, bytes), 3u);  // no running status: the status comes again
    EXPECT_EQ(bytes, (Bytes{0x92, 60, 1, 0x92, 60, 1}));
}

TEST(AlsaInputDecoder, GivesSysExBytesAsTheyAreAndNothingForOtherEvents)
{
    CAlsaInputDecoder decoder;
    Bytes bytes;
    // A piece with F0 but no F7, as the start of a longer dump would look. The event only points
    // at this buffer, so it has to live until the decoding is done.
    Bytes piece(256, 0x11);
    piece.front() = 0xF0;
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_sysex(&event, static_cast<unsigned>(piece.size()), piece.data());
    EXPECT_EQ(decoder.Decode(event, bytes), 256u);
    EXPECT_EQ(bytes, piece);

    // Announcements about ports and clients have no MIDI bytes. They must give 0 and leave the 256
    // bytes already gathered as they were.
    for (int type : {SND_SEQ_EVENT_PORT_EXIT, SND_SEQ_EVENT_CLIENT_START, SND_SEQ_EVENT_PORT_SUBSCRIBED}) {
        snd_seq_ev_clear(&event);
        event.type = static_cast<snd_seq_event_type_t>(type);
        EXPECT_EQ(decoder.Decode(event, bytes), 0u) << "type " << type;
    }
    EXPECT_EQ(bytes.size(), 256u);
}

// Normalised means that running status is written out: 25 bytes become 27, with 0x90 repeated
// before 62 and 0xC5 before 8. The clock keeps its place inside the SysEx, because the builder
// splits the SysEx around it.
TEST(AlsaInputDecoder, BuildingThenDecodingGivesBackTheNormalisedStream)
{
    CAlsaEventBuilder builder(kSourcePort);
    CAlsaEventBlock block;
    const Bytes stream{0xF0, 0x43, 0x12, 0xF8, 0x00, 0xF7, 0x90, 60,   100,  62,   0,  0xE3, 0x11,
                       0x22, 0xC5, 7,    8,    0xF2, 1,    2,    0xFA, 0xF6, 0xB0, 64, 127};
    builder.AddBytes(stream.data(), stream.size(), block);
    const Bytes expected{0xF0, 0x43, 0x12, 0xF8, 0x00, 0xF7, 0x90, 60, 100,  0x90, 62,   0,  0xE3, 0x11,
                         0x22, 0xC5, 7,    0xC5, 8,    0xF2, 1,    2,  0xFA, 0xF6, 0xB0, 64, 127};
    EXPECT_EQ(Decoded(block), expected);
}

}  // namespace
