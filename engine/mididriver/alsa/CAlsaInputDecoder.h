// Turns the sequencer events arriving at an input port of ours back into MIDI bytes: a SysEx
// event's bytes as they are (the kernel cuts a long SysEx from hardware into 256-byte events),
// the other MIDI events through a snd_midi_event decoder, each message with its status byte.
// Events that stand for no MIDI bytes (announcements, subscriptions) give none.
// Not thread-safe; one per input port.
#pragma once

#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class CAlsaInputDecoder {
public:
    CAlsaInputDecoder();
    ~CAlsaInputDecoder();
    CAlsaInputDecoder(const CAlsaInputDecoder&) = delete;
    CAlsaInputDecoder& operator=(const CAlsaInputDecoder&) = delete;

    bool IsValid() const { return decoder_ != nullptr; }
    // Appends the event's bytes to bytes; returns how many were appended.
    std::size_t Decode(const snd_seq_event_t& event, std::vector<std::uint8_t>& bytes);

private:
    snd_midi_event_t* decoder_ = nullptr;
};
