/*
 * Start records the driver's running counts for the input, and End asks for them again and warns
 * of each that has grown. Start must therefore come first, on the same handle. The differences are
 * unsigned, so a count that had fallen below its starting value would come out as a huge loss.
 */
#include "engine/CReceiveLosses.h"

#include "engine/platform/Messages.h"

void CReceiveLosses::Start(CMidiDriver& driver, HMIDIIN handle)
{
    lost_ = driver.InLostCount(handle);
    overruns_ = driver.InQueueOverruns(handle);
    deviceErrors_ = driver.InDeviceErrors(handle);
    lastSystemLoss_ = 0;
    std::uint64_t systemLost = 0;
    // Emptied first, so that a driver with no such count now is not measured against an earlier
    // receive's value.
    systemLost_.reset();
    if (driver.InSystemLostBytes(handle, systemLost))
        systemLost_ = systemLost;
    missed_ = driver.MissedCycleCount(handle);
}

std::intptr_t CReceiveLosses::End(CMidiDriver& driver, HMIDIIN handle, unsigned device, const std::string& port,
                                  const Show& show)
{
    std::intptr_t warnings = 0;
    // A queue the system threw away counts once among the losses, whatever it held.
    const std::uint64_t overruns = driver.InQueueOverruns(handle) - overruns_;
    const std::uint64_t lost = driver.InLostCount(handle) - lost_;
    if (overruns > 0) {
        show(
            "Some MIDI data was lost: the system's queue of incoming MIDI events for the "
            "program overflowed while the program could not read it (the computer was too "
            "busy). Receive again, with fewer programs running.",
            MB_ICONEXCLAMATION);
        warnings |= TRANSFER_INPUT_OVERRUN;
    }
    // Overruns are part of the lost count, so only the excess is blamed on missing blocks: 3 lost
    // with 1 overrun shows both messages, 1 lost with 1 overrun only the first.
    if (lost > overruns)
        show(
            "Some System Exclusive data was lost: the input had no free block for it. "
            "Use more blocks (Midi setup) and receive again.",
            MB_ICONEXCLAMATION);
    std::string name;
    // Asks the driver only when a message needs the name, and keeps the answer for the next one.
    const auto portName = [&] {
        if (name.empty() && driver.InGetDevName(device, name) != MMSYSERR_NOERROR)
            name = port;
        return name;
    };
    const std::uint64_t deviceErrors = driver.InDeviceErrors(handle) - deviceErrors_;
    if (deviceErrors > 0) {
        warnings |= TRANSFER_DEVICE_ERRORS;
        show("The MIDI input '" + portName() + "' reported " + std::to_string(deviceErrors) +
                 (deviceErrors == 1 ? " message it found" : " messages it found") +
                 " invalid or incomplete during the receive: the file may lack part of what the "
                 "instrument sent, or hold it damaged. Check the MIDI cable and receive the dump again.",
             MB_ICONEXCLAMATION);
    }
    std::uint64_t now = 0;
    // The order matters: now is filled by the call before it is compared, and the comparison keeps
    // the subtraction from wrapping. A count of 100 at the start and 148 now gives 48 bytes.
    if (systemLost_ && driver.InSystemLostBytes(handle, now) && now > *systemLost_) {
        lastSystemLoss_ = now - *systemLost_;
        // Shares its bit with the overflow of the program's own queue; a nonzero LastSystemLoss
        // tells that this loss occurred.
        warnings |= TRANSFER_INPUT_OVERRUN;
        const std::string count = std::to_string(lastSystemLoss_);
        show("The instrument sent faster than the kernel's MIDI input could take: " + count +
                 (lastSystemLoss_ == 1 ? " byte" : " bytes") + " from '" + portName() + "' " +
                 (lastSystemLoss_ == 1 ? "was" : "were") +
                 " lost, and the file lacks them. Receive the dump again; if bytes are lost again, "
                 "give the kernel's MIDI input a larger buffer (option input_buffer_size of the "
                 "module snd_seq_midi, for example 65536).",
             MB_ICONEXCLAMATION);
    }
    if (driver.MissedCycleCount(handle) > missed_) {
        show(
            "The JACK server skipped processing cycles during the receive: the recorded "
            "data may be incomplete. Receive the dump again.",
            MB_ICONEXCLAMATION);
        warnings |= TRANSFER_MISSED_CYCLES;
    }
    return warnings;
}
