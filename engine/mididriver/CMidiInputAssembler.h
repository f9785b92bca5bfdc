// Turns the raw bytes arriving at an input port into driver events: short messages (channel,
// system common and real-time, also real-time bytes in the middle of a SysEx) and input blocks
// filled with SysEx bytes. A block is given back when it is full, when a SysEx message has ended
// in it, or when the port is reset. Shared by every backend; not thread-safe: the backend
// serialises Feed, AddBlock and Reset.
#pragma once

#include "engine/mididriver/MidiHeader.h"

#include <cstddef>
#include <cstdint>
#include <deque>

class CMidiInputAssembler {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        // packed = status + data1 * 256 + data2 * 65536
        virtual void OnShortMessage(std::uint32_t packed) = 0;
        // The block is given back: dwBytesRecorded is set, MHDR_DONE set, MHDR_INQUEUE cleared.
        virtual void OnBlockDone(MidiHeader* header) = 0;
    };

    explicit CMidiInputAssembler(Sink& sink) : sink_(sink) {}

    // Queues a block for SysEx bytes; it is filled after the blocks queued before it.
    void AddBlock(MidiHeader* header);
    void Feed(const std::uint8_t* bytes, std::size_t count);
    void Feed(std::uint8_t byte);
    // Gives back every queued block (the one being filled with its bytes so far) and forgets
    // any message in progress.
    void Reset();

    bool HasBlocks() const { return !blocks_.empty(); }
    // SysEx bytes that arrived while no block was queued, since construction.
    std::uint64_t DroppedSysExBytes() const { return dropped_; }
    // SysEx bytes that arrived, into blocks or dropped, since construction.
    std::uint64_t SysExBytesSeen() const { return seen_; }
    // A SysEx has begun and not ended yet.
    bool InSysEx() const { return inSysEx_; }

private:
    void WriteSysEx(std::uint8_t byte);
    void GiveBackFilling();  // the front block, when it holds any bytes
    void GiveBackFront();
    void HandleStatus(std::uint8_t status);
    void HandleData(std::uint8_t data);

    Sink& sink_;
    std::deque<MidiHeader*> blocks_;
    bool inSysEx_ = false;
    std::uint8_t status_ = 0;       // status of the short message being gathered (running status)
    std::uint8_t needed_ = 0;       // data bytes that message takes
    std::uint8_t data_[2] = {0, 0};
    std::uint8_t have_ = 0;         // data bytes gathered so far
    std::uint64_t dropped_ = 0;
    std::uint64_t seen_ = 0;
};
