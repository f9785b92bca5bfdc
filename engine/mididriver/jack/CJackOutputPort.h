// One open output port of the JACK backend. The engine's blocks and short messages are cut into
// whole MIDI events and queued; JACK's process callback writes them into the port buffer, cycle
// by cycle, and marks each block whose last event has gone out; the backend's helper thread
// turns those marks into MM_MOM_DONE.
//
// Thru: the process callback also writes the short messages that an input routed here brought
// in the same cycle (CJackInputPort hands them over before this port's turn). While a SysEx of
// the blocks is open on the port, as far as the events written so far tell, they wait here and
// go right after its last piece, in the order they came; real-time messages never wait. Once
// the port is reset or about to close they stay, and its close hands them back to the engine.
//
// A port connected to a physical port (a MIDI cable behind JACK) is paced at the wire's rate:
// the process callback writes no more than the wire carries in the cycle's time, on average, so
// that the hardware's buffer never has to drop what arrives too fast.
//
// Threads: members marked [locked] are called with the backend's mutex held (engine or helper
// thread); Process is called by the process callback only and takes no lock.
#pragma once

#include "engine/mididriver/CMidiDriver.h"
#include "engine/mididriver/CMidiOutputSplitter.h"
#include "engine/mididriver/jack/CJackRingBuffer.h"

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

class CJackOutputPort final : public MidiPort {
public:
    // A JACK MIDI port buffer holds about 32 KiB a cycle and 12 bytes of header an event;
    // SysEx pieces of this size fill it well and never alone overflow it.
    static constexpr std::size_t kMaxSysExPiece = 1024;
    // On a paced port, SysEx goes in small pieces, so that the wire gets it evenly.
    static constexpr std::size_t kPacedSysExPiece = 64;

    // wireBytesPerSecond: the pace (0: as fast as the port buffer takes events); sampleRate:
    // the server's frames a second.
    CJackOutputPort(CMidiDriver* owner, MidiCallback callback, jack_port_t* port, std::uint32_t wireBytesPerSecond = 0,
                    jack_nframes_t sampleRate = 48000);

    // Whether the ring buffers could be had.
    bool Valid() const { return events_.Valid() && done_.Valid(); }
    jack_port_t* JackPort() const { return port_; }

    // [locked] Takes the block: its bytes go out as events, then MM_MOM_DONE gives it back.
    void Send(MidiHeader* header);
    // [locked] One whole short or real-time message.
    void SendShort(const std::uint8_t* bytes, std::size_t count);
    // [locked] Gives back every pending block (posted, MHDR_DONE set) and drops their events not
    // written yet; short messages already sent still go out. What thru holds is kept (KeepThru).
    void Reset();
    // [locked] Gives back the blocks the process callback finished and queues more events.
    void Collect();
    // [locked]
    bool HasPendingBlocks() const { return !pending_.empty(); }
    // [locked] Nothing is left to write: no event queued or waiting for room.
    bool Idle() const;
    // [locked] The server has gone: the JACK port no longer exists. Called once no process
    // callback can run any more.
    void Detach() { gone = true; }
    bool Detached() const { return gone && !destinationLost_; }
    // [locked] What the port sent to is gone (its client ended, its port went away): the port
    // is gone for the engine, but the JACK port is still ours to remove. Called once the process
    // callback no longer reaches the port.
    void LoseDestination()
    {
        gone = true;
        destinationLost_ = true;
    }
    bool DestinationLost() const { return destinationLost_; }
    // [locked] A connection from this port to the port of that full name came or went, as the
    // server's notice of it said.
    void NoteConnection(const std::string& destination, bool connected);
    // [locked] Whether the port still sends anywhere: the connections the server lists now,
    // corrected by the notices of changes it has not taken up yet. The list comes from the graph
    // the server switched to at the start of its last cycle, and while a client hangs in its
    // cycle, or the server waits for a killed one, the graph cannot finish: a connection that
    // went is listed until it does, and no further notice follows then.
    bool HasDestination(const std::vector<std::string>& listed);
    // [locked] Data bytes that belonged to no message and were left out, since the port opened.
    std::uint64_t StrayBytes() const { return splitter_.StrayBytes(); }
    // [locked] The backend's count of missed cycles when the port was opened.
    void SetMissedCyclesAtOpen(std::uint64_t count) { missedCyclesAtOpen_ = count; }
    std::uint64_t MissedCyclesAtOpen() const { return missedCyclesAtOpen_; }

    // Thru's messages that may wait here for a SysEx, and real-time ones in a cycle.
    static constexpr std::size_t kThruHoldCapacity = 4096;
    static constexpr std::size_t kThruRealTimeCapacity = 64;

    // Process callback, in the cycle the message arrived, before this port's Process: a message
    // thru forwards, at frame time of the cycle. True when the port takes it: a whole short
    // message (never SysEx), which goes out this cycle, or after the SysEx open on the port.
    // False for anything else, and when there is no room: the engine then forwards it as it
    // always did, and, so that none overtakes another, every later one but real-time too, until
    // DropThru.
    bool ForwardThru(const std::uint8_t* bytes, std::size_t count, jack_nframes_t time);
    // [locked] Thru is off: what waits here for it is dropped at the next cycle.
    void DropThru() { thruDrop_.store(true, std::memory_order_release); }
    // [locked] The port is about to close: what waits here stays for HandBackThru, even once
    // no SysEx is open any more. A reset does the same, as the port is closed after it; a
    // block sent after a reset lets it go out again.
    void KeepThru() { thruKept_.store(true, std::memory_order_release); }
    // [locked] Once no process callback reaches the port any more: what thru left waiting here,
    // packed, in the order it came; taken.
    std::vector<std::uint32_t> TakeHeldThru();
    // [locked] The input thru forwards from to this port, for the handle of what HandBackThru posts.
    void SetThruFrom(MidiPort* input) { thruFrom_ = input; }
    // [locked] Once no process callback reaches the port any more: what thru left waiting here
    // goes back to the engine, as MM_MIM_DATA, so that the port that replaces this one sends
    // it; unless thru was dropped meanwhile.
    void HandBackThru();

    // Process callback: writes what fits this cycle; true when the helper thread has work.
    bool Process(jack_nframes_t frames);

private:
    enum RecordKind : std::uint32_t { kEvent = 0, kBlockEnd = 1 };
    // Before each record's bytes in the event ring. seq 0: a short message, never dropped.
    struct Record {
        std::uint64_t seq;
        std::uint32_t length;
        std::uint32_t kind;
    };
    struct Pending {
        std::uint64_t seq;
        MidiHeader* header;
    };

    struct ThruMessage {
        std::uint32_t packed;
        jack_nframes_t time;
        std::uint64_t cycle;  // of the callback's count, when it came
    };

    // Process callback: writes what waits in the hold while it fits; time as in Process.
    void WriteHeldThru(void* buffer, jack_nframes_t& time);
    bool WriteThru(void* buffer, const ThruMessage& message, jack_nframes_t& time);
    // Process callback: whether a SysEx is open after the event of these bytes.
    void NoteWritten(const std::uint8_t* bytes, std::size_t count);
    void Append(std::uint64_t seq, RecordKind kind, const std::uint8_t* bytes, std::size_t count);
    void MoveBacklog();
    void GiveBack(MidiHeader* header);

    jack_port_t* const port_;
    const MidiCallback callback_;

    // Writer: the locked side; reader: the process callback.
    CJackRingBuffer events_;
    // Writer: the process callback; reader: the locked side. Sequence numbers of finished blocks.
    CJackRingBuffer done_;
    // Blocks whose sequence number is at most this are dropped by the process callback.
    std::atomic<std::uint64_t> droppedUpTo_{0};
    // Records wait in the backlog: the process callback wakes the helper every cycle.
    std::atomic<bool> backlogWaiting_{false};
    std::uint8_t scratch_[kMaxSysExPiece];  // process callback only
    const std::uint32_t wireBytesPerSecond_;
    const jack_nframes_t sampleRate_;
    // Process callback only, paced ports: bytes the wire may still take; below zero while the
    // last event is still on its way.
    double wireCredit_ = 0;
    // Process callback only: thru's hold (a ring) and this cycle's real-time messages; whether
    // the last event written left a SysEx open; the reset last seen; the cycles so far.
    std::array<ThruMessage, kThruHoldCapacity> thruHeld_{};
    std::size_t thruHead_ = 0;
    std::size_t thruCount_ = 0;
    std::array<ThruMessage, kThruRealTimeCapacity> thruRealTime_{};
    std::size_t thruRealTimeCount_ = 0;
    bool thruSpilled_ = false;
    bool sysExOpen_ = false;
    std::uint64_t seenDroppedUpTo_ = 0;
    std::uint64_t cycle_ = 0;
    // Set on the locked side, taken by the process callback.
    std::atomic<bool> thruDrop_{false};
    // Set and cleared on the locked side, read by the process callback.
    std::atomic<bool> thruKept_{false};

    // [locked] state
    std::uint64_t missedCyclesAtOpen_ = 0;
    CMidiOutputSplitter splitter_;
    std::deque<Pending> pending_;
    std::uint64_t lastSeq_ = 0;
    std::vector<std::uint8_t> backlog_;  // records that did not fit the ring yet
    bool destinationLost_ = false;
    MidiPort* thruFrom_ = nullptr;
    // [locked] Destinations whose connection came or went by a notice, until the list shows it.
    std::set<std::string> noticedGone_;
    std::set<std::string> noticedNew_;
    std::size_t backlogStart_ = 0;
};
