// The ALSA sequencer backend. Devices are the ports of the other sequencer clients (see
// CAlsaPortList for which, and their names); opening one makes a port of our client
// "Varnholt" and subscribes it to or from the device's port, closing undoes both. The client is
// made on first use (a port list, an open), not by the constructor; without a sequencer device
// the backend has no ports and says nothing.
//
// Output: a thread per output port sends each block's events in order; to a hardware port at
// the MIDI wire rate (CWirePacer), the block done when its last byte has gone out at that
// rate; to a software port as fast as the receiver takes them, done once handed on. Unpaced,
// a block that finds nothing ahead of it is handed on by the caller of OutLongMsg, as far as
// the receiver takes it without waiting: a block taken whole is done before the call returns,
// and the output thread sends only what is left.
// Input: one thread reads the sequencer, turns events into bytes and feeds each port's
// CMidiInputAssembler under the backend's lock; it posts to the dispatcher and never calls the
// engine.
// A device that disappears (unplugged, its client ended) ends the transfer: its pending blocks
// are given back at once, and the port is gone (see CMidiDriver.h for what then fails).
//
// Input overruns: when the kernel had to drop events for us (a reader too slow for the
// traffic), the events are lost and counted. The engine reads the count through the port
// handle: CMidiDriver::InLostCount(handle) (overruns and SysEx bytes with no block). Bytes that
// the kernel dropped before they became events, in the raw MIDI input behind a hardware port,
// are told apart: CMidiDriver::InSystemLostBytes.
// Every thread of the program, who starts and ends it, and how it talks to the UI thread:
// docs/threads.md.
#pragma once

#include "engine/mididriver/CMidiDriver.h"
#include "engine/mididriver/alsa/CAlsaPortList.h"
#include "engine/mididriver/alsa/CAlsaSequencer.h"
#include "engine/platform/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CAlsaDriver final : public CMidiDriver {
public:
    static constexpr const char* kInputPortName = "Varnholt In";
    static constexpr const char* kOutputPortName = "Varnholt Out";

    // Does not open the sequencer: that is done on first use.
    CAlsaDriver();
    // Over another sequencer (a stand-in for tests); it is used from the backend's threads.
    explicit CAlsaDriver(std::unique_ptr<CAlsaSequencer> sequencer);
    ~CAlsaDriver() override;

    // Any thread. Times the kernel dropped input events for want of room: since the client was
    // opened, and since the given input port was opened (0 for an unknown handle).
    std::uint64_t InputOverruns() const;
    std::uint64_t InputOverruns(HMIDIIN handle) const;
    // Any thread. Our client's number, -1 while there is none; attempts made to open it.
    int ClientId() const;
    std::uint64_t SequencerOpenAttempts() const;

    // A short message is sent at once, ahead of what an output block still has to send; it
    // waits at most this long for a receiver with no room (then MMSYSERR_ERROR).
    static constexpr std::chrono::milliseconds kShortMessageWait{500};
    // The longest SysEx event of an unpaced send. Handing on costs per event, not per byte, so
    // the engine's 1024-byte chunk goes as one event. The kernel keeps 38 of a receiving
    // program's event cells for it (200 unless the program asks for more). Behind a hardware
    // port never more than the raw MIDI output's buffer, whose room each event waits for.
    static constexpr std::size_t kUnpacedSysExPiece = 1024;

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
    // The overruns of the port and the SysEx bytes that found no block queued.
    std::uint64_t LostInput(const MidiPort& port) override;
    std::uint64_t QueueOverruns(const MidiPort& port) override;
    bool SysExProgress(const MidiPort& port, std::uint64_t& bytesSeen, bool& inMessage) override;
    // The bytes the kernel's raw MIDI input behind a hardware port dropped (CRawMidiStatus).
    bool SystemInputLost(const MidiPort& port, std::uint64_t& bytes) override;
    // Any output may be paced or not; a hardware port is paced unless told otherwise.
    bool CableRateDefault(unsigned deviceId, bool& paced) override;
    MMRESULT SetCableRate(MidiPort& port, bool paced) override;
    // Data bytes with no status before them, which the sequencer has no event for.
    std::uint64_t StrayOutput(const MidiPort& port) override;
    std::uint64_t ReceiverOverflows(const MidiPort& port) override;

    bool EnsureOpen();
    CAlsaPortList CurrentPorts();
    InPort* AsIn(HMIDIIN handle) const;   // mutex_ held
    void GiveBackAll(OutPort& port);      // mutex_ held
    void PortGone(int client, int port);  // mutex_ held; port -1: every port of the client
    void FailOutput(OutPort& port);       // mutex_ held
    void InputLoop();
    void HandleEvent(const snd_seq_event_t& event, std::vector<std::uint8_t>& bytes);
    void OutputLoop(OutPort& port);
    // mutex_ held. Sends the front block's events while the receiver takes them at once.
    void SendAtOnce(OutPort& port);
    // mutex_ held. Whether the raw MIDI output behind the port has room for need bytes.
    static bool HasRoom(OutPort& port, std::size_t need);
    static void Sent(OutPort& port, std::size_t bytes);
    static void CompleteFront(OutPort& port);

    // Declared first: destroyed last, after the threads that use it have ended.
    const std::unique_ptr<CAlsaSequencer> sequencer_;

    mutable std::mutex mutex_;                          // the ports, their queues and assemblers
    std::map<int, std::unique_ptr<InPort>> inPorts_;    // by the number of our port
    std::map<int, std::unique_ptr<OutPort>> outPorts_;  // by the number of our port
    std::uint64_t overruns_ = 0;

    UniqueFd wakeFd_;  // wakes the input thread to end
    std::atomic<bool> stopping_{false};
    std::thread inputThread_;
};
