// A private JACK server for one test: jackd on the dummy backend, 48 kHz, 256 frames a cycle,
// under a name of its own, so that a test may stop or kill it without disturbing others. Extra
// server options come from VARNHOLT_JACKD_OPTIONS, as for scripts/with-jackd. Its servers see
// the same private /dev/shm as the test process (see CJackServer.cpp), so a killed one's
// registry slot goes with the process at the latest.
//
// A process that runs on PipeWire's libjack (scripts/with-pipewire) cannot reach a jackd: its
// server is then one more PipeWire daemon on the configuration of VARNHOLT_PIPEWIRE_CONF, whose
// socket in PIPEWIRE_RUNTIME_DIR has the server's name, which is how that libjack takes it.
#pragma once

#include "tests/e2e/CChildProcess.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class CJackServer {
public:
    static constexpr unsigned kSampleRate = 48000;
    static constexpr unsigned kPeriodFrames = 256;

    // A fresh name (no server runs under it yet).
    static std::string UniqueName();
    // Whether the libjack this process runs on is PipeWire's.
    static bool OnPipeWire();
    // jackd can wait for late clients (-S); PipeWire has no such mode.
    static bool HasSynchronousMode() { return !OnPipeWire(); }

    // Synchronous (-S): the server waits for every client in each cycle; asynchronous: it runs
    // the cycle without a client that is late. AsConfigured: as VARNHOLT_JACKD_OPTIONS say.
    // On PipeWire every mode is PipeWire's own, which is asynchronous.
    enum class Mode { AsConfigured, Synchronous, Asynchronous };

    // Starts jackd under name and waits until it answers; Running() tells whether it did.
    explicit CJackServer(std::string name = UniqueName(), Mode mode = Mode::AsConfigured);
    explicit CJackServer(Mode mode) : CJackServer(UniqueName(), mode) {}
    ~CJackServer();
    CJackServer(const CJackServer&) = delete;
    CJackServer& operator=(const CJackServer&) = delete;

    const std::string& Name() const { return name_; }
    bool Running();
    // Stops the server with the signal (SIGTERM: an orderly shutdown; SIGKILL: gone at once).
    bool Stop(int signal);
    // A killed server leaves its entry in JACK's server registry, which holds only a few and
    // never frees a stale one; a server of the same name started and stopped in order reclaims
    // it. Also done by the destructor. Call it when this process has no JACK client left.
    void Reclaim();
    // Starts it again under the same name.
    bool Restart();
    // Sends the signal (SIGSTOP: a server that no longer answers, returning once it has stopped;
    // SIGCONT: it answers again).
    bool Signal(int signal);

private:
    bool Start();
    std::vector<std::string> JackdCommand() const;
    std::vector<std::string> PipeWireCommand() const;
    void RemoveLeftovers() const;

    std::string name_;
    Mode mode_;
    std::unique_ptr<CChildProcess> process_;
    bool killed_ = false;
};
