// The program's MIDI driver: on Linux ALSA's ports, then JACK's; on Windows WinMM's; then the
// virtual instrument's.
#pragma once

#include "engine/mididriver/CMidiDriverList.h"

#include <memory>

class CVirtualBackend;

struct MidiDrivers {
    std::unique_ptr<CMidiDriverList> list;
    CVirtualBackend* virtualDriver = nullptr;  // owned by list
};

// Backends that are not available (no sequencer device, no JACK server, no WinMM device)
// contribute no ports.
MidiDrivers CreateMidiDrivers();
