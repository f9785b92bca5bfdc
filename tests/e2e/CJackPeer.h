// A JACK client of the tests' own, the other end of a MIDI cable: its input port "in" records
// every event it receives; its output port "out" plays events, at most a given number of bytes
// a cycle. The test thread alone calls its members.
#pragma once

#include "engine/mididriver/jack/CJackRingBuffer.h"
#include "tests/support/jack/CJackMidiClient.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CJackPeer {
public:
    using Event = std::vector<std::uint8_t>;

    // On the server named by JACK_DEFAULT_SERVER, or on serverName. A physical input stands for
    // a MIDI cable to hardware (JackPortIsPhysical), as a bridge to a DIN port registers it.
    explicit CJackPeer(const std::string& clientName, const std::string& serverName = {}, bool physicalInput = false);
    ~CJackPeer();
    CJackPeer(const CJackPeer&) = delete;
    CJackPeer& operator=(const CJackPeer&) = delete;

    bool Ok() const { return jack_.Ok(); }
    std::string InputName() const { return jack_.InputName(); }    // full port name, "<client>:in"
    std::string OutputName() const { return jack_.OutputName(); }  // full port name, "<client>:out"

    // Queues events to play; false when they do not fit the queue (nothing is queued then).
    bool Play(const std::vector<Event>& events, std::size_t bytesPerCycle = 4096);
    // Every event that is queued has gone out.
    bool Played();

    // Everything received so far.
    const std::vector<Event>& Events();
    // For each of those, the frame time at the start of the cycle that brought it: events with
    // the same value came in one cycle.
    const std::vector<jack_nframes_t>& EventFrames();
    std::vector<std::uint8_t> Bytes();
    std::size_t ByteCount();

    // The names of the ports connected to one of ours.
    std::vector<std::string> ConnectionsOf(bool input) const;
    // Whether a port of that full name exists on the server now.
    bool PortExists(const std::string& name) const;
    // MIDI ports of a client, by full name.
    std::vector<std::string> MidiPortsOf(const std::string& clientName) const;
    // The frames of the server's cycle; 0 without a client.
    jack_nframes_t PeriodFrames() const;
    // Cycles the server ran without this client, seen as gaps in the frame time of its cycles:
    // what they carried to it is lost.
    std::uint64_t MissedCycles() const { return missedCycles_.load(); }
    // The next process callback sleeps for this long, as a client that hangs in its cycle: the
    // server's graph cannot finish, so it does not take up changes to its connections meanwhile.
    void StallNextCycle(std::chrono::milliseconds duration) { stallMilliseconds_.store(duration.count()); }
    // Whether a stall asked for has begun.
    bool Stalling() const { return stalling_.load(); }
    // Takes away the connection between two ports by their full names, as a patchbay does.
    bool Disconnect(const std::string& source, const std::string& destination) const;

private:
    static int OnProcess(jack_nframes_t frames, void* arg);
    void Drain();

    CJackRingBuffer received_;  // written by the process callback
    CJackRingBuffer toPlay_;    // read by the process callback
    std::atomic<std::size_t> bytesPerCycle_{4096};
    std::atomic<std::uint64_t> queued_{0};
    std::atomic<std::uint64_t> played_{0};
    std::atomic<std::uint64_t> missedCycles_{0};
    std::atomic<std::int64_t> stallMilliseconds_{0};
    std::atomic<bool> stalling_{false};
    jack_nframes_t lastCycleStart_ = 0;  // the process callback's alone
    bool cycleSeen_ = false;             // the process callback's alone
    std::vector<Event> events_;
    std::vector<jack_nframes_t> eventFrames_;
    std::size_t byteCount_ = 0;
    CJackMidiClient jack_;  // last: made after, and closed before, what its callback uses
};
