// Paces output by the clock at a byte rate: the MIDI wire's (kMidiWireBytesPerSecond) unless
// told another. A block starts when the wire has carried what was handed on before it, and the
// byte at an offset in the block goes out that many bytes' time after the start. The ALSA
// backend paces a hardware port with it: the kernel's driver of such a port holds only 4 KiB and
// drops an event that does not fit, so an event is handed on no earlier than the moment its
// first byte can go out on the wire, and a block is done when its last byte has. The virtual
// backend completes its paced blocks by it. JACK paces by frames in its process callback
// instead (CJackOutputPort), with no clock to read there.
// Not thread-safe; the owner serialises it.
#pragma once

#include "engine/mididriver/MidiWire.h"

#include <chrono>
#include <cstdint>

class CWirePacer {
public:
    using Clock = std::chrono::steady_clock;
    // The time bytes take at bytesPerSecond (above 0), to the nearest nanosecond: at the wire's
    // rate 320 us a byte, exactly.
    static std::chrono::nanoseconds TimeFor(std::uint64_t bytes, double bytesPerSecond = kMidiWireBytesPerSecond);

    explicit CWirePacer(double bytesPerSecond = kMidiWireBytesPerSecond) : rate_(bytesPerSecond) {}
    // The rate (above 0) of DueAt from now on, the current block's included.
    void SetRate(double bytesPerSecond) { rate_ = bytesPerSecond; }

    // Starts a block at now, or when the wire has carried what was handed on before; returns
    // that start.
    Clock::time_point StartBlock(Clock::time_point now);
    // When the byte at offset (0-based, in wire bytes from the start of the current block) goes
    // out; DueAt(block length) is when the block is done.
    Clock::time_point DueAt(std::uint64_t offset) const;
    // The current block's bytes up to endOffset have been handed on.
    void Commit(std::uint64_t endOffset);
    // Bytes handed on at now outside the blocks (a short message): they take wire time, so the
    // rest of the current block goes out that much later.
    void AddImmediate(Clock::time_point now, std::uint64_t bytes);
    // When the wire will have carried everything handed on so far.
    Clock::time_point FreeAt() const { return free_; }
    // Nothing handed on is still on the wire: the next block starts when it is started.
    void Reset() { start_ = free_ = Clock::time_point{}; }

private:
    double rate_;
    Clock::time_point start_{};
    Clock::time_point free_{};
};
