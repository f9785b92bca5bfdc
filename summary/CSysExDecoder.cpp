// The layouts decoded, each from its maker's or the MIDI standard's published description:
//   Roland exclusive messages: F0 41 dev model... 11|12 address... (size...|data...) sum F7, the
//     sum making address and data (or size) add up to 0 modulo 128. A data set whose address is
//     the start of a block that begins with its name carries that name; the blocks are in
//     kRolandNameBlocks below, from the address maps in the instruments' owner's manuals.
//   Yamaha bulk dumps: F0 43 0n format countMSB countLSB data... sum F7 (count in 7-bit bytes,
//     the sum the 7-bit two's complement of the data's sum), as in the DX7's MIDI data format:
//     format 0 a single voice of 155 bytes (its name at 145..154), format 9 a bank of 32 packed
//     voices of 128 bytes (each name at 118..127). The later form with a model ID in place of the
//     format and a 3-byte address after the count has the sum cover the count, address and data.
//     F0 43 1n: a parameter change; F0 43 2n format: a dump request.
//   Universal non-real-time (7E dev sub1 sub2): 06 01 identity request; 06 02 identity reply with
//     the manufacturer ID (1 or 3 bytes), family (2), model (2) and version (4); 08 00 a tuning
//     dump request and 08 01 a MIDI Tuning Standard bulk dump: program, a 16-character name, 128
//     notes of 3 bytes and a checksum, the XOR of the bytes from 7E to the last note's, 7 bits.
//   The virtual instrument's dump: as CVirtualInstrument defines it.
#include "summary/CSysExDecoder.h"

#include "engine/mididriver/MidiBytes.h"
#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "summary/CManufacturerTable.h"

#include <algorithm>

static_assert(CSysExDecoder::kKeptBytes >= CVirtualInstrument::kMessageLength,
              "a dump of the virtual instrument is checked from its bytes");

namespace {

constexpr std::uint8_t kRolandId = 0x41;
constexpr std::uint8_t kYamahaId = 0x43;
constexpr std::uint8_t kUniversalNonRealTime = 0x7E;
constexpr std::uint8_t kUniversalRealTime = 0x7F;
constexpr std::uint8_t kRolandRequest = 0x11;  // RQ1: address and size
constexpr std::uint8_t kRolandDataSet = 0x12;  // DT1: address and data
// A one-byte Roland model that addresses with 4 bytes (the JV-1080 family); other one-byte models
// are taken to address with 3, models of several bytes with 4.
constexpr std::uint8_t kRolandFourByteModel = 0x6A;

// A Roland address of 3 or 4 bytes as one number, 7 bits a byte.
constexpr std::uint32_t RolandAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    return (std::uint32_t{a} << 14) | (std::uint32_t{b} << 7) | c;
}

constexpr std::uint32_t RolandAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return (RolandAddress(a, b, c) << 7) | d;
}

// Blocks of a Roland address map that begin with a name in ASCII: count blocks from first on,
// stride apart, of the model with the one-byte ID model and addresses of width bytes.
struct RolandNameBlock {
    std::uint8_t model;
    std::size_t width;
    std::uint32_t first;
    std::uint32_t count;
    std::uint32_t stride;
    std::size_t nameLength;
};

constexpr RolandNameBlock kRolandNameBlocks[] = {
    // Model 16, the MT-32 and the LA synthesisers of its map: a timbre is 246 bytes (common 14,
    // four partials of 58), its name the common's first 10 bytes. The timbre temporary area holds
    // those of parts 1 to 8 one after the other from 04 00 00; the timbre memory its 64 timbres
    // from 08 00 00, each at a multiple of 02 00.
    {0x16, 3, RolandAddress(0x04, 0x00, 0x00), 8, 246, 10},
    {0x16, 3, RolandAddress(0x08, 0x00, 0x00), 64, RolandAddress(0x00, 0x02, 0x00), 10},
    // Model 6A, the JV-1080 and its family: a performance and a patch begin with their common
    // block, whose first 12 bytes are the name. The temporary performance at 01 00 00 00, the
    // patch mode's temporary patch at 03 00 00 00, the 32 user performances from 10 00 00 00 and
    // the 128 user patches from 11 00 00 00, each at a multiple of 01 00 00.
    {0x6A, 4, RolandAddress(0x01, 0x00, 0x00, 0x00), 1, 1, 12},
    {0x6A, 4, RolandAddress(0x03, 0x00, 0x00, 0x00), 1, 1, 12},
    {0x6A, 4, RolandAddress(0x10, 0x00, 0x00, 0x00), 32, RolandAddress(0x00, 0x01, 0x00, 0x00), 12},
    {0x6A, 4, RolandAddress(0x11, 0x00, 0x00, 0x00), 128, RolandAddress(0x00, 0x01, 0x00, 0x00), 12},
};

// The length of the name at the start of the block at address (width bytes) of the one-byte
// model, or 0 where the map does not put a name there.
std::size_t RolandNameLength(std::uint8_t model, const std::uint8_t* address, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 7) | address[i];
    for (const RolandNameBlock& block : kRolandNameBlocks) {
        if (block.model == model && block.width == width && value >= block.first &&
            (value - block.first) % block.stride == 0 && (value - block.first) / block.stride < block.count)
            return block.nameLength;
    }
    return 0;
}

constexpr std::size_t kYamahaHeader = 6;  // F0 43 0n format countMSB countLSB
constexpr std::size_t kDx7VoiceBytes = 155;
constexpr std::size_t kDx7VoiceNameAt = 145;
constexpr std::size_t kDx7BankBytes = 4096;
constexpr std::size_t kDx7PackedVoice = 128;
constexpr std::size_t kDx7PackedNameAt = 118;
constexpr std::size_t kDx7NameLength = 10;

constexpr std::size_t kTuningNameAt = 6;  // F0 7E dev 08 01 program name...
constexpr std::size_t kTuningNameLength = 16;
constexpr std::size_t kTuningDumpLength = 408;

using Verdict = SysExSummary::Verdict;

// What makes the covered bytes add up to 0 modulo 128.
std::uint8_t SevenBitChecksum(std::uint32_t coveredSum)
{
    return static_cast<std::uint8_t>((128u - coveredSum % 128u) % 128u);
}

std::string Hex(std::uint8_t byte)
{
    return CManufacturerTable::IdText({byte});
}

std::string HexRun(const std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t count)
{
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(first);
    return CManufacturerTable::IdText(std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(count)));
}

void Judge(SysExSummary::Message& message, std::uint8_t found, std::uint8_t expected)
{
    message.found = found;
    message.expected = expected;
    message.verdict = found == expected ? Verdict::Right : Verdict::Wrong;
}

void Malformed(SysExSummary::Message& message, std::string reason)
{
    message.verdict = Verdict::Malformed;
    message.reason = std::move(reason);
}

// A name's bytes as text: printable ASCII kept, anything else '?', trailing spaces dropped.
std::string NameText(std::string_view bytes)
{
    std::string name;
    for (const char ch : bytes)
        name += ch >= 0x20 && ch < 0x7F ? ch : '?';
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

}  // namespace

void CSysExDecoder::Start()
{
    head_.clear();
    length_ = 0;
    sum_ = 0;
    xor_ = 0;
    last_ = 0;
    previous_ = 0;
    names_ = Names::None;
    nameBytes_.clear();
}

void CSysExDecoder::Take(std::uint8_t byte)
{
    const std::size_t at = length_++;
    if (head_.size() < kKeptBytes)
        head_.push_back(byte);
    previous_ = last_;
    last_ = byte;
    sum_ += byte;
    xor_ ^= byte;
    if (at == kYamahaHeader - 1)
        ChooseNames();
    switch (names_) {
    case Names::None:
        break;
    case Names::Dx7Voice:
        if (at >= kYamahaHeader + kDx7VoiceNameAt && at < kYamahaHeader + kDx7VoiceNameAt + kDx7NameLength)
            nameBytes_ += static_cast<char>(byte);
        break;
    case Names::Dx7Bank:
        if (at >= kYamahaHeader && at < kYamahaHeader + kDx7BankBytes &&
            (at - kYamahaHeader) % kDx7PackedVoice >= kDx7PackedNameAt)
            nameBytes_ += static_cast<char>(byte);
        break;
    case Names::Tuning:
        if (at >= kTuningNameAt && at < kTuningNameAt + kTuningNameLength)
            nameBytes_ += static_cast<char>(byte);
        break;
    }
}

void CSysExDecoder::ChooseNames()
{
    // The header is in: F0 and five bytes.
    const std::vector<std::uint8_t>& m = head_;
    if (m[1] == kYamahaId && (m[2] & 0xF0) == 0x00) {
        const std::size_t count = (std::size_t{m[4]} << 7) | m[5];
        if (m[3] == 0x00 && count == kDx7VoiceBytes)
            names_ = Names::Dx7Voice;
        else if (m[3] == 0x09 && count == kDx7BankBytes)
            names_ = Names::Dx7Bank;
    } else if (m[1] == kUniversalNonRealTime && m[3] == 0x08 && m[4] == 0x01) {
        names_ = Names::Tuning;
    }
}

std::vector<std::string> CSysExDecoder::NameList(std::size_t length) const
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at + length <= nameBytes_.size(); at += length)
        names.push_back(NameText(std::string_view(nameBytes_).substr(at, length)));
    return names;
}

SysExSummary::ManufacturerId CSysExDecoder::Manufacturer() const
{
    // The message ends with F7, so an ID needs one byte (or three) between F0 and F7.
    const std::vector<std::uint8_t>& m = head_;
    if (length_ < 3)
        return {};
    if (m[1] != 0x00)
        return {m[1]};
    if (length_ < 5)
        return {};
    return {m[1], m[2], m[3]};
}

std::uint32_t CSysExDecoder::CoveredSum(std::size_t first) const
{
    // All bytes but those before first (all in the head), the checksum and the F7.
    std::uint32_t covered = sum_ - previous_ - midibytes::kSysExEnd;
    for (std::size_t i = 0; i < first; ++i)
        covered -= head_[i];
    return covered;
}

SysExSummary::Message CSysExDecoder::Finish() const
{
    SysExSummary::Message message;
    message.size = length_;
    message.manufacturer = Manufacturer();
    if (length_ < 4)
        return message;
    switch (head_[1]) {
    case kRolandId:
        DecodeRoland(message);
        break;
    case kYamahaId:
        DecodeYamaha(message);
        break;
    case CVirtualInstrument::kManufacturerId:
        DecodeVirtualInstrument(message);
        break;
    case kUniversalNonRealTime:
    case kUniversalRealTime:
        DecodeUniversal(message);
        break;
    default:
        break;
    }
    return message;
}

void CSysExDecoder::DecodeRoland(SysExSummary::Message& message) const
{
    // F0 41 dev model... cmd body... sum F7. A model ID of several bytes is led by 00 bytes.
    const std::vector<std::uint8_t>& m = head_;
    const std::size_t n = length_;
    message.device = m[2];
    std::size_t at = 3;
    while (at < n - 1 && at < m.size() && m[at] == 0x00)
        ++at;
    const std::size_t modelAt = 3;
    ++at;  // past the model ID's last byte
    if (at >= n - 1 || at >= m.size() || (m[at] != kRolandDataSet && m[at] != kRolandRequest))
        return;
    const bool request = m[at] == kRolandRequest;
    message.format = request ? "Roland data request" : "Roland data set";
    const std::size_t modelLength = at - modelAt;
    message.detail = "model " + HexRun(m, modelAt, modelLength);
    const std::size_t first = at + 1;
    // At least one address byte before the checksum.
    if (first + 2 >= n) {
        Malformed(message, "no address before the checksum");
        return;
    }
    Judge(message, previous_, SevenBitChecksum(CoveredSum(first)));
    // A request holds an address and a size of the same width; a data set's width is the model's.
    const std::size_t body = n - 2 - first;
    const std::size_t width =
        request ? std::max<std::size_t>(body / 2, 1) : (modelLength > 1 || m[modelAt] == kRolandFourByteModel ? 4 : 3);
    const std::size_t shown = std::min({width, body, m.size() - first});
    message.detail += ", address " + HexRun(m, first, shown);
    if (request && body == 2 * width && first + body <= m.size())
        message.detail += ", size " + HexRun(m, first + width, width);
    // A data set that holds a whole name where the map puts one; all of it is in the head.
    const std::size_t nameLength =
        !request && modelLength == 1 && shown == width ? RolandNameLength(m[modelAt], &m[first], width) : 0;
    if (nameLength > 0 && body >= width + nameLength) {
        const auto name = m.begin() + static_cast<std::ptrdiff_t>(first + width);
        message.names.push_back(NameText(std::string(name, name + static_cast<std::ptrdiff_t>(nameLength))));
    }
}

void CSysExDecoder::DecodeVirtualInstrument(SysExSummary::Message& message) const
{
    const std::vector<std::uint8_t>& m = head_;
    const std::size_t n = length_;
    if (m[2] != CVirtualInstrument::kDeviceId || m[3] != CVirtualInstrument::kDumpCommand)
        return;
    message.format = "virtual instrument dump";
    message.device = m[2];
    if (n != CVirtualInstrument::kMessageLength) {
        Malformed(message, std::to_string(n) + " bytes, where the dump has " +
                               std::to_string(CVirtualInstrument::kMessageLength));
        return;
    }
    // F0 7D 10 12 <n> <data> <checksum> F7, all of it in the head.
    message.detail = "program " + std::to_string(m[4]);
    CVirtualInstrument::Data data{};
    std::copy(m.begin() + 5, m.begin() + 5 + CVirtualInstrument::kDataLength, data.begin());
    Judge(message, m[n - 2], CVirtualInstrument::Checksum(m[4], data));
}

void CSysExDecoder::DecodeYamaha(SysExSummary::Message& message) const
{
    const std::vector<std::uint8_t>& m = head_;
    const std::size_t n = length_;
    const std::uint8_t kind = m[2] & 0xF0;
    if (kind == 0x10) {
        message.format = "Yamaha parameter change";
        message.device = m[2] & 0x0F;
        return;
    }
    if (kind == 0x20 && n >= 5) {
        message.format = "Yamaha dump request";
        message.device = m[2] & 0x0F;
        message.detail = "format " + Hex(m[3]);
        return;
    }
    // A bulk dump has its header, a checksum and F7 at least; a shorter message is not one.
    if (kind != 0x00 || n < kYamahaHeader + 2)
        return;
    message.format = "Yamaha bulk dump";
    message.device = m[2] & 0x0F;
    const std::size_t count = (std::size_t{m[4]} << 7) | m[5];
    const std::size_t data = n - kYamahaHeader - 2;
    if (data == count) {
        message.detail = "format " + std::to_string(m[3]);
        if (m[3] == 0x00 && count == kDx7VoiceBytes)
            message.detail += " (DX7 voice)";
        else if (m[3] == 0x09 && count == kDx7BankBytes)
            message.detail += " (DX7 32 voices)";
        Judge(message, previous_, SevenBitChecksum(CoveredSum(kYamahaHeader)));
        message.names = NameList(kDx7NameLength);
        return;
    }
    if (data == count + 3) {
        // F0 43 0n model countMSB countLSB address(3) data... sum F7: the sum covers count to data.
        message.detail = "model " + Hex(m[3]) + ", address " + HexRun(m, kYamahaHeader, 3);
        Judge(message, previous_, SevenBitChecksum(CoveredSum(4)));
        return;
    }
    Malformed(message,
              "the header counts " + std::to_string(count) + " data bytes, the message holds " + std::to_string(data));
}

void CSysExDecoder::DecodeUniversal(SysExSummary::Message& message) const
{
    // F0 7E|7F dev sub1 sub2 ...
    const std::vector<std::uint8_t>& m = head_;
    const std::size_t n = length_;
    message.device = m[2];
    if (m[1] != kUniversalNonRealTime || n < 6)
        return;
    if (m[3] == 0x06 && m[4] == 0x01) {
        message.format = "identity request";
        return;
    }
    if (m[3] == 0x06 && m[4] == 0x02) {
        message.format = "identity reply";
        // The ID, family (2), model (2), version (4), F7.
        const std::size_t idLength = m[5] == 0x00 ? 3 : 1;
        const std::size_t wanted = 5 + idLength + 2 + 2 + 4 + 1;
        if (n != wanted) {
            Malformed(message, std::to_string(n) + " bytes, where a reply with a " + std::to_string(idLength) +
                                   "-byte ID has " + std::to_string(wanted));
            return;
        }
        const CManufacturerTable::Id id(m.begin() + 5, m.begin() + 5 + static_cast<std::ptrdiff_t>(idLength));
        const std::string_view maker = CManufacturerTable::Name(id);
        const std::size_t family = 5 + idLength;
        message.detail = "manufacturer " + CManufacturerTable::IdText(id) +
                         (maker.empty() ? std::string() : " (" + std::string(maker) + ")") + ", family " +
                         HexRun(m, family, 2) + ", model " + HexRun(m, family + 2, 2) + ", version " +
                         HexRun(m, family + 4, 4);
        return;
    }
    if (m[3] == 0x08 && m[4] == 0x00) {
        message.format = "tuning dump request";
        message.detail = "program " + std::to_string(m[5]);
        return;
    }
    if (m[3] == 0x08 && m[4] == 0x01) {
        message.format = "MIDI Tuning Standard bulk dump";
        if (n != kTuningDumpLength) {
            Malformed(message, std::to_string(n) + " bytes, where the dump has " + std::to_string(kTuningDumpLength));
            return;
        }
        message.detail = "program " + std::to_string(m[5]);
        // XOR of the bytes from 7E to the last note's: all but F0, the checksum and F7.
        const std::uint8_t covered = xor_ ^ midibytes::kSysExStart ^ previous_ ^ midibytes::kSysExEnd;
        Judge(message, previous_, static_cast<std::uint8_t>(covered & 0x7F));
        message.names = NameList(kTuningNameLength);
    }
}
