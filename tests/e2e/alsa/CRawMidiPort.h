// The raw MIDI side of a kernel virtual MIDI port (snd-virmidi's hw:C,D): what is written here
// comes out of its sequencer port "VirMIDI C-D", and what is sent to that port is read here,
// byte for byte, as an instrument on a cable would see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct _snd_rawmidi;

class CRawMidiPort {
public:
    using Bytes = std::vector<std::uint8_t>;

    // device: "hw:0,0"; Ok() is false when it cannot be opened.
    explicit CRawMidiPort(const std::string& device);
    ~CRawMidiPort();
    CRawMidiPort(const CRawMidiPort&) = delete;
    CRawMidiPort& operator=(const CRawMidiPort&) = delete;

    bool Ok() const { return in_ && out_; }
    // The bytes read until count have come or timeout has passed.
    Bytes Read(std::size_t count, std::chrono::milliseconds timeout);
    // Writes every byte and waits until the kernel has passed them on.
    bool Write(const Bytes& bytes);

private:
    _snd_rawmidi* in_ = nullptr;
    _snd_rawmidi* out_ = nullptr;
};
