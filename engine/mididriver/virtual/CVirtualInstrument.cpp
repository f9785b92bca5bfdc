/*
 * Plays a small synthesizer: raw bytes go through a collector that cuts them into SysEx messages,
 * and Handle answers or stores each one. Requests are answered through reply_ from bank_, and a
 * valid dump overwrites one entry of bank_. ParseDump and DumpMessage are the two directions of
 * the same format, so a change of layout or checksum has to be made in both. Nothing here locks,
 * and reply_ is called from inside Receive.
 */
#include "engine/mididriver/virtual/CVirtualInstrument.h"

#include "engine/mididriver/MidiBytes.h"

#include <utility>

namespace {

constexpr std::uint8_t kUniversalNonRealTime = 0x7E;
constexpr std::uint8_t kAllDevices = 0x7F;
constexpr std::uint8_t kGeneralInformation = 0x06;
constexpr std::uint8_t kIdentityRequest = 0x01;
constexpr std::uint8_t kIdentityReply = 0x02;

// Offsets in a dump message.
constexpr std::size_t kNumberAt = 4;
constexpr std::size_t kDataAt = 5;
// The checksum follows the data at offset 5 + 256 = 261, and the end byte is the last of the 263,
// at 262.
constexpr std::size_t kChecksumAt = kDataAt + CVirtualInstrument::kDataLength;

// A fixed pattern that differs from message to message, so that a mixed-up order shows. The modulo
// keeps each byte below 128, as SysEx data must be: message 7 at index 255 gives 2002 % 128 = 82.
CVirtualInstrument::Data DemoData(std::uint8_t number)
{
    CVirtualInstrument::Data data{};
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>((std::size_t{number} * 31u + i * 7u) % 128u);
    return data;
}

}  // namespace

CVirtualInstrument::CVirtualInstrument(Reply reply, double bytesPerSecond)
    : reply_(std::move(reply)), pace_(bytesPerSecond), messages_(kMessageLength)
{
    for (std::size_t n = 0; n < kMessageCount; ++n)
        bank_[n] = DemoData(static_cast<std::uint8_t>(n));
}

void CVirtualInstrument::Receive(const std::uint8_t* bytes, std::size_t count)
{
    // Channel, system common and real-time messages mean nothing to it; a SysEx longer than any
    // message it answers, or cut short by another status, is dropped.
    messages_.Feed(bytes, count, [this](const std::vector<std::uint8_t>& message) { Handle(message); });
}

void CVirtualInstrument::ResetParser()
{
    messages_.Reset();
}

void CVirtualInstrument::Handle(const std::vector<std::uint8_t>& m)
{
    // The size test comes first, so the reads up to m[4] stay inside the message.
    const bool ours = m.size() >= 5 && m[1] == kManufacturerId && m[2] == kDeviceId;
    if (ours && m[3] == kRequestCommand) {
        // Five bytes, F0 7D 10 11 F7, ask for the whole bank. Six ask for one message, as F0 7D 10
        // 11 03 F7 does for message 3. Another length, or a number from 8 up, gets no answer.
        if (m.size() == 5) {
            reply_(Bank(), pace_);
        } else if (m.size() == 6 && m[kNumberAt] < kMessageCount) {
            reply_(DumpMessage(m[kNumberAt], bank_[m[kNumberAt]]), pace_);
        }
        return;
    }
    if (ours && m[3] == kDumpCommand) {
        // Parsed into locals, since ParseDump may have filled part of data when it fails; the bank
        // changes only after the checksum has matched.
        std::uint8_t number = 0;
        Data data{};
        if (ParseDump(m.data(), m.size(), number, data))
            bank_[number] = data;
        return;
    }
    if (m.size() == 6 && m[1] == kUniversalNonRealTime && (m[2] == kAllDevices || m[2] == kDeviceId) &&
        m[3] == kGeneralInformation && m[4] == kIdentityRequest) {
        // Family 0000, member 0000, software version 01 00 00 00.
        reply_({0xF0, kUniversalNonRealTime, kDeviceId, kGeneralInformation, kIdentityReply, kManufacturerId, 0x00,
                0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7},
               pace_);
    }
}

bool CVirtualInstrument::ParseDump(const std::uint8_t* m, std::size_t length, std::uint8_t& number, Data& data)
{
    // The length is tested before any byte is read, which keeps the fixed offsets in range.
    if (length != kMessageLength || m[0] != midibytes::kSysExStart || m[1] != kManufacturerId || m[2] != kDeviceId ||
        m[3] != kDumpCommand || m[kNumberAt] >= kMessageCount || m[kMessageLength - 1] != midibytes::kSysExEnd)
        return false;
    for (std::size_t i = 0; i < kDataLength; ++i) {
        if (midibytes::IsStatus(m[kDataAt + i]))
            return false;
        data[i] = m[kDataAt + i];
    }
    number = m[kNumberAt];
    // number and data are already written when the checksum turns out wrong, so callers must not
    // use them after false.
    return m[kChecksumAt] == Checksum(number, data);
}

std::vector<std::uint8_t> CVirtualInstrument::Bank() const
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kBankLength);
    for (std::size_t n = 0; n < kMessageCount; ++n) {
        const std::vector<std::uint8_t> message = DumpMessage(static_cast<std::uint8_t>(n), bank_[n]);
        bytes.insert(bytes.end(), message.begin(), message.end());
    }
    return bytes;
}

bool CVirtualInstrument::SetBank(const std::vector<std::uint8_t>& bank)
{
    if (bank.size() != kBankLength)
        return false;
    // All eight are parsed into a copy first, so an error in the last one leaves bank_ as it was.
    std::array<Data, kMessageCount> next{};
    for (std::size_t n = 0; n < kMessageCount; ++n) {
        std::uint8_t number = 0;
        // The number must equal the position: two dumps of message 3, or a swapped pair, are
        // refused.
        if (!ParseDump(bank.data() + n * kMessageLength, kMessageLength, number, next[n]) || number != n)
            return false;
    }
    bank_ = next;
    return true;
}

std::vector<std::uint8_t> CVirtualInstrument::DemoBank()
{
    // An empty Reply will do, because Bank never calls it.
    CVirtualInstrument demo({}, 0);
    return demo.Bank();
}

std::uint8_t CVirtualInstrument::Checksum(std::uint8_t number, const Data& data)
{
    unsigned sum = number;
    for (std::uint8_t byte : data)
        sum += byte;
    // Makes number, data and checksum add up to a multiple of 128. A sum of 300 leaves 44 and
    // gives 84; a sum of 256 leaves 0, and the outer modulo turns 128 into 0, which still fits
    // seven bits.
    return static_cast<std::uint8_t>((128u - sum % 128u) % 128u);
}

std::vector<std::uint8_t> CVirtualInstrument::DumpMessage(std::uint8_t number, const Data& data)
{
    std::vector<std::uint8_t> message{midibytes::kSysExStart, kManufacturerId, kDeviceId, kDumpCommand, number};
    message.reserve(kMessageLength);
    message.insert(message.end(), data.begin(), data.end());
    message.push_back(Checksum(number, data));
    message.push_back(midibytes::kSysExEnd);
    return message;
}
