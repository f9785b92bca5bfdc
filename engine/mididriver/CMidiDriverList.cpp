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
#define VARNHOLT_ROUTE(call) \
    if (!handle)             \
        return MMSYSERR_INVALHANDLE; \
    return handle->driver->call

MMRESULT CMidiDriverList::InStart(HMIDIIN handle) { VARNHOLT_ROUTE(InStart(handle)); }
MMRESULT CMidiDriverList::InStop(HMIDIIN handle) { VARNHOLT_ROUTE(InStop(handle)); }
MMRESULT CMidiDriverList::InReset(HMIDIIN handle) { VARNHOLT_ROUTE(InReset(handle)); }
MMRESULT CMidiDriverList::InClose(HMIDIIN handle) { VARNHOLT_ROUTE(InClose(handle)); }
MMRESULT CMidiDriverList::InPrepareHeader(HMIDIIN handle, MidiHeader* header) { VARNHOLT_ROUTE(InPrepareHeader(handle, header)); }
MMRESULT CMidiDriverList::InAddBuffer(HMIDIIN handle, MidiHeader* header) { VARNHOLT_ROUTE(InAddBuffer(handle, header)); }
MMRESULT CMidiDriverList::InUnprepareHeader(HMIDIIN handle, MidiHeader* header) { VARNHOLT_ROUTE(InUnprepareHeader(handle, header)); }
MMRESULT CMidiDriverList::OutReset(HMIDIOUT handle) { VARNHOLT_ROUTE(OutReset(handle)); }
MMRESULT CMidiDriverList::OutClose(HMIDIOUT handle) { VARNHOLT_ROUTE(OutClose(handle)); }
MMRESULT CMidiDriverList::OutPrepareHeader(HMIDIOUT handle, MidiHeader* header) { VARNHOLT_ROUTE(OutPrepareHeader(handle, header)); }
MMRESULT CMidiDriverList::OutLongMsg(HMIDIOUT handle, MidiHeader* header) { VARNHOLT_ROUTE(OutLongMsg(handle, header)); }
MMRESULT CMidiDriverList::OutUnprepareHeader(HMIDIOUT handle, MidiHeader* header) { VARNHOLT_ROUTE(OutUnprepareHeader(handle, header)); }
MMRESULT CMidiDriverList::OutShortMsg(HMIDIOUT handle, std::uint32_t packed) { VARNHOLT_ROUTE(OutShortMsg(handle, packed)); }

std::uint64_t CMidiDriverList::InLostCount(HMIDIIN handle)
{
    return handle ? handle->driver->InLostCount(handle) : 0;
}

#undef VARNHOLT_ROUTE
