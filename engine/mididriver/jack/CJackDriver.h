// The JACK backend: one client named "Varnholt" on a running JACK server (it never starts one).
// Input devices are the other clients' MIDI output ports and output devices their MIDI input
// ports, in JACK's order, named by their full port names. Every count call takes the list afresh;
// the name and open calls use the list of the last count call (or take one if none was taken),
// so a device id means the port that stood at that place when the list was last counted.
//
// The client is opened on the first list or open; while there is none (no server, or the server
// has gone) a list call tries again, at most once a second, and finds no ports meanwhile. JACK's
// messages go to a quiet handler. When the server goes away, every open port is dead: its blocks
// are given back as by a reset, and the port is gone (see CMidiDriver.h for what then fails).
//
// A server that does not answer (stopped, wedged by another client): every call that waits for
// the server is made on a thread of its own (CJackCallThread) and waited for at most
// kOpenBound (opening the client), kCallBound (a port's registration or connection) or
// kReleaseBound (a port's removal). A call that is not done in time makes the
// client a lost one, as if its server had gone: its ports are gone, no call is waited for
// while the one held has not returned, and the lists find no JACK port meanwhile
// (NotAnswering() tells it). Once the server answers again, the held calls end, the old client
// is closed, and the next list or open connects afresh.
//
// Threads: the engine calls in one at a time. JACK's process callback moves events between the
// ports' ring buffers and JACK's port buffers without locks; one helper thread, woken by a
// semaphore, turns what the callback left (input bytes, finished blocks, the server's shutdown)
// into driver events. Only the calling thread and the helper post, under the backend's mutex.
//
// Missed cycles: on an asynchronous server, a cycle that finds our process callback still busy
// (or the program stopped) runs without us, and the events of that cycle are lost or read
// twice. The callback notices it from the server's frame time, which grows by exactly one period
// from one call to the next unless cycles passed us by; MissedCycleCount(handle) counts those
// since the port opened. The server's xrun reports are counted too (XrunCount), but they do not
// decide: a synchronous server reports a late cycle as an xrun though it waited for every client
// and nothing was lost.
//
// Destinations: an output port whose connection is gone (the peer's client ended, or its port
// went away) while blocks are pending is gone too: its blocks come back and its next send fails,
// as when the server goes.
//
// Pacing: an output port connected to a physical port (JackPortIsPhysical: hardware, or a bridge
// to it) sends at the MIDI wire's 3125 bytes a second; software ports take a cycle's fill at once.
// Every thread of the program, who starts and ends it, and how it talks to the UI thread:
// docs/threads.md.
#pragma once

#include "engine/mididriver/CMidiDriver.h"
#include "engine/mididriver/jack/CJackCallThread.h"
#include "engine/mididriver/jack/UniqueJackClient.h"

#include <jack/jack.h>
#include <semaphore.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CJackInputPort;
class CJackOutputPort;

class CJackDriver final : public CMidiDriver {
public:
    static constexpr const char* kClientName = "Varnholt";
    // Open ports at once, each way.
    static constexpr std::size_t kMaxPorts = 8;

    // The server named by JACK_DEFAULT_SERVER, else JACK's default.
    CJackDriver();
    // A server by name (an empty name: as the default constructor).
    explicit CJackDriver(std::string serverName);
    ~CJackDriver() override;

    // Times a connection to the server was tried since construction.
    unsigned ConnectAttempts();
    // Whether a client is connected now (it may have been opened by an earlier list or open).
    bool IsConnected();
    // Whether the last try to use the server found it not answering within its bound, and no
    // client has been connected since.
    bool NotAnswering();

    // The bounds of the calls that wait for the server.
    static constexpr std::chrono::milliseconds kOpenBound{2000};
    static constexpr std::chrono::milliseconds kCallBound{1000};
    // A port's removal: short, so that Stop ends within a second whatever the server does.
    static constexpr std::chrono::milliseconds kReleaseBound{250};
    // The close at the driver's end, while the server seemed to answer: it takes milliseconds,
    // and the end of the program (Exit) has a second in all. A server that stopped after the
    // last call, or that waits out its own client timeout (5 s on a synchronous server, when
    // another client died on it), finishes the close on the call thread later, or never.
    static constexpr std::chrono::milliseconds kCloseBound{700};

    // Any thread. Cycles that passed our client by, and the server's xrun reports, since construction.
    std::uint64_t MissedCycles() const { return missedCycles_.load(); }
    std::uint64_t XrunCount() const { return xruns_.load(); }

private:
    using Clock = std::chrono::steady_clock;

    // Also hands on the server's shutdown, when it has come: the ports are gone from then on.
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
    // Bytes: SysEx that found no block queued, and events that found the port's ring full.
    std::uint64_t LostInput(const MidiPort& port) override;
    bool SysExProgress(const MidiPort& port, std::uint64_t& bytesSeen, bool& inMessage) override;
    std::uint64_t StrayOutput(const MidiPort& port) override;
    std::uint64_t CyclesMissed(const MidiPort& port, Direction direction) override;
    // Thru in the process callback: see CJackInputPort::SetThruTo, CJackOutputPort::ForwardThru.
    bool RouteThru(MidiPort& input, MidiPort& output) override;
    void UnrouteThru(MidiPort& input) override;
    // While NotAnswering(): "The JACK server '<name>' is not answering: its MIDI ports are not listed."
    void AddListNotes(std::vector<std::string>& notes) override;

    // What a client's callbacks reach the driver through. A client that is let go has its
    // driver cleared, once no callback of it is inside, so that its callbacks do nothing from
    // then on, however late it is closed; it lives as long as the client does.
    struct CallbackHub {
        std::atomic<CJackDriver*> driver{nullptr};
        std::atomic<int> inside{0};
    };
    class HubEntry;

    // All with mutex_ held.
    bool EnsureClient();
    // Runs call (which captures what it uses by value) on the call thread, within kCallBound;
    // false, and the client lost, when the server did not answer in time.
    bool ServerCall(std::function<void()> call);
    // The client as lost: its ports are gone (their blocks given back), and it is closed on the
    // call thread, after the calls queued before, once its server lets it.
    void LoseClient();
    // Clears the hub of the client, waits for its callbacks to be out, frees the retired ports.
    void Disown(const std::shared_ptr<CallbackHub>& hub);
    void CloseLater(UniqueJackClient client, std::shared_ptr<CallbackHub> hub);
    void TakeLists();
    void HandleServerGoneIfSignalled();
    void CloseClient();
    // Null when refused, or when the server did not answer in time (client_ is null then).
    jack_port_t* RegisterPort(const char* baseName, unsigned long flags);
    // jack_connect within its bound: false when refused or not answered (client_ null then).
    bool Connect(const std::string& from, const std::string& to);
    void ReleaseJackPort(jack_port_t* port);
    // False when a cycle that may still use a cleared slot has not ended within a second.
    bool WaitOutsideCycle();
    bool WaitCycles(unsigned cycles, std::chrono::milliseconds timeout);
    void WaitConnectionInEffect(jack_port_t* own);
    bool IsInput(const MidiPort& port) const;
    void RemoveIn(CJackInputPort* port);
    void RemoveOut(CJackOutputPort* port);
    // With mutex_ held, before port leaves its slot: no input forwards to it any more.
    void EndRoutesTo(const CJackOutputPort* port);

    int Process(jack_nframes_t frames);
    static int OnProcess(jack_nframes_t frames, void* arg);
    static int OnXrun(void* arg);
    void NoteFrameTime(jack_nframes_t frames);
    static void OnShutdown(void* arg);
    static void OnConnect(jack_port_id_t a, jack_port_id_t b, int connected, void* arg);
    static void OnPortRegistration(jack_port_id_t port, int registered, void* arg);
    // On JACK's notification thread: flags that a connection or port went, and wakes the helper.
    void NoteSomethingWent();
    // With mutex_ held: output ports whose connection has gone since the last look lose their
    // destination (their blocks come back, as by a reset).
    void HandleLostDestinations();
    // With mutex_ held: the full names of the ports a port of ours is connected to.
    std::vector<std::string> ConnectionsOf(const jack_port_t* port) const;
    void HelperLoop();

    const std::string serverName_;

    // Shared by every driver of the process: libjack keeps one set of state a process, and a
    // client opened while another is still closing may never be called.
    CJackCallThread& calls_ = CJackCallThread::Shared();
    std::mutex mutex_;
    UniqueJackClient client_;
    std::shared_ptr<CallbackHub> hub_;      // of client_
    UniqueJackClient goneClient_;           // of a server that has gone, not closed yet
    std::shared_ptr<CallbackHub> goneHub_;  // of goneClient_, already disowned
    bool notAnswering_ = false;
    std::string ownPrefix_;  // "<our client name>:"
    std::optional<Clock::time_point> lastAttempt_;
    unsigned attempts_ = 0;
    bool listsTaken_ = false;
    std::vector<std::string> inputNames_;
    std::vector<std::string> outputNames_;
    std::vector<std::unique_ptr<CJackInputPort>> inPorts_;
    std::vector<std::unique_ptr<CJackOutputPort>> outPorts_;
    // Ports that the process callback might still have been using when they were closed; freed
    // once the client is closed and no callback can run.
    std::vector<std::unique_ptr<MidiPort>> retired_;

    // Read by the process callback. A slot is cleared before its port goes away, and the port
    // is freed only once the callback is seen outside a cycle.
    std::array<std::atomic<CJackInputPort*>, kMaxPorts> inSlots_{};
    std::array<std::atomic<CJackOutputPort*>, kMaxPorts> outSlots_{};
    // Counts the callback's entries and exits: odd while inside a cycle.
    std::atomic<std::uint64_t> cycleEdges_{0};
    std::atomic<bool> serverGone_{false};
    std::atomic<bool> disconnected_{false};  // a connection went since the last look
    // Changes to our outputs' connections by the server's notices: JACK's notification thread
    // adds them, HandleLostDestinations takes them, under noticesMutex_ (never held while
    // calling JACK).
    struct ConnectionNotice {
        std::string ours;
        std::string other;
        bool connected = false;
    };
    std::mutex noticesMutex_;
    std::vector<ConnectionNotice> notices_;
    // The client the process callback asks for the frame time; set before it is activated.
    std::atomic<jack_client_t*> processClient_{nullptr};
    std::atomic<std::uint64_t> missedCycles_{0};
    std::atomic<std::uint64_t> xruns_{0};
    // Process callback only, but reset by a fresh client (set frameTimeKnown_ false before it
    // is activated): the frame time and period of the last call.
    std::atomic<bool> frameTimeKnown_{false};
    jack_nframes_t lastFrameTime_ = 0;
    jack_nframes_t lastFrames_ = 0;

    sem_t wake_;
    std::atomic<bool> stopping_{false};
    std::thread helper_;
};
