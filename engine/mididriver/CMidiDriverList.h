// The driver the engine uses: the port lists of every backend put one after another, in the
// order they were added, so that a device id is a position in the whole list. A handle names
// the backend that made it, and the operations on it go there.
#pragma once

#include "engine/mididriver/CMidiDriver.h"

#include <memory>
#include <vector>

class CMidiDriverList final : public CMidiDriver {
public:
    void Add(std::unique_ptr<CMidiDriver> backend);

protected:
    CMidiDriver* OwnerOf(const MidiPort* handle) override;
    unsigned CountInputs() override;
    unsigned CountOutputs() override;
    MMRESULT NameOfInput(unsigned deviceId, std::string& name) override;
    MMRESULT NameOfOutput(unsigned deviceId, std::string& name) override;
    MMRESULT OpenInput(unsigned deviceId, MidiCallback callback, MidiPort*& port) override;
    MMRESULT OpenOutput(unsigned deviceId, MidiCallback callback, MidiPort*& port) override;
    bool CableRateDefault(unsigned deviceId, bool& paced) override;
    void AddListNotes(std::vector<std::string>& notes) override;

private:
    // The backend holding a device id and the id within it; null when past the end.
    CMidiDriver* FindInput(unsigned& deviceId);
    CMidiDriver* FindOutput(unsigned& deviceId);

    std::vector<std::unique_ptr<CMidiDriver>> backends_;
};
