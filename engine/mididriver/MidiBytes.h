// Facts of the MIDI byte stream shared by the input and output logic.
#pragma once

#include <cstdint>

namespace midibytes {

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;

constexpr bool IsStatus(std::uint8_t byte) { return byte >= 0x80; }
constexpr bool IsRealTime(std::uint8_t byte) { return byte >= 0xF8; }

// Data bytes after a status byte that begins a short message (0 for F4, F5, F6 and real-time).
constexpr std::uint8_t DataBytesOf(std::uint8_t status)
{
    if (status < 0xF0) {
        const std::uint8_t kind = status & 0xF0;
        return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    }
    if (status == 0xF1 || status == 0xF3)  // MTC quarter frame, song select
        return 1;
    if (status == 0xF2)  // song position
        return 2;
    return 0;
}

} // namespace midibytes
