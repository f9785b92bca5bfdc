// The kernel's raw MIDI device behind a hardware sequencer port, and what its status tells. A
// MIDI interface's card reaches the sequencer through snd-seq-midi, which opens the card's raw
// MIDI input and output itself and turns bytes into events and back. Two losses happen there
// that the sequencer never reports: an instrument that sends faster than the input is read
// overflows the raw MIDI input buffer, and the kernel drops the bytes, counting each as an
// overrun; an event that finds too little room in the output buffer is dropped ("seq_midi: MIDI
// output buffer overrun"). /proc/asound/cardC/midiD shows, for each open input, "Overruns", and
// for each open output, "Buffer size" and "Avail" (its free room, in bytes); alsa-lib offers no way to read the
// status of a device another opener (here the kernel) holds.
#pragma once

#include "engine/mididriver/alsa/CAlsaPortList.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class CRawMidiStatus {
public:
    // The raw MIDI device behind port: snd-seq-midi numbers the ports of card C's client
    // device * 32 + subdevice. Nothing for a port that is not a hardware port of a card.
    static std::optional<CRawMidiStatus> Behind(const CAlsaPortList::Port& port,
                                                const std::string& procRoot = "/proc/asound");

    // Any thread. The input's overrun count (bytes dropped) and the output's free room now;
    // nothing when the entry cannot be read or does not show it (not open, the card is gone).
    std::optional<std::uint64_t> InputOverruns() const;
    std::optional<std::uint64_t> OutputRoom() const;
    // The output buffer's size; nothing while the output is not open.
    std::optional<std::uint64_t> OutputBufferSize() const;
    const std::string& Path() const { return path_; }
    int Subdevice() const { return subdevice_; }

    // The figure field of section "<direction> <subdevice>" of the entry's text.
    static std::optional<std::uint64_t> Parse(const std::string& text, const std::string& direction, int subdevice,
                                              const std::string& field);

private:
    CRawMidiStatus(std::string path, int subdevice) : path_(std::move(path)), subdevice_(subdevice) {}
    std::optional<std::uint64_t> Read(const std::string& direction, const std::string& field) const;

    std::string path_;
    int subdevice_;
};
