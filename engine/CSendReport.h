// What a send did not deliver whole: the driver's counts for the output when the send began,
// its count of stray bytes as each block completes, and what the user is told at the end.
//
// Threading: called by the engine with its lock held: Start and End on the sender thread,
// BlockDone on the UI thread.
#pragma once

#include "engine/mididriver/CMidiDriver.h"
#include "engine/platform/CUserMessages.h"

#include <cstdint>
#include <functional>
#include <string>

class CSendReport {
public:
    using Show = std::function<void(const std::string& text, MessageBoxType type)>;

    // The send begins on the open output handle.
    void Start(CMidiDriver& driver, HMIDIOUT handle);
    // A block of length bytes has completed on handle: the bytes of it the driver could not
    // send (no message to put them in). A block's stray bytes are known once it has been handed
    // over.
    std::uint64_t BlockDone(CMidiDriver& driver, HMIDIOUT handle, std::uint32_t length);
    // The send has reached the end of its file: shows what the driver missed or could not send
    // since Start, and gives the TRANSFER_ bits of it. portName names the output in the
    // messages (may be empty).
    std::intptr_t End(CMidiDriver& driver, HMIDIOUT handle, const std::string& portName, const Show& show) const;

private:
    std::uint64_t missedAtStart_ = 0;
    std::uint64_t overflowsAtStart_ = 0;
    std::uint64_t strayAtStart_ = 0;
    std::uint64_t strayCounted_ = 0;  // when the last block completed
};
