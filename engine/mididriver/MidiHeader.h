// The header of a MIDI block: a data area that the engine owns and lends to a driver.
#pragma once

#include <cstdint>

enum MidiHeaderFlags : std::uint32_t {
    MHDR_DONE = 0x1,      // the driver has given the block back
    MHDR_PREPARED = 0x2,  // prepared for a port
    MHDR_INQUEUE = 0x4,   // the driver holds the block
};

struct MidiHeader {
    std::uint8_t* lpData = nullptr;     // the data area, owned by whoever allocated the block
    std::uint32_t dwBufferLength = 0;   // usable length of the data area, bytes
    std::uint32_t dwBytesRecorded = 0;  // input: valid bytes when the block is given back
    std::uintptr_t dwUser = 0;
    std::uint32_t dwFlags = 0;  // MidiHeaderFlags
};

// MM_MIM_LONGDATA and MM_MOM_DONE carry the block in lParam; these two are the only way it is
// put there and taken out, so the block keeps its type at both ends of the message.
inline std::intptr_t HeaderParam(MidiHeader* header)
{
    return reinterpret_cast<std::intptr_t>(header);
}
inline MidiHeader* HeaderFromParam(std::intptr_t lParam)
{
    return reinterpret_cast<MidiHeader*>(lParam);  // NOLINT(performance-no-int-to-ptr): made by HeaderParam
}
