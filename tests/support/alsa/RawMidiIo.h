// Reading and writing a kernel raw MIDI device the way the ALSA tests' instruments do: the far
// end of a cable (snd-virmidi's hw:C,D, the USB gadget's hw:fmidi,0).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

struct _snd_rawmidi;

namespace rawmidiio {

// The bytes read from a non-blocking input until count have come or timeout has passed.
std::vector<std::uint8_t> Read(_snd_rawmidi* in, std::size_t count, std::chrono::milliseconds timeout);
// Writes every byte, in pieces of piece bytes with pause after each, and waits until the kernel
// has passed them on. False on a failure.
bool Write(_snd_rawmidi* out, const std::vector<std::uint8_t>& bytes, std::size_t piece = SIZE_MAX,
           std::chrono::microseconds pause = std::chrono::microseconds(0));

}  // namespace rawmidiio
