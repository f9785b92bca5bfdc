// A JACK client of the tests' and the benchmarks' own with one MIDI input port "in" and one MIDI
// output port "out". The constructor opens it and registers the ports; Activate sets the callbacks
// and starts it. When any step fails the client is closed and Ok() is false. The destructor
// closes it, after which no callback runs: an owner declares it after everything its callbacks
// use, so that it is made last and closed first.
#pragma once

#include <jack/jack.h>

#include <string>

class CJackMidiClient {
public:
    struct Options {
        std::string serverName;      // empty: the one JACK_DEFAULT_SERVER names
        bool physicalInput = false;  // "in" stands for a cable to hardware (JackPortIsPhysical)
    };

    explicit CJackMidiClient(const std::string& clientName) : CJackMidiClient(clientName, Options{}) {}
    CJackMidiClient(const std::string& clientName, const Options& options);
    ~CJackMidiClient();
    CJackMidiClient(const CJackMidiClient&) = delete;
    CJackMidiClient& operator=(const CJackMidiClient&) = delete;

    // process (and xrun, when given) are called with arg on JACK's threads from now on.
    void Activate(JackProcessCallback process, void* arg, JackXRunCallback xrun = nullptr);
    void Close();

    bool Ok() const { return client_ != nullptr; }
    jack_client_t* Client() const { return client_; }
    jack_port_t* In() const { return in_; }
    jack_port_t* Out() const { return out_; }
    // Full port names, "<client>:in" and "<client>:out"; empty when not Ok().
    std::string InputName() const;
    std::string OutputName() const;

private:
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
};
