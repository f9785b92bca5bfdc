// Each message decoded: maker, format, device, checksum verdict and patch names, the same
// whatever pieces the stream arrives in.
#include "summary/CSysExSummariser.h"
#include "summary/SysExSummary.h"

#include "engine/mididriver/virtual/CVirtualInstrument.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Verdict = SysExSummary::Verdict;

// The 7-bit two's complement of the covered bytes' sum.
std::uint8_t Complement(const Bytes& bytes, std::size_t first, std::size_t end)
{
    // Negating an unsigned sum wraps round, and the mask keeps its low seven bits, so sum and
    // result add up to 0 modulo 128. For 01 02 03 the sum is 6 and the result 7A; a sum that is
    // already a multiple of 128 gives 00.
    unsigned sum = 0;
    for (std::size_t i = first; i < end; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(-sum & 0x7F);
}

// A classic Yamaha bulk dump of data, its count and checksum filled in.
Bytes YamahaDump(std::uint8_t device, std::uint8_t format, const Bytes& data)
{
    // The count is split into two 7-bit halves, high one first: 155 becomes 01 1B and 4096 becomes
    // 20 00. Data must stay below 16384 bytes to fit.
    Bytes dump = {0xF0,
                  0x43,
                  device,
                  format,
                  static_cast<std::uint8_t>(data.size() >> 7),
                  static_cast<std::uint8_t>(data.size() & 0x7F)};
    dump.insert(dump.end(), data.begin(), data.end());
    // Summing starts at index 6, behind the count, so this form's checksum covers the data alone.
    // The sum is worked out before the byte is appended and does not include itself. With the F7 a
    // dump is 8 bytes longer than its data.
    dump.push_back(Complement(dump, 6, dump.size()));
    dump.push_back(0xF7);
    return dump;
}

// Writes ten bytes whatever the name's length: a shorter name is padded with spaces, a longer one
// cut. The caller must have at + 10 bytes in data, as the indexing is not checked.
void PutName(Bytes& data, std::size_t at, const std::string& name)
{
    for (std::size_t i = 0; i < 10; ++i)
        data[at + i] = static_cast<std::uint8_t>(i < name.size() ? name[i] : ' ');
}

Bytes Dx7Voice(const std::string& name)
{
    // The name fills the last ten of the 155 bytes, from 145 on. The mask in the fill keeps the
    // values before it below 80 hex, as data bytes inside a SysEx must be.
    Bytes data(155);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>((i * 5) & 0x63);
    PutName(data, 145, name);
    return YamahaDump(0x01, 0x00, data);
}

// The lengths vary on purpose of the padding: voice 0 gives \"VOICE 1-A\", voice 1 \"VOICE 2\",
// and voice 30 \"VOICE 31-A\", which fills all ten places. A number in each name makes a lost or
// swapped voice visible.
std::string BankName(std::size_t voice)
{
    return "VOICE " + std::to_string(voice + 1) + (voice % 2 ? "" : "-A");
}

Bytes Dx7Bank()
{
    // 32 voices of 128 bytes, each with its name in its last ten bytes, from 118 on. The names are
    // written after the fill, which would otherwise overwrite them, and before YamahaDump takes
    // the checksum.
    Bytes data(4096);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0x7F);
    for (std::size_t voice = 0; voice < 32; ++voice)
        PutName(data, voice * 128 + 118, BankName(voice));
    return YamahaDump(0x00, 0x09, data);
}

// A MIDI Tuning Standard bulk dump of program 5: the name, 128 notes tuned to themselves, and
// the XOR of the bytes from 7E on.
Bytes TuningDump()
{
    // Six header bytes, 16 of name, 128 notes of three bytes, the checksum and F7 make 408, the
    // length the short-dump case expects to read in its reason.
    Bytes dump = {0xF0, 0x7E, 0x7F, 0x08, 0x01, 0x05};
    for (const char ch : std::string("Just C          "))
        dump.push_back(static_cast<std::uint8_t>(ch));
    for (std::uint8_t note = 0; note < 128; ++note)
        dump.insert(dump.end(), {note, 0x00, 0x00});
    // The XOR starts at index 1, so F0 is left out but the header from 7E on is covered, unlike
    // the Yamaha and Roland sums, which skip their headers.
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < dump.size(); ++i)
        sum ^= dump[i];
    dump.push_back(sum & 0x7F);
    dump.push_back(0xF7);
    return dump;
}

// A Roland data set (DT1) of data at address for the one-byte model, device 10, its checksum
// making address and data add up to 0 modulo 128.
Bytes RolandDataSet(std::uint8_t model, const Bytes& address, const Bytes& data)
{
    // The address starts at index 5 and may have three or four bytes, as the model requires.
    // Device, model and command lie before the summed range. For address 40 00 7F and data 00 the
    // sum is BF and the checksum 41.
    Bytes set = {0xF0, 0x41, 0x10, model, 0x12};
    set.insert(set.end(), address.begin(), address.end());
    set.insert(set.end(), data.begin(), data.end());
    set.push_back(Complement(set, 5, set.size()));
    set.push_back(0xF7);
    return set;
}

// A block of size bytes that begins with name, padded with spaces to nameLength; parameter
// values after it.
Bytes NamedBlock(std::size_t size, const std::string& name, std::size_t nameLength)
{
    // The loop is bounded by size and not by nameLength, so a block may be shorter than its name
    // field: 11 bytes with a field of 12 make the case of a set too short to hold a name.
    Bytes block(size);
    for (std::size_t i = 0; i < size; ++i)
        block[i] = i < nameLength ? static_cast<std::uint8_t>(i < name.size() ? name[i] : ' ')
                                  : static_cast<std::uint8_t>((i * 3) & 0x7F);
    return block;
}

// A JV-1080 patch common block (72 bytes, the name in the first 12) and an MT-32 timbre (246
// bytes, the name in the first 10).
Bytes JvPatchCommon(const Bytes& address)
{
    // With a four-byte address the data begins at index 9 and the name ends at 20. The wrong-sum
    // case changes byte 40, a parameter, so the checksum fails while the name can still be read.
    return RolandDataSet(0x6A, address, NamedBlock(72, "Warm Pad", 12));
}

// Address bytes count in 128s. Timbres in memory are 02 00 apart, so 08 04 00 is the third and 08
// 03 00 lies between two. Temporary timbres are 246 bytes apart: 01 76 is 128 + 118 = 246, the
// start of part 2, and 0F 30 is 1968 = 8 * 246, just past part 8.
Bytes Mt32Timbre(const Bytes& address)
{
    return RolandDataSet(0x16, address, NamedBlock(246, "Brass 1", 10));
}

// Does not renew the checksum, which is how the wrong-sum cases are made. An index past the end
// throws instead of writing outside the message.
Bytes Changed(Bytes bytes, std::size_t at, std::uint8_t value)
{
    bytes.at(at) = value;
    return bytes;
}

// The count and checksum stay as they were, so a dump's header then promises one byte more than
// follows: 155 counted, 154 held.
Bytes WithoutByte(Bytes bytes, std::size_t at)
{
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// Inserts before the byte at that index. For the identity reply, index 14 is the F7, so the extra
// byte falls inside the message and makes it 16 bytes long.
Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value)
{
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), value);
    return bytes;
}

// One message and all that must be decoded from it. An empty format or detail is itself expected:
// the decoder must then name none.
struct DecodeCase {
    const char* name;
    Bytes bytes;
    SysExSummary::ManufacturerId manufacturer;
    std::string format;
    std::string detail;
    std::optional<std::uint8_t> device;
    // Unset means that no verdict is expected, as for requests and replies that carry no checksum.
    // Malformed is for a message whose length or layout does not fit, even if its checksum is
    // right.
    std::optional<Verdict> verdict;
    // A Wrong case may leave this empty; the two checksum bytes are then only required to differ
    // from each other.
    std::string reason;  // Malformed; Wrong: "found expected" in hex
    std::vector<std::string> names;
};

const Bytes kYamahaSmall = {0xF0, 0x43, 0x00, 0x05, 0x00, 0x03, 0x01, 0x02, 0x03, 0x7A, 0xF7};  // 6 + 0x7A = 0x80
// The form with a model ID and an address, whose sum covers count, address and data: 0x78 + 8.
const Bytes kYamahaAddressed = {0xF0, 0x43, 0x00, 0x4C, 0x00, 0x01, 0x02, 0x00, 0x00, 0x05, 0x78, 0xF7};
// Fifteen bytes with a one-byte maker ID. In the longer reply below, the leading 00 marks a
// three-byte ID, which moves family, model and version two places on and makes 17 bytes.
const Bytes kIdentityReply = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0x02, 0x05, 0x00, 0x00, 0x00, 0x01, 0xF7};
const Bytes kIdentityReplyLongId = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x33, 0x01,
                                    0x00, 0x0A, 0x00, 0x04, 0x03, 0x02, 0x01, 0xF7};

// The rows copy the messages above, so those must stay defined before this table: globals of one
// file are initialised in the order they stand in. In Yamaha's third byte the high half tells the
// kind of message and the low half the device, so 12 is a parameter change for device 02 and 20 a
// dump request for device 00.
const DecodeCase kCases[] = {
    {"yamaha dump", kYamahaSmall, {0x43}, "Yamaha bulk dump", "format 5", 0x00, Verdict::Right, "", {}},
    {"yamaha dump wrong sum",
     Changed(kYamahaSmall, 9, 0x7B),
     {0x43},
     "Yamaha bulk dump",
     "format 5",
     0x00,
     Verdict::Wrong,
     "7B 7A",
     {}},
    {"yamaha count of 4 for 3 bytes",
     Changed(kYamahaSmall, 5, 0x04),
     {0x43},
     "Yamaha bulk dump",
     "",
     0x00,
     Verdict::Malformed,
     "the header counts 4 data bytes, the message holds 3",
     {}},
    {"yamaha addressed dump",
     kYamahaAddressed,
     {0x43},
     "Yamaha bulk dump",
     "model 4C, address 02 00 00",
     0x00,
     Verdict::Right,
     "",
     {}},
    {"dx7 voice",
     Dx7Voice("E.PIANO 1"),
     {0x43},
     "Yamaha bulk dump",
     "format 0 (DX7 voice)",
     0x01,
     Verdict::Right,
     "",
     {"E.PIANO 1"}},
    {"dx7 voice with a control byte in its name",
     Changed(Dx7Voice("BRASS"), 6 + 145 + 2, 0x01),
     {0x43},
     "Yamaha bulk dump",
     "format 0 (DX7 voice)",
     0x01,
     Verdict::Wrong,
     "",
     {"BR?SS"}},
    {"dx7 voice a byte short",
     WithoutByte(Dx7Voice("E.PIANO 1"), 20),
     {0x43},
     "Yamaha bulk dump",
     "",
     0x01,
     Verdict::Malformed,
     "the header counts 155 data bytes, the message holds 154",
     {}},
    {"yamaha parameter change",
     {0xF0, 0x43, 0x12, 0x00, 0x05, 0x20, 0xF7},
     {0x43},
     "Yamaha parameter change",
     "",
     0x02,
     std::nullopt,
     "",
     {}},
    {"yamaha dump request",
     {0xF0, 0x43, 0x20, 0x09, 0xF7},
     {0x43},
     "Yamaha dump request",
     "format 09",
     0x00,
     std::nullopt,
     "",
     {}},
    {"roland data set",
     {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
     {0x41},
     "Roland data set",
     "model 42, address 40 00 7F",
     0x10,
     Verdict::Right,
     "",
     {}},
    {"roland data set wrong sum",
     {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x40, 0xF7},
     {0x41},
     "Roland data set",
     "model 42, address 40 00 7F",
     0x10,
     Verdict::Wrong,
     "40 41",
     {}},
    {"roland three byte model",
     {0xF0, 0x41, 0x10, 0x00, 0x00, 0x3A, 0x12, 0x01, 0x00, 0x00, 0x00, 0x05, 0x7A, 0xF7},
     {0x41},
     "Roland data set",
     "model 00 00 3A, address 01 00 00 00",
     0x10,
     Verdict::Right,
     "",
     {}},
    {"roland request",
     {0xF0, 0x41, 0x10, 0x6A, 0x11, 0x11, 0x00, 0x00, 0x00, 0x02, 0x40, 0x00, 0x00, 0x2D, 0xF7},
     {0x41},
     "Roland data request",
     "model 6A, address 11 00 00 00, size 02 40 00 00",
     0x10,
     Verdict::Right,
     "",
     {}},
    {"roland set without address",
     {0xF0, 0x41, 0x10, 0x42, 0x12, 0x33, 0xF7},
     {0x41},
     "Roland data set",
     "model 42",
     0x10,
     Verdict::Malformed,
     "no address before the checksum",
     {}},
    // Names at the start of a block of a known model's address map; anywhere else none.
    {"jv user patch",
     JvPatchCommon({0x11, 0x05, 0x00, 0x00}),
     {0x41},
     "Roland data set",
     "model 6A, address 11 05 00 00",
     0x10,
     Verdict::Right,
     "",
     {"Warm Pad"}},
    {"jv last user patch",
     JvPatchCommon({0x11, 0x7F, 0x00, 0x00}),
     {0x41},
     "Roland data set",
     "model 6A, address 11 7F 00 00",
     0x10,
     Verdict::Right,
     "",
     {"Warm Pad"}},
    {"jv temporary patch",
     JvPatchCommon({0x03, 0x00, 0x00, 0x00}),
     {0x41},
     "Roland data set",
     "model 6A, address 03 00 00 00",
     0x10,
     Verdict::Right,
     "",
     {"Warm Pad"}},
    {"jv temporary performance",
     RolandDataSet(0x6A, {0x01, 0x00, 0x00, 0x00}, NamedBlock(64, "Str/Pno Splt", 12)),
     {0x41},
     "Roland data set",
     "model 6A, address 01 00 00 00",
     0x10,
     Verdict::Right,
     "",
     {"Str/Pno Splt"}},
    {"jv user patch wrong sum",
     Changed(JvPatchCommon({0x11, 0x05, 0x00, 0x00}), 40, 0x00),
     {0x41},
     "Roland data set",
     "model 6A, address 11 05 00 00",
     0x10,
     Verdict::Wrong,
     "",
     {"Warm Pad"}},
    {"jv name with a byte outside ascii",
     RolandDataSet(0x6A, {0x11, 0x00, 0x00, 0x00}, NamedBlock(72, "Pad\x7F 2", 12)),
     {0x41},
     "Roland data set",
     "model 6A, address 11 00 00 00",
     0x10,
     Verdict::Right,
     "",
     {"Pad? 2"}},
    {"jv patch tone",
     JvPatchCommon({0x11, 0x05, 0x10, 0x00}),
     {0x41},
     "Roland data set",
     "model 6A, address 11 05 10 00",
     0x10,
     Verdict::Right,
     "",
     {}},
    {"jv performance past the last",
     JvPatchCommon({0x10, 0x20, 0x00, 0x00}),
     {0x41},
     "Roland data set",
     "model 6A, address 10 20 00 00",
     0x10,
     Verdict::Right,
     "",
     {}},
    {"jv set shorter than the name",
     RolandDataSet(0x6A, {0x11, 0x05, 0x00, 0x00}, NamedBlock(11, "Warm Pad", 12)),
     {0x41},
     "Roland data set",
     "model 6A, address 11 05 00 00",
     0x10,
     Verdict::Right,
     "",
     {}},
    {"jv request of a patch",
     {0xF0, 0x41, 0x10, 0x6A, 0x11, 0x11, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x22, 0xF7},
     {0x41},
     "Roland data request",
     "model 6A, address 11 05 00 00, size 00 00 00 48",
     0x10,
     Verdict::Right,
     "",
     {}},
    {"mt32 memory timbre 3",
     Mt32Timbre({0x08, 0x04, 0x00}),
     {0x41},
     "Roland data set",
     "model 16, address 08 04 00",
     0x10,
     Verdict::Right,
     "",
     {"Brass 1"}},
    {"mt32 temporary timbre of part 2",
     Mt32Timbre({0x04, 0x01, 0x76}),
     {0x41},
     "Roland data set",
     "model 16, address 04 01 76",
     0x10,
     Verdict::Right,
     "",
     {"Brass 1"}},
    {"mt32 timbre memory between timbres",
     Mt32Timbre({0x08, 0x03, 0x00}),
     {0x41},
     "Roland data set",
     "model 16, address 08 03 00",
     0x10,
     Verdict::Right,
     "",
     {}},
    {"mt32 temporary area past part 8",
     Mt32Timbre({0x04, 0x0F, 0x30}),
     {0x41},
     "Roland data set",
     "model 16, address 04 0F 30",
     0x10,
     Verdict::Right,
     "",
     {}},
    {"another model at a timbre's address",
     RolandDataSet(0x42, {0x08, 0x00, 0x00}, NamedBlock(246, "Brass 1", 10)),
     {0x41},
     "Roland data set",
     "model 42, address 08 00 00",
     0x10,
     Verdict::Right,
     "",
     {}},
    {"another model at a patch's address",
     RolandDataSet(0x6B, {0x03, 0x00, 0x00}, NamedBlock(72, "Warm Pad", 12)),
     {0x41},
     "Roland data set",
     "model 6B, address 03 00 00",
     0x10,
     Verdict::Right,
     "",
     {}},
    {"identity reply",
     kIdentityReply,
     {0x7E},
     "identity reply",
     "manufacturer 43 (Yamaha), family 00 41, model 02 05, version 00 00 00 01",
     0x7F,
     std::nullopt,
     "",
     {}},
    {"identity reply of a three byte id",
     kIdentityReplyLongId,
     {0x7E},
     "identity reply",
     "manufacturer 00 20 33 (Access Music), family 01 00, model 0A 00, version 04 03 02 01",
     0x00,
     std::nullopt,
     "",
     {}},
    {"identity reply a byte long",
     WithByte(kIdentityReply, 14, 0x00),
     {0x7E},
     "identity reply",
     "",
     0x7F,
     Verdict::Malformed,
     "16 bytes, where a reply with a 1-byte ID has 15",
     {}},
    {"identity reply of an unknown maker",
     Changed(kIdentityReply, 5, 0x20),
     {0x7E},
     "identity reply",
     "manufacturer 20, family 00 41, model 02 05, version 00 00 00 01",
     0x7F,
     std::nullopt,
     "",
     {}},
    {"identity request",
     {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
     {0x7E},
     "identity request",
     "",
     0x7F,
     std::nullopt,
     "",
     {}},
    {"tuning dump",
     TuningDump(),
     {0x7E},
     "MIDI Tuning Standard bulk dump",
     "program 5",
     0x7F,
     Verdict::Right,
     "",
     {"Just C"}},
    {"tuning dump wrong sum",
     Changed(TuningDump(), 40, 0x01),
     {0x7E},
     "MIDI Tuning Standard bulk dump",
     "program 5",
     0x7F,
     Verdict::Wrong,
     "",
     {"Just C"}},
    {"tuning dump a byte short",
     WithoutByte(TuningDump(), 100),
     {0x7E},
     "MIDI Tuning Standard bulk dump",
     "",
     0x7F,
     Verdict::Malformed,
     "407 bytes, where the dump has 408",
     {}},
    {"instrument dump",
     CVirtualInstrument::DumpMessage(3, CVirtualInstrument::Data{}),
     {0x7D},
     "virtual instrument dump",
     "program 3",
     0x10,
     Verdict::Right,
     "",
     {}},
    {"instrument dump a byte short",
     WithoutByte(CVirtualInstrument::DumpMessage(0, CVirtualInstrument::Data{}), 9),
     {0x7D},
     "virtual instrument dump",
     "",
     0x10,
     Verdict::Malformed,
     "262 bytes, where the dump has 263",
     {}},
    {"unknown three byte maker",
     {0xF0, 0x00, 0x20, 0x7A, 0x01, 0x02, 0xF7},
     {0x00, 0x20, 0x7A},
     "",
     "",
     std::nullopt,
     std::nullopt,
     "",
     {}},
    {"unknown one byte maker", {0xF0, 0x20, 0x01, 0x02, 0xF7}, {0x20}, "", "", std::nullopt, std::nullopt, "", {}},
};

// Feeds the stream in steps of piece, the last one cut to what is left: 10 bytes in pieces of 7 go
// in as 7 and 3. A piece of 0 would never advance, so it must be at least 1. The summariser is
// asked for its list, which the tests read.
SysExSummary SummariseInPieces(const Bytes& bytes, std::size_t piece)
{
    CSysExSummariser summariser(true);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        summariser.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
    return summariser.Finish();
}

// Two digits even for small values, 05 and not 5, so that found and expected can be compared with
// a case's reason as text.
std::string Hex2(std::uint8_t byte)
{
    static const char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 0x0F]};
}

class SysExDecodeCases : public testing::TestWithParam<DecodeCase> {};

// One test for each row of kCases. The expected results are the same for every piece size, so
// anything the decoder loses between two calls of Add shows up as a mismatch.
TEST_P(SysExDecodeCases, DecodesTheSameInAnyPieces)
{
    const DecodeCase& c = GetParam();
    // Behind a note, so that the message does not start at 0.
    Bytes stream = {0x90, 0x3C, 0x40};
    stream.insert(stream.end(), c.bytes.begin(), c.bytes.end());
    // All at once, byte by byte, and in sevens. With the three note bytes in front, the first
    // piece of seven ends four bytes into the message, in the middle of its header.
    for (const std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE("in pieces of " + std::to_string(piece));
        const SysExSummary s = SummariseInPieces(stream, piece);
        ASSERT_EQ(s.list.size(), 1u);
        const SysExSummary::Message& m = s.list[0];
        EXPECT_EQ(m.number, 1u);
        // The offset counts from the start of the stream, the note's three bytes included, whereas
        // the message's number counts SysEx messages only.
        EXPECT_EQ(m.offset, 3u);
        EXPECT_EQ(m.size, c.bytes.size());
        EXPECT_EQ(m.manufacturer, c.manufacturer);
        EXPECT_EQ(m.format, c.format);
        EXPECT_EQ(m.detail, c.detail);
        EXPECT_EQ(m.device, c.device);
        const std::optional<Verdict> verdict = c.verdict;
        EXPECT_EQ(m.verdict, verdict);
        // The reason is compared for malformed messages only, since for a wrong sum the case's
        // field holds the two checksum bytes instead.
        if (verdict == Verdict::Malformed) {
            EXPECT_EQ(m.reason, c.reason);
        }
        // Found comes first: \"7B 7A\" means that the message carried 7B where its data calls for
        // 7A.
        if (verdict == Verdict::Wrong && !c.reason.empty()) {
            EXPECT_EQ(Hex2(m.found) + ' ' + Hex2(m.expected), c.reason);
        }
        if (verdict == Verdict::Wrong) {
            EXPECT_NE(m.found, m.expected);
        }
        EXPECT_EQ(m.names, c.names);
        // The summary's counts agree with the verdict.
        EXPECT_EQ(s.checksRight, verdict == Verdict::Right ? 1u : 0u);
        // A malformed message counts as wrong too, while one without a verdict adds to neither
        // count.
        EXPECT_EQ(s.checksWrong, verdict && verdict != Verdict::Right ? 1u : 0u);
    }
}

// Gtest accepts only letters, digits and underscores in a test's name, so every other character
// becomes an underscore: \"dx7 voice\" turns into \"dx7_voice\". Two rows must not end up with the
// same name after this, or gtest refuses them.
INSTANTIATE_TEST_SUITE_P(Formats, SysExDecodeCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DecodeCase>& testInfo) {
                             std::string name = testInfo.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// A bank is longer than the bytes kept of a message: its last voices' names lie beyond them and
// are read as they pass, whatever the pieces.
TEST(SysExDecoder, ReadsTheThirtyTwoNamesOfADx7Bank)
{
    const Bytes bank = Dx7Bank();
    ASSERT_EQ(bank.size(), 4104u);
    // The test depends on this. Were the kept bytes enough for a whole bank, the names could be
    // read from them at the end, and reading them as they pass would go untested.
    ASSERT_GT(bank.size(), CSysExSummariser::kKeptBytes);
    std::vector<std::string> expected;
    for (std::size_t voice = 0; voice < 32; ++voice)
        expected.push_back(BankName(voice));
    // Two banks back to back, so that names or sums left over from the first message would show in
    // the second.
    const Bytes twice = [&] {
        Bytes both = bank;
        both.insert(both.end(), bank.begin(), bank.end());
        return both;
    }();
    // 1000 does not divide the 8208 bytes, so the second bank begins in the middle of a piece, at
    // 4104, and the last piece holds only 208.
    for (const std::size_t piece : {twice.size(), std::size_t{1}, std::size_t{1000}}) {
        SCOPED_TRACE(piece);
        const SysExSummary s = SummariseInPieces(twice, piece);
        ASSERT_EQ(s.list.size(), 2u);
        for (const SysExSummary::Message& m : s.list) {
            EXPECT_EQ(m.detail, "format 9 (DX7 32 voices)");
            EXPECT_EQ(m.verdict, Verdict::Right);
            // The expected names have no padding: the spaces that PutName added must be stripped
            // again, while the space inside \"VOICE 2\" stays.
            EXPECT_EQ(m.names, expected);
        }
        EXPECT_EQ(s.list[1].offset, bank.size());
    }
    // A changed byte of the last voice, beyond the kept bytes, is found by the checksum.
    const SysExSummary bad = SummariseInPieces(Changed(bank, 4100, bank[4100] ^ 0x01), 64);
    ASSERT_EQ(bad.list.size(), 1u);
    // The last name takes up bytes 4092 to 4101 and the checksum is at 4102, so byte 4100 is still
    // covered. Flipping its lowest bit shifts the sum by one and leaves the length alone, hence
    // Wrong and not Malformed.
    EXPECT_EQ(bad.list[0].verdict, Verdict::Wrong);
}

// The summary's text names the makers of the table and says why a message is malformed; without
// being asked, the summariser lists no message, so that its memory stays bounded.
TEST(SysExDecoder, SummaryTextNamesMakersAndReasons)
{
    // The count says 4 for 3 data bytes. The text below counts this message as the one wrong
    // checksum and gives the reason on a line of its own.
    Bytes bytes = Changed(kYamahaSmall, 5, 0x04);
    // Messages of 6 and 5 bytes, which with the first one's 11 make the 22 of the text. The second
    // ends right after its three-byte ID, so a maker must be recognised even with no data behind
    // it.
    bytes.insert(bytes.end(), {0xF0, 0x00, 0x20, 0x33, 0x01, 0xF7, 0xF0, 0x00, 0x20, 0x7A, 0xF7});
    CSysExSummariser summariser;
    summariser.Add(bytes.data(), bytes.size());
    const SysExSummary s = summariser.Finish();
    EXPECT_TRUE(s.list.empty());
    // Makers are listed by ID and not by arrival: 43 came first in the stream but stands after
    // both IDs that begin with 00. An ID without a known name is printed as bare hex.
    EXPECT_EQ(SysExSummaryText(s),
              "22 bytes, 3 System Exclusive messages.\n"
              "Manufacturer 00 20 33 (Access Music): 1 message of 6 bytes.\n"
              "Manufacturer 00 20 7A: 1 message of 5 bytes.\n"
              "Manufacturer 43 (Yamaha): 1 message of 11 bytes.\n"
              "Checksums: 0 right, 1 wrong.\n"
              "Message 1 (at byte 0, Yamaha bulk dump): its length does not fit the format (the header counts 4 "
              "data bytes, the message holds 3).\n");
}

}  // namespace
