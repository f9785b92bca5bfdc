// The system's MMRESULT as a WinMmResult. For the files that include mmsystem.h only.
#pragma once

#include "engine/mididriver/winmm/WinMmResult.h"

#include <windows.h>

#include <mmsystem.h>

inline WinMmResult WinMmResultOf(MMRESULT result)
{
    switch (result) {
    case MMSYSERR_NOERROR:
        return WinMmResult::Ok;
    case MMSYSERR_BADDEVICEID:
        return WinMmResult::BadDevice;
    case MMSYSERR_ALLOCATED:
        return WinMmResult::Allocated;
    // The handle was good when it was opened: a device that is gone answers one of these.
    case MMSYSERR_NODRIVER:
    case MMSYSERR_INVALHANDLE:
        return WinMmResult::Gone;
    case MMSYSERR_NOMEM:
        return WinMmResult::NoMemory;
    default:
        return WinMmResult::Failed;
    }
}
