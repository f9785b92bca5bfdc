// A JACK client for the benchmarks: a plain cable from its input port "in" to its output port
// "out", each event passed on in the cycle it arrives, at the frame it arrived; it counts the
// bytes that pass and the server's xruns (cycles that some client missed).
#pragma once

#include "tests/support/jack/CJackMidiClient.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>

class CJackWire {
public:
    explicit CJackWire(const std::string& clientName);
    ~CJackWire();
    CJackWire(const CJackWire&) = delete;
    CJackWire& operator=(const CJackWire&) = delete;

    bool Ok() const { return jack_.Ok(); }
    std::string InputName() const { return jack_.InputName(); }
    std::string OutputName() const { return jack_.OutputName(); }
    std::uint64_t Bytes() const { return bytes_.load(); }
    std::uint64_t Xruns() const { return xruns_.load(); }
    unsigned SampleRate() const { return Ok() ? jack_get_sample_rate(jack_.Client()) : 0; }
    unsigned PeriodFrames() const { return Ok() ? jack_get_buffer_size(jack_.Client()) : 0; }
    // Connects two ports of any clients; true when they are connected.
    bool Connect(const std::string& from, const std::string& to);
    bool PortExists(const std::string& name) const;

private:
    static int OnProcess(jack_nframes_t frames, void* arg);
    static int OnXrun(void* arg);

    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> xruns_{0};
    CJackMidiClient jack_;  // last: made after, and closed before, what its callbacks use
};
