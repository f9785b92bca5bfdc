// Turns the raw bytes of output blocks into sequencer events for one port of ours: SysEx in
// pieces of at most 256 bytes unless told otherwise (SND_SEQ_EVENT_SYSEX, built here), short messages through a
// snd_midi_event encoder, real-time bytes as events of their own, running status expanded. Bytes
// that no event type stands for (F4, F5, F9, FD, a stray F7) go out as they are, in a SysEx-type
// event, so that no byte is dropped. Every event is direct and goes to the port's subscribers.
// Not thread-safe; one per output port.
#pragma once

#include "engine/mididriver/CMidiOutputSplitter.h"
#include "engine/mididriver/alsa/CAlsaEventBlock.h"

#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>

class CAlsaEventBuilder {
public:
    // The SysEx piece unless told otherwise: a paced send places each piece at its time on the
    // wire, and 256 bytes are 82 ms there.
    static constexpr std::size_t kSysExPiece = 256;

    // sourcePort: our port the events are sent from.
    explicit CAlsaEventBuilder(int sourcePort);
    ~CAlsaEventBuilder();
    CAlsaEventBuilder(const CAlsaEventBuilder&) = delete;
    CAlsaEventBuilder& operator=(const CAlsaEventBuilder&) = delete;

    // False when the encoder could not be had (no memory).
    bool IsValid() const { return encoder_ != nullptr; }

    // Appends the events of a piece of the output byte stream. A short message cut by the end of
    // the piece is finished by the next call.
    void AddBytes(const std::uint8_t* bytes, std::size_t count, CAlsaEventBlock& out);
    // Appends the event of one whole message (a status byte and its data bytes); it does not
    // disturb a message that AddBytes has begun.
    void AddMessage(const std::uint8_t* bytes, std::size_t count, CAlsaEventBlock& out);
    // The longest SysEx piece of the events appended from now on.
    void SetSysExPiece(std::size_t bytes) { splitter_.SetMaxSysExPiece(bytes); }
    // Forgets a message in progress.
    void Reset();

    // Data bytes that belonged to no message and were left out.
    std::uint64_t StrayBytes() const { return splitter_.StrayBytes(); }

private:
    void Address(snd_seq_event_t& event) const;
    void AddRaw(const std::uint8_t* bytes, std::size_t count, CAlsaEventBlock& out);

    const int sourcePort_;
    snd_midi_event_t* encoder_ = nullptr;
    CMidiOutputSplitter splitter_;
};
