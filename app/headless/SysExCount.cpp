/*
 * Scans the bytes once with a flag for an open message: a start sets it, an end counts if it was
 * set, and another status byte that is not real-time drops it.
 */
#include "app/headless/SysExCount.h"

#include "engine/mididriver/MidiBytes.h"

std::size_t CountCompleteSysEx(const std::vector<std::uint8_t>& bytes)
{
    std::size_t complete = 0;
    bool open = false;
    for (const std::uint8_t byte : bytes) {
        if (byte == midibytes::kSysExStart) {
            open = true;
        } else if (byte == midibytes::kSysExEnd) {
            complete += open;
            open = false;
        } else if (midibytes::IsStatus(byte) && !midibytes::IsRealTime(byte)) {
            open = false;
        }
    }
    return complete;
}
