// Turns the raw bytes arriving at an input port into driver events: short messages (channel,
// system common and real-time, also real-time bytes in the middle of a SysEx) and input blocks
// filled with SysEx bytes. A block is given back when it is full, when a SysEx message has ended
// in it, or when the port is reset. Shared by every backend; not thread-safe: the backend
// serialises Feed, AddBlock and Reset.
//
// From the first block queued until the next reset a receive runs: a SysEx byte that finds no
// block then waits, and every byte after it, until the next block is queued, so that a burst
// faster than the engine gives blocks back loses nothing. Only bytes beyond the backlog's room,
// and SysEx bytes that arrive while no receive runs (thru alone), are dropped and counted.
#pragma once

#include "engine/mididriver/MidiHeader.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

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

    // Bytes that may wait for a block: about a third of a second of a USB-speed dump.
    static constexpr std::size_t kDefaultBacklogBytes = std::size_t{1024} * 1024;

    explicit CMidiInputAssembler(Sink& sink, std::size_t backlogBytes = kDefaultBacklogBytes)
        : sink_(sink), backlogLimit_(backlogBytes)
    {
    }

    // Queues a block for SysEx bytes; it is filled after the blocks queued before it. Bytes that
    // were waiting for it are handed on at once (the sink may be called).
    void AddBlock(MidiHeader* header);
    void Feed(const std::uint8_t* bytes, std::size_t count);
    // Gives back every queued block (the one being filled with its bytes so far), drops what was
    // waiting (counted) and forgets any message in progress. The receive has ended.
    void Reset();

    bool HasBlocks() const { return !blocks_.empty(); }
    // Bytes wait for a block: a backend with a ring of its own leaves further input there.
    bool Waiting() const { return backlogHead_ < backlog_.size(); }
    std::size_t WaitingBytes() const { return backlog_.size() - backlogHead_; }
    // Input lost since construction: SysEx bytes that came while no receive ran, bytes the
    // backlog had no room for, and bytes still waiting at a reset.
    std::uint64_t DroppedSysExBytes() const { return dropped_; }
    // SysEx bytes that arrived, into blocks or dropped, since construction, and those waiting
    // for a block (which may hold a few other bytes behind them).
    std::uint64_t SysExBytesSeen() const { return seen_ + WaitingBytes(); }
    // A SysEx has begun and not ended yet, or bytes wait for a block.
    bool InSysEx() const { return inSysEx_ || Waiting(); }

private:
    // Hands on bytes until one needs a block that is not there during a receive; returns how
    // many were taken.
    std::size_t Take(const std::uint8_t* bytes, std::size_t count);
    void Keep(const std::uint8_t* bytes, std::size_t count);
    void HandOnWaiting();
    bool HasRoom();  // a queued block with room, after giving back blocks of no length
    void HandleByte(std::uint8_t byte);
    void WriteSysEx(std::uint8_t byte);
    void GiveBackFilling();  // the front block, when it holds any bytes
    void GiveBackFront();
    void HandleStatus(std::uint8_t status);
    void HandleData(std::uint8_t data);

    Sink& sink_;
    std::deque<MidiHeader*> blocks_;
    bool inSysEx_ = false;
    std::uint8_t status_ = 0;  // status of the short message being gathered (running status)
    std::uint8_t needed_ = 0;  // data bytes that message takes
    std::uint8_t data_[2] = {0, 0};
    std::uint8_t have_ = 0;  // data bytes gathered so far
    std::uint64_t dropped_ = 0;
    std::uint64_t seen_ = 0;

    const std::size_t backlogLimit_;
    bool receiving_ = false;  // a block was queued since the last reset
    std::vector<std::uint8_t> backlog_;
    std::size_t backlogHead_ = 0;  // bytes of backlog_ already handed on
};
