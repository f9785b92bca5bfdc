// Follows whether a SysEx is open in a MIDI byte stream, byte by byte: F0 opens one (ending any
// that was open), F7 or any other status ends it, real-time bytes may come anywhere and change
// nothing. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

class CSysExTracker {
public:
    // What a byte did.
    enum class Step {
        Start,     // F0: a SysEx begins (one that was open ends unterminated)
        Inside,    // a data byte of the open SysEx
        End,       // F7 ended the open SysEx
        Cut,       // a status other than F7 ended the open SysEx
        Outside,   // a byte outside any SysEx (a stray F7 too)
        RealTime,  // F8..FF, inside a SysEx or not
    };

    Step Feed(std::uint8_t byte);
    void Feed(const std::uint8_t* bytes, std::size_t count);
    bool IsOpen() const { return open_; }
    void Reset() { open_ = false; }

private:
    bool open_ = false;
};
