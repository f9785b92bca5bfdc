// The MIDI devices WinMM lists, by device id (0-based, as WinMM numbers them).
#pragma once

#include <optional>
#include <string>

namespace winmmdevices {

unsigned InputCount();
unsigned OutputCount();
// The device's name from its capabilities (midiInGetDevCaps, midiOutGetDevCaps), UTF-16 made
// UTF-8; nothing when WinMM gives none (an id past the list, a device that has just gone).
std::optional<std::string> InputName(unsigned deviceId);
std::optional<std::string> OutputName(unsigned deviceId);

}  // namespace winmmdevices
