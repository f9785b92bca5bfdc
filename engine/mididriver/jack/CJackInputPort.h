// One open input port of the JACK backend. JACK's process callback copies the events that
// arrive into a ring buffer; the backend's helper thread feeds their bytes to the input
// assembler, which posts MM_MIM_DATA and MM_MIM_LONGDATA.
//
// Threads: members marked [locked] are called with the backend's mutex held (engine or helper
// thread); Process is called by the process callback only and takes no lock.
#pragma once

#include "engine/mididriver/CMidiDriver.h"
#include "engine/mididriver/CMidiInputAssembler.h"
#include "engine/mididriver/jack/CJackRingBuffer.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <vector>

class CJackOutputPort;

class CJackInputPort final : public MidiPort, private CMidiInputAssembler::Sink {
public:
    CJackInputPort(CMidiDriver* owner, MidiCallback callback, jack_port_t* port);

    bool Valid() const { return bytes_.Valid(); }
    jack_port_t* JackPort() const { return port_; }

    // [locked] A port copies what arrives from its first cycle on, before it is connected; what
    // comes before its first Start waits in the ring for it (a dump that begins as soon as the
    // connection is made is not lost while the engine queues its blocks). Once started, a stop
    // drops what arrives until the next start; what had arrived before it is handed on to the
    // blocks, or kept waiting for one, where a reset counts it as lost.
    void Start();
    void Stop();
    // [locked] Stops the port (see Stop), then gives back every queued block with its bytes so
    // far; what still waits for a block is counted as lost. A port that has not been started
    // yet keeps what arrived for its first start.
    void Reset();
    void AddBlock(MidiHeader* header) { assembler_.AddBlock(header); }
    bool HasBlocks() const { return assembler_.HasBlocks(); }
    // [locked] Hands on what the process callback copied (dropped when stopped, left in the ring
    // before the first start), events whole,
    // until about budget bytes of the ring are taken; returns the bytes taken. While a SysEx
    // byte waits for a block, the rest stays in the ring (and 0 is returned).
    std::size_t Collect(std::size_t budget = SIZE_MAX);
    // Any thread: bytes in the ring now (lengths included).
    std::size_t RingBytes() const { return bytes_.ReadSpace(); }
    // [locked] Input bytes lost since the port opened: SysEx bytes that found no block queued
    // and the bytes of events that found the ring full.
    std::uint64_t LostBytes() const { return assembler_.DroppedSysExBytes() + overflowBytes_.load(); }
    // [locked] SysEx bytes handed on so far, and whether a SysEx is in progress.
    std::uint64_t SysExBytesSeen() const { return assembler_.SysExBytesSeen(); }
    bool InSysEx() const { return assembler_.InSysEx(); }
    // [locked] The server has gone: the JACK port no longer exists. Called once no process
    // callback can run any more.
    void Detach() { gone = true; }
    bool Detached() const { return gone; }
    // [locked] The backend's count of missed cycles when the port was opened.
    void SetMissedCyclesAtOpen(std::uint64_t count) { missedCyclesAtOpen_ = count; }
    std::uint64_t MissedCyclesAtOpen() const { return missedCyclesAtOpen_; }

    // [locked] Thru: the short messages that arrive from now on go to out in the process
    // callback (null: none do). The callback may use the port it replaces until its cycle ends.
    void SetThruTo(CJackOutputPort* out) { thruTo_.store(out, std::memory_order_release); }
    CJackOutputPort* ThruTo() const { return thruTo_.load(std::memory_order_relaxed); }

    // Process callback: copies this cycle's events; true when it copied any. An event that
    // finds the ring full is lost (and counted), as on a MIDI wire into a busy receiver.
    bool Process(jack_nframes_t frames);

private:
    void OnShortMessage(std::uint32_t packed) override;
    void OnBlockDone(MidiHeader* header) override;
    void Post(unsigned message, std::intptr_t lParam);
    // Reads whole events from the ring until about budget bytes are taken; handed on to the
    // assembler, or dropped. Handing on ends where bytes wait for a block, unless evenWhenWaiting.
    std::size_t Drain(bool handOn, std::size_t budget, bool evenWhenWaiting);

    jack_port_t* const port_;
    const MidiCallback callback_;
    // Writer: the process callback; reader: the locked side. Each event: a 32-bit length, bytes.
    // The length's top bit: thru forwarded the event already.
    CJackRingBuffer bytes_;
    static constexpr std::uint32_t kForwardedBit = 0x80000000U;
    // Written on the locked side, read by the process callback.
    std::atomic<CJackOutputPort*> thruTo_{nullptr};
    enum State : int { kOpening, kListening, kStopped };
    // Written on the locked side, read by the process callback.
    std::atomic<int> state_{kOpening};
    std::atomic<std::uint64_t> overflowBytes_{0};

    // [locked] state
    std::uint64_t missedCyclesAtOpen_ = 0;
    CMidiInputAssembler assembler_;
    bool started_ = false;
    std::vector<std::uint8_t> event_;
    bool feedingForwarded_ = false;  // the event being fed went out by thru already
};
