/*
 * Looks a named port up afresh in Open and holds the handle until Close, which only gives it back:
 * closing the device is left to the caller.
 */
#include "engine/CPortSlot.h"

#include "engine/mididriver/MidiPortNames.h"

#include <optional>

bool CPortSlot::Open(const std::function<std::vector<std::string>()>& names,
                     const std::function<HMIDIIN(unsigned)>& open)
{
    if (handle_)
        return true;
    // Cleared on each attempt, so that OpenFailure does not blame a missing name when it was
    // open(device_) that failed.
    missing_ = false;
    if (!name_.empty()) {
        const std::optional<unsigned> id = FindPortByName(names(), name_, device_);
        missing_ = !id;
        if (!id)
            return false;
        device_ = *id;
    }
    handle_ = open(device_);
    return handle_ != nullptr;
}

HMIDIIN CPortSlot::Close()
{
    HMIDIIN handle = handle_;
    handle_ = nullptr;
    return handle;
}

std::string CPortSlot::OpenFailure(const char* otherwise, CMidiDriver& driver) const
{
    if (!missing_)
        return otherwise;
    std::string text = "The MIDI " + std::string(direction_) + " '" + name_ + "' is not available.";
    for (const std::string& note : driver.ListNotes())
        text += "\n" + note;
    return text;
}
