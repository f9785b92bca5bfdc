// The kernel's raw MIDI input behind a hardware sequencer port, and the bytes it dropped. A MIDI
// interface's card reaches the sequencer through snd-seq-midi, which opens the card's raw MIDI
// input itself and moves what arrives into sequencer events; when the instrument sends faster
// than that, the raw MIDI buffer overflows and the kernel drops bytes there, which the sequencer
// never reports. The kernel counts each dropped byte as an overrun of the open input, shown in
// /proc/asound/cardC/midiD ("Input S" ... "Overruns"); alsa-lib offers no way to read the
// status of an input another opener (here the kernel) holds.
#pragma once

#include "engine/mididriver/alsa/CAlsaPortList.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class CRawMidiOverruns {
public:
    // The raw MIDI input behind port: snd-seq-midi names the ports of card C's client device *
    // 32 + subdevice. Nothing for a port that is not a hardware port of a card.
    static std::optional<CRawMidiOverruns> Behind(const CAlsaPortList::Port& port,
                                                  const std::string& procRoot = "/proc/asound");

    // Any thread. The count of the input now; nothing when the entry cannot be read or does not
    // show it (the input is not open, the card is gone).
    std::optional<std::uint64_t> Read() const;
    const std::string& Path() const { return path_; }
    int Subdevice() const { return subdevice_; }

    // The "Overruns" of section "Input <subdevice>" of the entry's text.
    static std::optional<std::uint64_t> Parse(const std::string& text, int subdevice);

private:
    CRawMidiOverruns(std::string path, int subdevice) : path_(std::move(path)), subdevice_(subdevice) {}

    std::string path_;
    int subdevice_;
};
