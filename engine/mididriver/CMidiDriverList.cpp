/*
 * Joins the backends' device lists by walking backends_ in the order of Add. An id is turned into
 * a backend and that backend's own id, and the call is then passed to the backend's public
 * operation. The counts are asked for anew on each call, so an id keeps its meaning only while the
 * lists before it keep their lengths.
 */
#include "engine/mididriver/CMidiDriverList.h"

void CMidiDriverList::Add(std::unique_ptr<CMidiDriver> backend)
{
    backends_.push_back(std::move(backend));
}

void CMidiDriverList::AddListNotes(std::vector<std::string>& notes)
{
    for (auto& backend : backends_)
        for (std::string& note : backend->ListNotes())
            notes.push_back(std::move(note));
}

CMidiDriver* CMidiDriverList::OwnerOf(const MidiPort* handle)
{
    // OwnerOf is protected, so another driver's can only be asked through the base class's static
    // OwnerIn.
    for (auto& backend : backends_)
        if (CMidiDriver* owner = OwnerIn(*backend, handle))
            return owner;
    return nullptr;
}

unsigned CMidiDriverList::CountInputs()
{
    unsigned count = 0;
    for (auto& backend : backends_)
        count += backend->InGetNumDevs();
    return count;
}

unsigned CMidiDriverList::CountOutputs()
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
        // Subtracted only when deviceId >= count, so it can't wrap. With counts 2 and 3, id 4
        // becomes 2 and is the second backend's device 2; id 5 becomes 3, then 0, and null is
        // returned.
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

MMRESULT CMidiDriverList::NameOfInput(unsigned deviceId, std::string& name)
{
    CMidiDriver* backend = FindInput(deviceId);
    return backend ? backend->InGetDevName(deviceId, name) : MMSYSERR_BADDEVICEID;
}

MMRESULT CMidiDriverList::NameOfOutput(unsigned deviceId, std::string& name)
{
    CMidiDriver* backend = FindOutput(deviceId);
    return backend ? backend->OutGetDevName(deviceId, name) : MMSYSERR_BADDEVICEID;
}

bool CMidiDriverList::CableRateDefault(unsigned deviceId, bool& paced)
{
    CMidiDriver* backend = FindOutput(deviceId);
    return backend && backend->OutCableRateDefault(deviceId, paced);
}

MMRESULT CMidiDriverList::OpenInput(unsigned deviceId, MidiCallback callback, MidiPort*& port)
{
    CMidiDriver* backend = FindInput(deviceId);
    // FindInput has already made deviceId the backend's own id. The caller receives the backend's
    // port itself, with no wrapper around it.
    return backend ? backend->InOpen(&port, deviceId, callback) : MMSYSERR_BADDEVICEID;
}

MMRESULT CMidiDriverList::OpenOutput(unsigned deviceId, MidiCallback callback, MidiPort*& port)
{
    CMidiDriver* backend = FindOutput(deviceId);
    return backend ? backend->OutOpen(&port, deviceId, callback) : MMSYSERR_BADDEVICEID;
}
