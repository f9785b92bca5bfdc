// Cuts the raw bytes of output blocks into normalised MIDI events, for backends whose events must
// hold whole messages (JACK, the ALSA sequencer): a short message whole and with its status (no
// running status), a real-time byte on its own, and SysEx in pieces of at most a given size that
// never cross an F7 (the first begins with F0, the last ends with F7). A block may end in the
// middle of a short message: its bytes are kept for the next block. A SysEx piece is cut at the
// end of every block, so that a block is done as soon as its own bytes have gone out.
// Not thread-safe; one per output port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CMidiOutputSplitter {
public:
    enum class EventKind { Short, RealTime, SysEx };
    // Called once per event; bytes are valid for the call only.
    using Emit = std::function<void(const std::uint8_t* bytes, std::size_t count, EventKind kind)>;

    explicit CMidiOutputSplitter(std::size_t maxSysExPiece);

    void Feed(const std::uint8_t* bytes, std::size_t count, const Emit& emit);
    // The longest SysEx piece from the next byte on (at least 1).
    void SetMaxSysExPiece(std::size_t maxSysExPiece);
    void Reset();

    // Data bytes that belonged to no message (no status before them), since construction.
    std::uint64_t StrayBytes() const { return stray_; }
    bool InSysEx() const { return inSysEx_; }

private:
    void AddToPiece(std::uint8_t byte, const Emit& emit);
    void AddRunToPiece(const std::uint8_t* run, std::size_t count, const Emit& emit);
    void FlushPiece(const Emit& emit);

    std::size_t maxPiece_;
    std::vector<std::uint8_t> piece_;
    bool inSysEx_ = false;
    std::uint8_t message_[3] = {0, 0, 0};
    std::uint8_t needed_ = 0;  // data bytes of the message in message_[0]
    std::uint8_t have_ = 0;
    std::uint64_t stray_ = 0;
};
