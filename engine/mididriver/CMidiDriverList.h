// The driver the engine uses: the port lists of every backend put one after another, in the
// order they were added, so that a device id is a position in the whole list.
#pragma once

#include "engine/mididriver/CMidiDriver.h"

#include <memory>
#include <vector>

class CMidiDriverList final : public CMidiDriver {
public:
    void Add(std::unique_ptr<CMidiDriver> backend);

    unsigned InGetNumDevs() override;
    unsigned OutGetNumDevs() override;
    MMRESULT InGetDevName(unsigned deviceId, std::string& name) override;
    MMRESULT OutGetDevName(unsigned deviceId, std::string& name) override;

    MMRESULT InOpen(HMIDIIN* handle, unsigned deviceId, MidiCallback callback) override;
    MMRESULT InStart(HMIDIIN handle) override;
    MMRESULT InStop(HMIDIIN handle) override;
    MMRESULT InReset(HMIDIIN handle) override;
    MMRESULT InClose(HMIDIIN handle) override;
    MMRESULT InPrepareHeader(HMIDIIN handle, MidiHeader* header) override;
    MMRESULT InAddBuffer(HMIDIIN handle, MidiHeader* header) override;
    MMRESULT InUnprepareHeader(HMIDIIN handle, MidiHeader* header) override;

    MMRESULT OutOpen(HMIDIOUT* handle, unsigned deviceId, MidiCallback callback) override;
    MMRESULT OutReset(HMIDIOUT handle) override;
    MMRESULT OutClose(HMIDIOUT handle) override;
    MMRESULT OutPrepareHeader(HMIDIOUT handle, MidiHeader* header) override;
    MMRESULT OutLongMsg(HMIDIOUT handle, MidiHeader* header) override;
    MMRESULT OutUnprepareHeader(HMIDIOUT handle, MidiHeader* header) override;
    MMRESULT OutShortMsg(HMIDIOUT handle, std::uint32_t packed) override;
    std::uint64_t InLostCount(HMIDIIN handle) override;
    bool InSysExProgress(HMIDIIN handle, std::uint64_t& bytesSeen, bool& inMessage) override;

private:
    // The backend holding a device id and the id within it; null when past the end.
    CMidiDriver* FindInput(unsigned& deviceId);
    CMidiDriver* FindOutput(unsigned& deviceId);

    std::vector<std::unique_ptr<CMidiDriver>> backends_;
};
