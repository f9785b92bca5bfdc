// One direction's port of the engine: the device the user chose, by its id and by its name, and
// the handle while it is open. The engine has two, the input and the output, opened in the one
// shape below.
//
// Threading: called by the engine with its lock held, from the UI thread or the sender thread.
#pragma once

#include "engine/mididriver/CMidiDriver.h"

#include <functional>
#include <string>
#include <vector>

class CPortSlot {
public:
    // direction: "input" or "output", as the messages name it; device: the id chosen first.
    CPortSlot(const char* direction, unsigned device) : direction_(direction), device_(device) {}

    // Opens the port unless it is open already. A named port is looked up in names(), the
    // driver's list as it is now, and the device id follows it; a name that is not in the list
    // does not open (OpenFailure says so). open(device) gives the handle, or null when the port
    // did not open. True when the port is open.
    bool Open(const std::function<std::vector<std::string>()>& names, const std::function<HMIDIIN(unsigned)>& open);
    // Forgets the handle and gives it back; null when the port was not open.
    HMIDIIN Close();

    bool IsOpen() const { return handle_ != nullptr; }
    // Null while the port is closed.
    HMIDIIN Handle() const { return handle_; }
    unsigned Device() const { return device_; }
    void SetDevice(unsigned device) { device_ = device; }
    // Empty: the device id alone.
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    // What a failed open shows: that the named port is not there, with the driver's notes on
    // its lists (a server that does not answer, whose ports are not listed), else otherwise.
    std::string OpenFailure(const char* otherwise, CMidiDriver& driver) const;

private:
    const char* const direction_;
    unsigned device_;
    std::string name_;
    bool missing_ = false;  // the last open failed: no port has name_
    HMIDIIN handle_ = nullptr;
};
