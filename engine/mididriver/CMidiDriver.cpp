#include "engine/mididriver/CMidiDriver.h"

MMRESULT CMidiDriver::PrepareHeader(MidiHeader* header)
{
    if (!header || !header->lpData)
        return MMSYSERR_INVALPARAM;
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT CMidiDriver::UnprepareHeader(MidiHeader* header)
{
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (header->dwFlags & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

std::uint64_t CMidiDriver::InLostCount(HMIDIIN) { return 0; }

bool CMidiDriver::InSysExProgress(HMIDIIN, std::uint64_t&, bool&) { return false; }

MMRESULT CMidiDriver::InPrepareHeader(HMIDIIN, MidiHeader* header) { return PrepareHeader(header); }
MMRESULT CMidiDriver::InUnprepareHeader(HMIDIIN, MidiHeader* header) { return UnprepareHeader(header); }
MMRESULT CMidiDriver::OutPrepareHeader(HMIDIOUT, MidiHeader* header) { return PrepareHeader(header); }
MMRESULT CMidiDriver::OutUnprepareHeader(HMIDIOUT, MidiHeader* header) { return UnprepareHeader(header); }
