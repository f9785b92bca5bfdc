// A JACK client for the benchmarks: a plain cable from its input port "in" to its output port
// "out", each event passed on in the cycle it arrives, at the frame it arrived; it counts the
// bytes that pass and the server's xruns (cycles that some client missed).
#pragma once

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

    bool Ok() const { return client_ != nullptr; }
    std::string InputName() const;
    std::string OutputName() const;
    std::uint64_t Bytes() const { return bytes_.load(); }
    std::uint64_t Xruns() const { return xruns_.load(); }
    unsigned SampleRate() const { return client_ ? jack_get_sample_rate(client_) : 0; }
    unsigned PeriodFrames() const { return client_ ? jack_get_buffer_size(client_) : 0; }
    // Connects two ports of any clients; true when they are connected.
    bool Connect(const std::string& from, const std::string& to);
    bool PortExists(const std::string& name) const;

private:
    static int OnProcess(jack_nframes_t frames, void* arg);
    static int OnXrun(void* arg);

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> xruns_{0};
};
