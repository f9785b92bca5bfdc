// Facts of the MIDI byte stream shared by the input and output logic.
#pragma once

#include <cstdint>

namespace midibytes {

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;

constexpr bool IsStatus(std::uint8_t byte)
{
    return byte >= 0x80;
}
constexpr bool IsRealTime(std::uint8_t byte)
{
    return byte >= 0xF8;
}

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

// A short message as the driver interface packs it: status + data1 * 256 + data2 * 65536.
struct ShortMessage {
    std::uint8_t bytes[3] = {0, 0, 0};
    std::uint8_t size = 0;  // 0: not a short message
};

// The bytes of a packed short message: a status byte other than F0 and F7 (SysEx goes in long
// messages), then the data bytes that status takes. Bytes of packed past those are ignored.
constexpr ShortMessage UnpackShort(std::uint32_t packed)
{
    ShortMessage message;
    for (int i = 0; i < 3; ++i)
        message.bytes[i] = static_cast<std::uint8_t>(packed >> (8 * i));
    const std::uint8_t status = message.bytes[0];
    if (!IsStatus(status) || status == kSysExStart || status == kSysExEnd)
        return ShortMessage{};
    const std::uint8_t size = 1 + DataBytesOf(status);
    for (std::uint8_t i = 1; i < size; ++i)
        if (IsStatus(message.bytes[i]))
            return ShortMessage{};
    for (std::uint8_t i = size; i < 3; ++i)
        message.bytes[i] = 0;
    message.size = size;
    return message;
}

}  // namespace midibytes
