/*
 * Holds back thru messages by following the send's bytes at two points, as handed to the driver
 * (queued_) and as completed (wireOpen_).
 */
#include "engine/CThruHold.h"

#include "engine/mididriver/MidiBytes.h"

#include <algorithm>

bool CThruHold::Hold(std::uint32_t message)
{
    if (!(wireOpen_ || inFlightInSysEx_) || midibytes::IsRealTime(static_cast<std::uint8_t>(message)))
        return false;
    held_.push_back(message);
    return true;
}

void CThruHold::NoteChunkSent(const std::uint8_t* bytes, std::uint32_t length)
{
    // Asked before Feed moves the tracker past this chunk. A chunk with a whole SysEx, F0 to F7,
    // leaves the tracker closed, yet thru must wait while it is in flight.
    inFlightInSysEx_ = queued_.IsOpen() || std::find(bytes, bytes + length, midibytes::kSysExStart) != bytes + length;
    queued_.Feed(bytes, length);
}

bool CThruHold::NoteChunkDone()
{
    wireOpen_ = queued_.IsOpen();
    inFlightInSysEx_ = false;
    return !wireOpen_;
}

bool CThruHold::SysExOpen() const
{
    return wireOpen_ || inFlightInSysEx_ || queued_.IsOpen();
}

void CThruHold::Reset()
{
    queued_.Reset();
    wireOpen_ = inFlightInSysEx_ = false;
}

std::optional<std::uint32_t> CThruHold::TakeNext()
{
    if (held_.empty())
        return std::nullopt;
    const std::uint32_t message = held_.front();
    held_.pop_front();
    return message;
}
