// Gathers the whole SysEx messages of a MIDI byte stream, F0 to F7, of at most `longest` bytes
// each. One longer than that, or one that another status cuts short, is dropped; real-time bytes
// inside a message are left out of it. Not thread-safe: one feeder.
#pragma once

#include "engine/mididriver/CSysExTracker.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CSysExCollector {
public:
    // Called with each message as its F7 arrives; the bytes are valid during the call only.
    using Complete = std::function<void(const std::vector<std::uint8_t>& message)>;

    explicit CSysExCollector(std::size_t longest);

    // Feeds bytes in the stream's order; a message may begin in one call and end in a later one.
    void Feed(const std::uint8_t* bytes, std::size_t count, const Complete& complete);
    // Forgets the message in progress.
    void Reset();

private:
    std::size_t longest_;
    CSysExTracker sysEx_;
    std::vector<std::uint8_t> message_;
    bool tooLong_ = false;  // the message in progress is longer than longest_
};
