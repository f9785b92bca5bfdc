// MIDI thru during a send: while a SysEx that the send began has not ended on the wire, the
// channel and system common messages thru forwards wait here, so that they do not cut the SysEx
// short. The wire has the bytes of a chunk only when the chunk completes. Real-time messages
// never wait.
//
// Threading: called by the engine with its lock held, from the UI thread or the sender thread.
#pragma once

#include "engine/mididriver/CSysExTracker.h"

#include <cstdint>
#include <deque>
#include <optional>

class CThruHold {
public:
    // A message thru forwards (status + data1 * 256 + data2 * 65536): true when it waits here,
    // false when it may go now.
    bool Hold(std::uint32_t message);
    // A chunk of the send handed to the driver.
    void NoteChunkSent(const std::uint8_t* bytes, std::uint32_t length);
    // The chunk in flight has completed. True when no SysEx is open on the wire any more: what
    // waits may go.
    bool NoteChunkDone();
    // Whether a SysEx is open, on the wire, in the chunk in flight or in the chunks handed over.
    bool SysExOpen() const;
    // The port closed or the send ended: no SysEx is open any more. What waits stays.
    void Reset();
    // The next message that waited, in the order they came; nothing when none waits.
    std::optional<std::uint32_t> TakeNext();
    // Thru is off: what waited is not sent any more.
    void Clear() { held_.clear(); }

private:
    CSysExTracker queued_;          // after the last chunk handed to the driver
    bool wireOpen_ = false;         // after the last chunk completed
    bool inFlightInSysEx_ = false;  // the chunk in flight begins inside a SysEx or starts one
    std::deque<std::uint32_t> held_;
};
