// What the input lost during a receive: the driver's counts when the receive began, held against
// them as it ends, and what the user is told of them.
//
// Threading: called by the engine with its lock held, on the UI thread.
#pragma once

#include "engine/mididriver/CMidiDriver.h"
#include "engine/platform/CUserMessages.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CReceiveLosses {
public:
    using Show = std::function<void(const std::string& text, MessageBoxType type)>;

    // The receive begins on the open input handle.
    void Start(CMidiDriver& driver, HMIDIIN handle);
    // The receive ends, after the input's reset (which counts what still waited for a block as
    // lost): each loss since Start is shown, in the order below; port names the input where the
    // driver has no name for device. Gives the TRANSFER_ bits of what was lost.
    std::intptr_t End(CMidiDriver& driver, HMIDIIN handle, unsigned device, const std::string& port, const Show& show);
    // The bytes the system's MIDI input dropped during the last receive; 0 when none or not known.
    std::uint64_t LastSystemLoss() const { return lastSystemLoss_; }

private:
    std::uint64_t lost_ = 0;
    std::uint64_t overruns_ = 0;
    std::uint64_t deviceErrors_ = 0;
    // The system's count of bytes dropped on the input when the receive began, if it has one.
    std::optional<std::uint64_t> systemLost_;
    std::uint64_t lastSystemLoss_ = 0;
    std::uint64_t missed_ = 0;
};
