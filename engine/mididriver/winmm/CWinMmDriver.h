// The Windows multimedia (WinMM) backend. Devices are WinMM's MIDI devices, by WinMM's device ids
// and the names their capabilities give; the list is read afresh each time it is asked for.
//
// Threading: WinMM calls each device's callback on a thread of the system, where no midi*
// function may be called; the callback only hands the message to a thread of the port's own
// (CWinMmInput, CWinMmOutput). That thread feeds the port's CMidiInputAssembler, gives system
// blocks back to the device and takes the backend's lock; it posts to the dispatcher and never
// calls the engine. The backend calls into a port's device with its lock held only where the
// device's thread does not wait for that lock (queueing and resetting output); it lets go of
// the lock to close a device and to send a short message.
//
// Input runs from the open on: the device fills system blocks of the backend's, and their bytes
// go to the engine's blocks through the assembler, as with the other backends. So the engine's
// blocks come back at a reset at once, and SysEx that finds no block of the engine's during a
// receive waits in the assembler's backlog.
// Output: every block's bytes are copied into a system block and handed to the device in order;
// the engine's block is done when the device calls back. A reset gives the engine's blocks back
// at once; a block the device is still sending is taken back with midiOutReset.
// A device that fails (a block refused, a call that finds the device gone, the input closed by
// the system) ends the transfer: its blocks are given back and the port is gone.
// Every thread of the program, who starts and ends it, and how it talks to the UI thread:
// docs/threads.md.
#pragma once

#include "engine/mididriver/CMidiDriver.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CWinMmDriver final : public CMidiDriver {
public:
    CWinMmDriver();
    ~CWinMmDriver() override;

private:
    struct InPort;
    struct OutPort;

    Lock LockPorts() override;
    unsigned CountInputs() override;
    unsigned CountOutputs() override;
    MMRESULT NameOfInput(unsigned deviceId, std::string& name) override;
    MMRESULT NameOfOutput(unsigned deviceId, std::string& name) override;
    MMRESULT OpenInput(unsigned deviceId, MidiCallback callback, MidiPort*& port) override;
    MMRESULT OpenOutput(unsigned deviceId, MidiCallback callback, MidiPort*& port) override;
    MMRESULT StartInput(MidiPort& port) override;
    void StopInput(MidiPort& port) override;
    void ResetInput(MidiPort& port) override;
    void CloseInput(Lock& lock, MidiPort& port) override;
    MMRESULT AddInputBlock(MidiPort& port, MidiHeader* header) override;
    void ResetOutput(Lock& lock, MidiPort& port) override;
    void CloseOutput(Lock& lock, MidiPort& port) override;
    MMRESULT SendLong(MidiPort& port, MidiHeader* header) override;
    MMRESULT SendShort(Lock& lock, MidiPort& port, const midibytes::ShortMessage& message) override;
    bool HoldsBlocks(const MidiPort& port) override;
    // SysEx bytes that found no block, and the messages the device reported as bad.
    std::uint64_t LostInput(const MidiPort& port) override;
    std::uint64_t DeviceErrors(const MidiPort& port) override;
    bool SysExProgress(const MidiPort& port, std::uint64_t& bytesSeen, bool& inMessage) override;

    // Called by the ports' device threads; each takes mutex_.
    void InputShort(InPort& port, std::uint32_t packed);
    void InputBytes(InPort& port, const std::uint8_t* bytes, std::size_t count);
    void InputError(InPort& port);
    void InputGone(InPort& port);
    void OutputDone(OutPort& port, std::uint64_t tag);
    void OutputFailed(OutPort& port, std::uint64_t tag);

    void GiveBackAll(OutPort& port);  // mutex_ held

    std::mutex mutex_;  // the ports, their assemblers and pending blocks
    std::vector<std::unique_ptr<InPort>> inPorts_;
    std::vector<std::unique_ptr<OutPort>> outPorts_;
};
