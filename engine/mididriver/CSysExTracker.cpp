/*
 * Keeps one flag, open_, and names each byte's effect from the flag's value before that byte.
 */
#include "engine/mididriver/CSysExTracker.h"

#include "engine/mididriver/MidiBytes.h"

CSysExTracker::Step CSysExTracker::Feed(std::uint8_t byte)
{
    // Tested first, since F8 to FF are statuses too and would otherwise cut an open SysEx.
    if (midibytes::IsRealTime(byte))
        return Step::RealTime;
    if (byte == midibytes::kSysExStart) {
        open_ = true;
        return Step::Start;
    }
    if (!open_)
        return Step::Outside;
    if (!midibytes::IsStatus(byte))
        return Step::Inside;
    open_ = false;
    return byte == midibytes::kSysExEnd ? Step::End : Step::Cut;
}

void CSysExTracker::Feed(const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        Feed(bytes[i]);
}
