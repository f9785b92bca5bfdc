// Paces output to a hardware MIDI port at the wire rate (kMidiWireBytesPerSecond). The kernel's driver of such a port
// holds only 4 KiB and drops an event that does not fit, so an event is handed on no earlier than
// the moment its first byte can go out on the wire, and a block is done when its last byte has.
// Not thread-safe; the owner serialises it.
#pragma once

#include <chrono>
#include <cstdint>

class CAlsaWirePacer {
public:
    using Clock = std::chrono::steady_clock;
    // The wire time of bytes.
    static std::chrono::nanoseconds TimeFor(std::uint64_t bytes);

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

private:
    Clock::time_point start_{};
    Clock::time_point free_{};
};
