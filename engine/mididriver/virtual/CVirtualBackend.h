// The virtual backend: one input and one output port, "Varnholt Virtual Instrument", living in
// the process. What the engine sends is taken in by the instrument; what it plays arrives at the
// input. Always built: the demo without hardware, the engine's tests and the benchmarks run on it.
//
// Its control side for the tests and the benchmarks (play bytes into the input, capture what
// reaches the output, choose when output blocks complete, inject faults) is CVirtualDriver,
// which the program does not link. Every member is safe to call from any thread.
// Every thread of the program, who starts and ends it, and how it talks to the UI thread:
// docs/threads.md.
#pragma once

#include "engine/mididriver/CMidiDriver.h"
#include "engine/mididriver/CMidiInputAssembler.h"
#include "engine/mididriver/CWirePacer.h"
#include "engine/mididriver/MidiWire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CVirtualInstrument;

class CVirtualBackend : public CMidiDriver {
public:
    static constexpr const char* kPortName = "Varnholt Virtual Instrument";

    // Driver operations that can be made to fail.
    enum class Operation {
        InOpen,
        InStart,
        InPrepare,
        InAddBuffer,
        InUnprepare,
        OutOpen,
        OutPrepare,
        OutLongMsg,
        OutUnprepare,
        OutShortMsg,
    };
    // When output blocks are done: at once, after their bytes' time at a rate, or when told.
    enum class Completion { Immediate, Paced, Manual };

    CVirtualBackend();
    ~CVirtualBackend() override;

protected:
    // The input, for the control side (CVirtualDriver) as for the instrument's answers.
    // Delivers bytes to the input now, in pieces of chunk bytes; returns false (and drops them)
    // when the input is not open and started, as a cable into a closed port.
    bool Play(const std::vector<std::uint8_t>& bytes, std::size_t chunk = SIZE_MAX);
    // Queues bytes for the player thread, which delivers them at bytesPerSecond (0: unpaced).
    void PlayLater(std::vector<std::uint8_t> bytes, double bytesPerSecond = kMidiWireBytesPerSecond);
    // Blocks until the player thread has delivered everything queued.
    void WaitPlayed();
    // SysEx bytes the input met with no block queued.
    std::uint64_t DroppedInputBytes() const;

    // When each captured block was handed to the port and when it completed, in completion order.
    struct BlockTimes {
        std::chrono::steady_clock::time_point handed;
        std::chrono::steady_clock::time_point completed;
    };

private:
    struct InPort;
    struct OutPort;

protected:
    struct Fault {
        int after;
        int times;
    };
    struct PendingBlock {
        MidiHeader* header;
        std::chrono::steady_clock::time_point due;
        std::chrono::steady_clock::time_point handed;
    };

private:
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
    std::uint64_t LostInput(const MidiPort& port) override;
    std::uint64_t DeviceErrors(const MidiPort& port) override;
    bool SysExProgress(const MidiPort& port, std::uint64_t& bytesSeen, bool& inMessage) override;
    std::uint64_t CyclesMissed(const MidiPort& port, Direction direction) override;
    bool SystemInputLost(const MidiPort& port, std::uint64_t& bytes) override;
    bool CableRateDefault(unsigned deviceId, bool& paced) override;
    MMRESULT SetCableRate(MidiPort& port, bool paced) override;
    MMRESULT BeforePrepare(MidiPort& port, Direction direction) override;
    MMRESULT BeforeUnprepare(MidiPort& port, Direction direction) override;

protected:
    bool Fails(Operation operation);                             // with mutex_ held
    void Deliver(const std::uint8_t* bytes, std::size_t count);  // to the instrument, mutex_ held
    void FinishBlock(PendingBlock block, bool sent);             // mutex_ held
    bool PacedNow() const;                                       // mutex_ held
    void CompleterLoop();
    void PlayerLoop();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<InPort> in_;
    std::unique_ptr<OutPort> out_;
    std::atomic<std::uint64_t> missedCycles_{0};
    std::atomic<std::uint64_t> systemLost_{0};
    std::atomic<bool> systemLossKnown_{false};
    std::atomic<std::uint64_t> deviceErrors_{0};
    bool noPorts_ = false;
    std::map<Operation, Fault> faults_;
    int inOpens_ = 0, outOpens_ = 0, inCloses_ = 0, outCloses_ = 0;
    std::uint64_t droppedBeforeClose_ = 0;           // dropped input bytes of ports already closed
    std::atomic<std::size_t> queuedInputBlocks_{0};  // changed with mutex_ held
    std::atomic<std::size_t> queuedAtInputStart_{0};

    Completion completion_ = Completion::Immediate;
    double completionRate_ = kMidiWireBytesPerSecond;
    // Whether the output offers the choice of the cable's rate (the control side says); off, as
    // the program has it.
    bool cableRateOffered_ = false;
    std::optional<bool> lastCableRate_;
    std::deque<PendingBlock> pending_;
    CWirePacer pacer_;  // of the paced blocks in pending_
    std::size_t inFlight_ = 0;
    std::size_t mostPending_ = 0;
    bool capture_ = false;
    std::uint64_t delivered_ = 0;
    std::vector<std::vector<std::uint8_t>> capturedBlocks_;
    std::vector<BlockTimes> capturedTimes_;
    std::vector<std::uint32_t> capturedShort_;
    std::vector<std::uint8_t> capturedStream_;
    std::function<void(const std::uint8_t*, std::size_t)> listener_;
    std::unique_ptr<CVirtualInstrument> instrument_;  // used with mutex_ held

    struct PlayJob {
        std::vector<std::uint8_t> bytes;
        double rate;
    };
    std::mutex playMutex_;  // guards the play queue; never held while taking mutex_
    std::condition_variable playChanged_;
    std::deque<PlayJob> playQueue_;
    bool playing_ = false;
    bool playerStopping_ = false;

    bool stopping_ = false;
    std::thread completer_;
    std::thread player_;
};
