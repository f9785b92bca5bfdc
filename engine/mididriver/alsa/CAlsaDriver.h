// The ALSA sequencer backend. Devices are the ports of the other sequencer clients (see
// CAlsaPortList for which, and their names); opening one makes a port of our client
// "Varnholt" and subscribes it to or from the device's port, closing undoes both. The client is
// made on first use (a port list, an open), not by the constructor; without a sequencer device
// the backend has no ports and says nothing.
//
// Output: a thread per output port sends each block's events in order; to a hardware port at
// the MIDI wire rate (CAlsaWirePacer), the block done when its last byte has gone out at that
// rate; to a software port as fast as the receiver takes them, done once handed on.
// Input: one thread reads the sequencer, turns events into bytes and feeds each port's
// CMidiInputAssembler under the backend's lock; it posts to the dispatcher and never calls the
// engine.
// A device that disappears (unplugged, its client ended) ends the transfer: its pending blocks
// are given back at once, and the next operation on the port fails with MMSYSERR_NODRIVER.
//
// Input overruns: when the kernel had to drop events for us (a reader too slow for the
// traffic), the events are lost and counted. The engine reads the count through the port
// handle: CMidiDriver::InLostCount(handle) (overruns and SysEx bytes with no block).
#pragma once

#include "engine/mididriver/CMidiDriver.h"
#include "engine/mididriver/alsa/CAlsaPortList.h"
#include "engine/mididriver/alsa/CAlsaSequencer.h"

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

    unsigned InGetNumDevs() override;
    unsigned OutGetNumDevs() override;
    MMRESULT InGetDevName(unsigned deviceId, std::string& name) override;
    MMRESULT OutGetDevName(unsigned deviceId, std::string& name) override;
    MMRESULT InOpen(HMIDIIN* handle, unsigned deviceId, MidiCallback callback) override;
    MMRESULT InStart(HMIDIIN handle) override;
    MMRESULT InStop(HMIDIIN handle) override;
    MMRESULT InReset(HMIDIIN handle) override;
    MMRESULT InClose(HMIDIIN handle) override;
    MMRESULT InPrepareHeader(HMIDIIN handle, MidiHeader* header) override;
    MMRESULT InAddBuffer(HMIDIIN handle, MidiHeader* header) override;
    MMRESULT InUnprepareHeader(HMIDIIN handle, MidiHeader* header) override;
    MMRESULT OutOpen(HMIDIOUT* handle, unsigned deviceId, MidiCallback callback) override;
    MMRESULT OutReset(HMIDIOUT handle) override;
    MMRESULT OutClose(HMIDIOUT handle) override;
    MMRESULT OutPrepareHeader(HMIDIOUT handle, MidiHeader* header) override;
    MMRESULT OutLongMsg(HMIDIOUT handle, MidiHeader* header) override;
    MMRESULT OutUnprepareHeader(HMIDIOUT handle, MidiHeader* header) override;
    // Sends at once, ahead of what an output block still has to send; waits at most
    // kShortMessageWait for a receiver with no room (then MMSYSERR_ERROR).
    MMRESULT OutShortMsg(HMIDIOUT handle, std::uint32_t packed) override;

    // Any thread. Times the kernel dropped input events for want of room: since the client was
    // opened, and since the given input port was opened (0 for an unknown handle).
    std::uint64_t InputOverruns() const;
    std::uint64_t InputOverruns(HMIDIIN handle) const;
    // The overruns of the port and the SysEx bytes that found no block queued.
    std::uint64_t InLostCount(HMIDIIN handle) override;
    bool InSysExProgress(HMIDIIN handle, std::uint64_t& bytesSeen, bool& inMessage) override;
    // Any thread. Our client's number, -1 while there is none; attempts made to open it.
    int ClientId() const;
    std::uint64_t SequencerOpenAttempts() const;

    static constexpr std::chrono::milliseconds kShortMessageWait{500};

private:
    struct InPort;
    struct OutPort;

    bool EnsureOpen();
    CAlsaPortList CurrentPorts();
    InPort* AsIn(HMIDIIN handle) const;    // mutex_ held
    OutPort* AsOut(HMIDIOUT handle) const; // mutex_ held
    void GiveBackAll(OutPort& port);       // mutex_ held
    void PortGone(int client, int port);   // mutex_ held; port -1: every port of the client
    void FailOutput(OutPort& port);        // mutex_ held
    void InputLoop();
    void HandleEvent(const snd_seq_event_t& event, std::vector<std::uint8_t>& bytes);
    void OutputLoop(OutPort& port);

    // Declared first: destroyed last, after the threads that use it have ended.
    const std::unique_ptr<CAlsaSequencer> sequencer_;

    mutable std::mutex mutex_;  // the ports, their queues and assemblers
    std::map<int, std::unique_ptr<InPort>> inPorts_;    // by the number of our port
    std::map<int, std::unique_ptr<OutPort>> outPorts_;  // by the number of our port
    std::uint64_t overruns_ = 0;

    int wakeFd_ = -1;  // wakes the input thread to end
    std::atomic<bool> stopping_{false};
    std::thread inputThread_;
};
