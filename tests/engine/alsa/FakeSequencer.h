// A stand-in for the sequencer: a fixed set of other clients' ports, a record of what is sent
// and subscribed, and events the test delivers to the backend's input thread. Lets a test make
// the receiver refuse events (-EAGAIN) or fail them. Safe to use from any thread.
#pragma once

#include "engine/mididriver/alsa/CAlsaInputDecoder.h"
#include "engine/mididriver/alsa/CAlsaSequencer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class FakeSequencer final : public CAlsaSequencer {
public:
    static constexpr int kOwnClient = 128;
    static constexpr int kAnnouncePort = 0;

    struct SentEvent {
        snd_seq_event_t event;
        std::vector<std::uint8_t> data;
        std::chrono::steady_clock::time_point at;
    };
    // ourPort -> device for output, device -> ourPort for input
    using Subscription = std::tuple<int, int, int, bool>;  // our port, client, port, toDevice

    explicit FakeSequencer(std::vector<CAlsaPortList::Port> ports);
    ~FakeSequencer() override;

    bool Open() override { return true; }
    bool IsOpen() const override { return true; }
    int ClientId() const override { return kOwnClient; }
    int AnnouncePort() const override { return kAnnouncePort; }
    std::vector<CAlsaPortList::Port> QueryPorts() override;
    int CreatePort(const char* name, unsigned capability, unsigned type) override;
    void DeletePort(int port) override;
    int ConnectFrom(int ourPort, int client, int port) override;
    int ConnectTo(int ourPort, int client, int port) override;
    void DisconnectFrom(int ourPort, int client, int port) override;
    void DisconnectTo(int ourPort, int client, int port) override;
    std::vector<pollfd> InputDescriptors() const override;
    int ReadEvent(snd_seq_event_t** event) override;

    // --- control ---
    // An event from a device's port to one of ours; data for a SysEx event.
    void Deliver(snd_seq_event_t event, std::vector<std::uint8_t> data = {});
    void DeliverSysEx(int ourPort, const std::vector<std::uint8_t>& bytes);
    // The system's announcement that a port (port >= 0) or a whole client has gone.
    void Announce(int type, int client, int port);
    // The next read reports that the kernel dropped events.
    void Overrun();
    void SetConnectResult(int result);
    // While blocked, every send is refused with -EAGAIN, as by a receiver whose queue is full.
    void SetBlocked(bool blocked);
    // Refuses count sends with -EAGAIN once the next after sends have been taken.
    void RefuseNext(int count, int after = 0);
    // Every send fails with this (0: none).
    void SetFailure(int error);

    std::vector<SentEvent> Sent() const;
    // The MIDI bytes of everything sent, in order.
    std::vector<std::uint8_t> SentBytes() const;
    bool WaitForSentBytes(std::size_t count, std::chrono::milliseconds timeout) const;
    std::uint64_t Refusals() const;
    std::set<Subscription> Subscriptions() const;
    std::set<int> OurPorts() const;
    std::vector<std::string> OurPortNames() const;

protected:
    int OutputDirect(snd_seq_event_t& event) override;

private:
    struct Incoming {
        snd_seq_event_t event;
        std::vector<std::uint8_t> data;
    };
    std::vector<std::uint8_t> BytesOf(const std::vector<SentEvent>& sent) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable sentChanged_;
    std::vector<CAlsaPortList::Port> ports_;
    int nextPort_ = 1;
    std::set<int> ourPorts_;
    std::vector<std::string> ourPortNames_;
    std::set<Subscription> subscriptions_;
    int connectResult_ = 0;
    std::deque<Incoming> incoming_;
    Incoming current_{};
    int overruns_ = 0;
    bool blocked_ = false;
    int refuseNext_ = 0;
    int acceptBeforeRefusing_ = 0;
    int failure_ = 0;
    std::uint64_t refusals_ = 0;
    std::vector<SentEvent> sent_;
    int pipe_[2] = {-1, -1};
};
