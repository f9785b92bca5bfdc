// The MIDI wire (the DIN cable): 31250 bits a second, ten bits a byte, so 3125 bytes a second,
// 320 us each. The rate every backend that paces paces at.
#pragma once

#include <cstdint>

constexpr std::uint32_t kMidiWireBytesPerSecond = 3125;
