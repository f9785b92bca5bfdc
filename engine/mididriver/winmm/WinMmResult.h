// What a WinMM call came to, in the backend's own words: the files that call WinMM include
// mmsystem.h, whose names (MMRESULT, MMSYSERR_*, HMIDIIN, ...) the driver interface declares
// itself, so they hand on this in place of the system's code.
#pragma once

enum class WinMmResult {
    Ok,
    BadDevice,  // no device of that id (MMSYSERR_BADDEVICEID)
    Allocated,  // the device is open already, in this program or another (MMSYSERR_ALLOCATED)
    Gone,       // the device is no longer there (MMSYSERR_NODRIVER, MMSYSERR_INVALHANDLE)
    NoMemory,   // MMSYSERR_NOMEM
    Failed,     // any other failure
};
