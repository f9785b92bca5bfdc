/*
 * Turns the driver's running counts into what one send lost. Start records the counts as a
 * baseline, BlockDone moves the stray count on with each completed block, and End shows a message
 * and sets a bit for each kind of loss. The driver's counts are not reset here, so only
 * differences from the baseline say anything about this send.
 */
#include "engine/CSendReport.h"

#include "engine/platform/Messages.h"

#include <algorithm>

void CSendReport::Start(CMidiDriver& driver, HMIDIOUT handle)
{
    missedAtStart_ = driver.MissedCycleCount(handle);
    overflowsAtStart_ = driver.OutReceiverOverflows(handle);
    strayAtStart_ = driver.OutStrayCount(handle);
    strayCounted_ = strayAtStart_;
}

std::uint64_t CSendReport::BlockDone(CMidiDriver& driver, HMIDIOUT handle, std::uint32_t length)
{
    const std::uint64_t stray = driver.OutStrayCount(handle);
    // The count may have grown by more than this block holds, so the block's share is capped at
    // its length: from 5 to 12 with a block of 4 bytes gives 4, not 7.
    const std::uint64_t unsent = std::min<std::uint64_t>(stray - strayCounted_, length);
    strayCounted_ = stray;
    return unsent;
}

std::intptr_t CSendReport::End(CMidiDriver& driver, HMIDIOUT handle, const std::string& portName,
                               const Show& show) const
{
    // The three checks are independent: one send can show several messages, and their bits are
    // combined. 0 means that nothing was found.
    std::intptr_t warnings = 0;
    if (const std::uint64_t overflows = driver.OutReceiverOverflows(handle) - overflowsAtStart_; overflows > 0) {
        const std::string port = portName.empty() ? std::string("the MIDI output") : "'" + portName + "'";
        show("The program reading " + port +
                 " did not keep up with the send: the system threw away the MIDI events waiting for it " +
                 (overflows == 1 ? std::string("once") : std::to_string(overflows) + " times") +
                 ", so it may have missed part of the file. Send again with a longer pause between blocks, "
                 "or at the MIDI cable's rate (MIDI Setup).",
             MB_ICONEXCLAMATION);
        warnings |= TRANSFER_RECEIVER_OVERFLOW;
    }
    if (driver.MissedCycleCount(handle) > missedAtStart_) {
        show(
            "The JACK server skipped processing cycles during the send: the instrument may have "
            "received damaged data. Send the file again.",
            MB_ICONEXCLAMATION);
        warnings |= TRANSFER_MISSED_CYCLES;
    }
    // Uses the count as the last BlockDone left it and does not ask the driver again, so BlockDone
    // must have run for the final block before End.
    if (const std::uint64_t unsent = strayCounted_ - strayAtStart_; unsent > 0) {
        show(std::to_string(unsent) +
                 (unsent == 1 ? " byte of the file was not sent: it belongs to no MIDI message (no "
                                "status byte comes before it)."
                              : " bytes of the file were not sent: they belong to no MIDI message (no "
                                "status byte comes before them).") +
                 " Check that the file holds System Exclusive data.",
             MB_ICONEXCLAMATION);
        warnings |= TRANSFER_BYTES_NOT_SENT;
    }
    return warnings;
}
