// A JACK client that measures round trips one message at a time: from its output port "out" it
// sends a note-on at the first frame of a cycle, waits for it to come back at its input port
// "in", and keeps the round trip in frames (arrival frame minus departure frame, both on the
// server's frame clock). A message not back within a second of frames is counted lost and the
// next one is sent. Every sample is kept, in the order taken; the first ones are warm-up only in
// the sense that the caller says so.
#pragma once

#include "tests/support/jack/CJackMidiClient.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CJackLatencyProbe {
public:
    CJackLatencyProbe(const std::string& clientName, unsigned samples);
    ~CJackLatencyProbe();
    CJackLatencyProbe(const CJackLatencyProbe&) = delete;
    CJackLatencyProbe& operator=(const CJackLatencyProbe&) = delete;

    bool Ok() const { return jack_.Ok(); }
    std::string InputName() const { return jack_.InputName(); }
    std::string OutputName() const { return jack_.OutputName(); }
    // Whether both of its ports are connected to some other port (a program that joins them).
    bool Connected() const;
    // Sending starts on the first call and runs until the samples are taken.
    void Start() { running_.store(true); }
    bool Finished() const { return taken_.load() + lost_.load() >= samples_.size(); }
    unsigned Lost() const { return lost_.load(); }
    std::uint64_t Xruns() const { return xruns_.load(); }
    // Round trips in milliseconds, in the order taken; read after Finished() (or after the
    // caller gave up waiting: then the samples taken so far).
    std::vector<double> SamplesMs() const;

private:
    static int OnProcess(jack_nframes_t frames, void* arg);
    static int OnXrun(void* arg);

    // Written by the process thread only; taken_ publishes them.
    std::vector<std::uint32_t> samples_;
    std::atomic<unsigned> taken_{0};
    std::atomic<unsigned> lost_{0};
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> xruns_{0};
    // Process thread only.
    bool inFlight_ = false;
    jack_nframes_t sentAt_ = 0;
    CJackMidiClient jack_;  // last: made after, and closed before, what its callbacks use
};
