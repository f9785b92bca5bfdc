// MIDI byte streams for the end-to-end tests, made from a seed so that a failure can be replayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace miditestdata {

using Bytes = std::vector<std::uint8_t>;

// A SysEx message of length bytes (F0 ... F7), its data bytes drawn from seed.
Bytes SysEx(std::size_t length, std::uint32_t seed);
// SysEx messages of lengths between minLength and maxLength, totalling about totalBytes.
std::vector<Bytes> SysExDump(std::size_t totalBytes, std::size_t minLength, std::size_t maxLength, std::uint32_t seed);
// A file as a user sends it: long SysEx messages and short messages (channel messages, song
// position, real-time bytes, some of them inside a SysEx), every message with its status.
Bytes MixedFile(std::size_t totalBytes, std::uint32_t seed);
Bytes Concat(const std::vector<Bytes>& messages);

}  // namespace miditestdata
