#include "engine/mididriver/CMidiDriverList.h"

void CMidiDriverList::Add(std::unique_ptr<CMidiDriver> backend)
{
    backends_.push_back(std::move(backend));
}

unsigned CMidiDriverList::InGetNumDevs()
{
    unsigned count = 0;
    for (auto& backend : backends_)
        count += backend->InGetNumDevs();
    return count;
}

unsigned CMidiDriverList::OutGetNumDevs()
{
    unsigned count = 0;
    for (auto& backend : backends_)
        count += backend->OutGetNumDevs();
    return count;
}

CMidiDriver* CMidiDriverList::FindInput(unsigned& deviceId)
{
    for (auto& backend : backends_) {
        const unsigned count = backend->InGetNumDevs();
        if (deviceId < count)
            return backend.get();
        deviceId -= count;
    }
    return nullptr;
}

CMidiDriver* CMidiDriverList::FindOutput(unsigned& deviceId)
{
    for (auto& backend : backends_) {
        const unsigned count = backend->OutGetNumDevs();
        if (deviceId < count)
            return backend.get();
        deviceId -= count;
    }
    return nullptr;
}

MMRESULT CMidiDriverList::InGetDevName(unsigned deviceId, std::string& name)
{
    CMidiDriver* backend = FindInput(deviceId);
    return backend ? backend->InGetDevName(deviceId, name) : MMSYSERR_BADDEVICEID;
}

MMRESULT CMidiDriverList::OutGetDevName(unsigned deviceId, std::string& name)
{
    CMidiDriver* backend = FindOutput(deviceId);
    return backend ? backend->OutGetDevName(deviceId, name) : MMSYSERR_BADDEVICEID;
}

MMRESULT CMidiDriverList::InOpen(HMIDIIN* handle, unsigned deviceId, MidiCallback callback)
{
    CMidiDriver* backend = FindInput(deviceId);
    return backend ? backend->InOpen(handle, deviceId, callback) : MMSYSERR_BADDEVICEID;
}

MMRESULT CMidiDriverList::OutOpen(HMIDIOUT* handle, unsigned deviceId, MidiCallback callback)
{
    CMidiDriver* backend = FindOutput(deviceId);
    return backend ? backend->OutOpen(handle, deviceId, callback) : MMSYSERR_BADDEVICEID;
}

// A handle names the backend that made it.

MMRESULT CMidiDriverList::InStart(HMIDIIN handle)
{
    return handle ? handle->driver->InStart(handle) : MMSYSERR_INVALHANDLE;
}

MMRESULT CMidiDriverList::InStop(HMIDIIN handle)
{
    return handle ? handle->driver->InStop(handle) : MMSYSERR_INVALHANDLE;
}

MMRESULT CMidiDriverList::InReset(HMIDIIN handle)
{
    return handle ? handle->driver->InReset(handle) : MMSYSERR_INVALHANDLE;
}

MMRESULT CMidiDriverList::InClose(HMIDIIN handle)
{
    return handle ? handle->driver->InClose(handle) : MMSYSERR_INVALHANDLE;
}

MMRESULT CMidiDriverList::InPrepareHeader(HMIDIIN handle, MidiHeader* header)
{
    return handle ? handle->driver->InPrepareHeader(handle, header) : MMSYSERR_INVALHANDLE;
}

MMRESULT CMidiDriverList::InAddBuffer(HMIDIIN handle, MidiHeader* header)
{
    return handle ? handle->driver->InAddBuffer(handle, header) : MMSYSERR_INVALHANDLE;
}

MMRESULT CMidiDriverList::InUnprepareHeader(HMIDIIN handle, MidiHeader* header)
{
    return handle ? handle->driver->InUnprepareHeader(handle, header) : MMSYSERR_INVALHANDLE;
}

MMRESULT CMidiDriverList::OutReset(HMIDIOUT handle)
{
    return handle ? handle->driver->OutReset(handle) : MMSYSERR_INVALHANDLE;
}

MMRESULT CMidiDriverList::OutClose(HMIDIOUT handle)
{
    return handle ? handle->driver->OutClose(handle) : MMSYSERR_INVALHANDLE;
}

MMRESULT CMidiDriverList::OutPrepareHeader(HMIDIOUT handle, MidiHeader* header)
{
    return handle ? handle->driver->OutPrepareHeader(handle, header) : MMSYSERR_INVALHANDLE;
}

MMRESULT CMidiDriverList::OutLongMsg(HMIDIOUT handle, MidiHeader* header)
{
    return handle ? handle->driver->OutLongMsg(handle, header) : MMSYSERR_INVALHANDLE;
}

MMRESULT CMidiDriverList::OutUnprepareHeader(HMIDIOUT handle, MidiHeader* header)
{
    return handle ? handle->driver->OutUnprepareHeader(handle, header) : MMSYSERR_INVALHANDLE;
}

MMRESULT CMidiDriverList::OutShortMsg(HMIDIOUT handle, std::uint32_t packed)
{
    return handle ? handle->driver->OutShortMsg(handle, packed) : MMSYSERR_INVALHANDLE;
}

std::uint64_t CMidiDriverList::InLostCount(HMIDIIN handle)
{
    return handle ? handle->driver->InLostCount(handle) : 0;
}

bool CMidiDriverList::InSysExProgress(HMIDIIN handle, std::uint64_t& bytesSeen, bool& inMessage)
{
    return handle && handle->driver->InSysExProgress(handle, bytesSeen, inMessage);
}

