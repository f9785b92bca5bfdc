// Byte buffers for tests that talk to a driver directly: a SysEx message in a known pattern, and
// a block that owns its bytes with a header pointing at them, as the engine hands blocks over.
#pragma once

#include "engine/mididriver/MidiHeader.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace testblocks {

using Bytes = std::vector<std::uint8_t>;

// One SysEx message of length bytes (F0, data, F7); its data bytes follow a pattern set by seed
// and hold no status byte. Lengths 0 and 1 give no message and a lone F0.
inline Bytes PatternSysEx(std::size_t length, std::uint8_t seed = 0)
{
    Bytes bytes;
    if (length == 0)
        return bytes;
    bytes.push_back(0xF0);
    for (std::size_t i = 1; i + 1 < length; ++i)
        bytes.push_back(static_cast<std::uint8_t>((i * 7 + seed) & 0x7F));
    if (length > 1)
        bytes.push_back(0xF7);
    return bytes;
}

// A block for the driver: the header points at bytes, whose whole length it offers. Not movable,
// since the header points into the object.
struct OwnedBlock {
    explicit OwnedBlock(Bytes content) : bytes(std::move(content))
    {
        header.lpData = bytes.data();
        header.dwBufferLength = static_cast<std::uint32_t>(bytes.size());
    }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;

    Bytes bytes;
    MidiHeader header;
};

}  // namespace testblocks
