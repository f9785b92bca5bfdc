/*
 * Builds the MIDI byte streams that the transfer tests send and compare. Everything random comes
 * from a generator seeded by the caller, so a test can repeat its data within one build. SysExDump
 * draws a length and a fresh seed for each message and leaves the message itself to SysEx, as
 * MixedFile does for its short ones; Concat flattens a dump into the bytes expected in a file.
 */
#include "tests/e2e/MidiTestData.h"

#include <random>

namespace miditestdata {

Bytes SysEx(std::size_t length, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes{0xF0};
    // The length counts both framing bytes, hence the start at 2: 300 gives 298 data bytes. Below
    // 2 the result is still F0 F7.
    for (std::size_t i = 2; i < length; ++i)
        bytes.push_back(static_cast<std::uint8_t>(random() & 0x7F));
    bytes.push_back(0xF7);
    return bytes;
}

std::vector<Bytes> SysExDump(std::size_t totalBytes, std::size_t minLength, std::size_t maxLength, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> length(minLength, maxLength);
    std::vector<Bytes> messages;
    std::size_t total = 0;
    // Messages stay whole, so the dump reaches totalBytes and may pass it by up to maxLength - 1.
    while (total < totalBytes) {
        messages.push_back(SysEx(length(random), static_cast<std::uint32_t>(random())));
        total += messages.back().size();
    }
    return messages;
}

Bytes MixedFile(std::size_t totalBytes, std::uint32_t seed)
{
    std::mt19937 random(seed);
    // Masked to 7 bits, so that no data byte can pass for a status byte.
    const auto data = [&random] { return static_cast<std::uint8_t>(random() & 0x7F); };
    Bytes bytes;
    // Each round appends whole messages with their own status bytes, never running status, so the
    // file has no stray data bytes and may exceed totalBytes.
    while (bytes.size() < totalBytes) {
        switch (random() % 6) {
        case 0:
        case 1: {  // a long SysEx, now and then with a clock byte inside it
            const std::size_t length = 200 + random() % 20000;
            bytes.push_back(0xF0);
            for (std::size_t i = 0; i < length; ++i) {
                bytes.push_back(data());
                // Real-time bytes may legally stand inside a SysEx without ending it.
                if (random() % 4000 == 0)
                    bytes.push_back(0xF8);
            }
            bytes.push_back(0xF7);
            break;
        }
        case 2:  // note on and off
            for (int i = 0; i < 8; ++i) {
                const std::uint8_t channel = static_cast<std::uint8_t>(random() & 0x0F);
                const std::uint8_t note = data();
                bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0x90 | channel), note, 0x64});
                bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0x80 | channel), note, 0x00});
            }
            break;
        case 3:  // controller, program change, pitch bend
            bytes.insert(bytes.end(), {0xB0, 0x07, data(), 0xC1, data(), 0xE2, data(), data()});
            break;
        case 4:  // song position, clock, active sensing
            bytes.insert(bytes.end(), {0xF2, data(), data(), 0xF8, 0xFE});
            break;
        default:  // a short SysEx
        {
            const Bytes message = SysEx(6 + random() % 40, static_cast<std::uint32_t>(random()));
            bytes.insert(bytes.end(), message.begin(), message.end());
        } break;
        }
    }
    return bytes;
}

Bytes Concat(const std::vector<Bytes>& messages)
{
    Bytes bytes;
    for (const auto& message : messages)
        bytes.insert(bytes.end(), message.begin(), message.end());
    return bytes;
}

}  // namespace miditestdata
