#include "engine/mididriver/jack/CJackDriver.h"

#include "engine/mididriver/MidiWire.h"
#include "engine/mididriver/jack/CJackInputPort.h"
#include "engine/mididriver/jack/CJackOutputPort.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace {

constexpr auto kRetryInterval = std::chrono::seconds(1);

// JACK reports every failed connection (no server, no socket) through these; a machine without
// a JACK server is normal for this program, so nothing is printed.
void IgnoreJackMessage(const char*) {}

void QuietJack()
{
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(&IgnoreJackMessage);
        jack_set_info_function(&IgnoreJackMessage);
    });
}

template <typename Port>
void Publish(std::array<std::atomic<Port*>, CJackDriver::kMaxPorts>& slots, Port* port)
{
    for (auto& slot : slots) {
        Port* empty = nullptr;
        if (slot.compare_exchange_strong(empty, port))
            return;
    }
}

template <typename Port>
bool HasFreeSlot(const std::array<std::atomic<Port*>, CJackDriver::kMaxPorts>& slots)
{
    return std::any_of(slots.begin(), slots.end(), [](const auto& slot) { return slot.load() == nullptr; });
}

template <typename Port>
void Unpublish(std::array<std::atomic<Port*>, CJackDriver::kMaxPorts>& slots, Port* port)
{
    for (auto& slot : slots) {
        Port* expected = port;
        slot.compare_exchange_strong(expected, nullptr);
    }
}

}  // namespace

// In every callback of a client: the driver while the client is ours, else null.
class CJackDriver::HubEntry {
public:
    explicit HubEntry(void* arg) : hub_(*static_cast<CallbackHub*>(arg))
    {
        hub_.inside.fetch_add(1);
        driver_ = hub_.driver.load();
    }
    ~HubEntry() { hub_.inside.fetch_sub(1); }
    HubEntry(const HubEntry&) = delete;
    HubEntry& operator=(const HubEntry&) = delete;
    CJackDriver* Driver() const { return driver_; }

private:
    CallbackHub& hub_;
    CJackDriver* driver_ = nullptr;
};

CJackDriver::CJackDriver() : CJackDriver(std::string()) {}

CJackDriver::CJackDriver(std::string serverName) : serverName_(std::move(serverName))
{
    QuietJack();
    sem_init(&wake_, 0, 0);
    helper_ = std::thread([this] { HelperLoop(); });
}

CJackDriver::~CJackDriver()
{
    bool answering = false;
    {
        std::lock_guard lock(mutex_);
        answering = !notAnswering_;
        CloseClient();
    }
    // A server that answers closes the client at once; one that does not, or is known not to,
    // holds the call thread, and the close finishes there when it can (see kCloseBound).
    if (answering)
        calls_.Run([] {}, kCloseBound);
    stopping_.store(true);
    sem_post(&wake_);
    helper_.join();
    sem_destroy(&wake_);
}

// ---------------------------------------------------------------------------------------------
// The client

bool CJackDriver::EnsureClient()
{
    HandleServerGoneIfSignalled();
    if (client_)
        return true;
    const auto now = Clock::now();
    if (lastAttempt_ && now - *lastAttempt_ < kRetryInterval)
        return false;
    lastAttempt_ = now;
    ++attempts_;
    if (goneClient_)
        CloseLater(std::move(goneClient_), std::move(goneHub_));
    if (notAnswering_ && calls_.Busy())
        return false;  // the server still holds a call: it is not asked again until it returns

    // The client is set up on the call thread; the hub reaches us only once it is ours.
    auto hub = std::make_shared<CallbackHub>();
    auto opened = std::make_shared<UniqueJackClient>();
    const bool inTime = calls_.Run(
        [opened, hub, serverName = serverName_] {
            jack_status_t status{};
            UniqueJackClient client(
                serverName.empty()
                    ? jack_client_open(kClientName, JackNoStartServer, &status)
                    : jack_client_open(kClientName, static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                       &status, serverName.c_str()));
            if (!client || jack_set_process_callback(client.get(), &CJackDriver::OnProcess, hub.get()) != 0 ||
                jack_set_xrun_callback(client.get(), &CJackDriver::OnXrun, hub.get()) != 0 ||
                jack_set_port_connect_callback(client.get(), &CJackDriver::OnConnect, hub.get()) != 0 ||
                jack_set_port_registration_callback(client.get(), &CJackDriver::OnPortRegistration, hub.get()) != 0)
                return;
            jack_on_shutdown(client.get(), &CJackDriver::OnShutdown, hub.get());
            *opened = std::move(client);
        },
        kOpenBound);
    if (!inTime) {
        notAnswering_ = true;
        // A client it opens after all is closed at once, on the call thread.
        calls_.Post([opened, hub] { opened->reset(); });
        return false;
    }
    notAnswering_ = false;
    if (!*opened)
        return false;
    serverGone_.store(false);
    processClient_.store(opened->get());
    frameTimeKnown_.store(false);
    hub->driver.store(this);
    auto activated = std::make_shared<bool>(false);
    const bool activatedInTime =
        calls_.Run([client = opened->get(), activated] { *activated = jack_activate(client) == 0; }, kOpenBound);
    if (!activatedInTime || !*activated) {
        // Closed before the process callback could reach us.
        notAnswering_ = !activatedInTime;
        Disown(hub);
        processClient_.store(nullptr);
        CloseLater(std::move(*opened), std::move(hub));
        return false;
    }
    ownPrefix_ = std::string(jack_get_client_name(opened->get())) + ":";
    client_ = std::move(*opened);
    hub_ = std::move(hub);
    return true;
}

bool CJackDriver::ServerCall(std::function<void()> call)
{
    if (calls_.Run(std::move(call), kCallBound))
        return true;
    LoseClient();
    return false;
}

void CJackDriver::Disown(const std::shared_ptr<CallbackHub>& hub)
{
    if (!hub)
        return;
    hub->driver.store(nullptr);
    // A callback never waits, so one that is inside is out within microseconds.
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (hub->inside.load() != 0) {
        if (Clock::now() >= deadline)
            return;  // the retired ports stay until a later disown
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    retired_.clear();
}

void CJackDriver::CloseLater(UniqueJackClient client, std::shared_ptr<CallbackHub> hub)
{
    if (!client)
        return;
    // std::function wants a copyable call: the client is owned through a shared pointer. A call
    // that the server holds for good keeps it, and the hub, to the end of the process.
    auto owned = std::make_shared<UniqueJackClient>(std::move(client));
    calls_.Post([owned, hub = std::move(hub)] { owned->reset(); });
}

void CJackDriver::LoseClient()
{
    if (!client_)
        return;
    notAnswering_ = true;
    for (auto& slot : inSlots_)
        slot.store(nullptr);
    for (auto& slot : outSlots_)
        slot.store(nullptr);
    Disown(hub_);
    processClient_.store(nullptr);
    // As when the server goes: what had arrived is still handed on, then every block goes back.
    for (auto& port : inPorts_) {
        port->Collect();
        port->Reset();
        port->Detach();
    }
    for (auto& port : outPorts_) {
        port->Reset();
        port->Detach();
    }
    CloseLater(std::move(client_), std::move(hub_));
    ownPrefix_.clear();
    lastAttempt_ = Clock::now();
}

void CJackDriver::TakeLists()
{
    listsTaken_ = true;
    inputNames_.clear();
    outputNames_.clear();
    if (!EnsureClient())
        return;
    const auto take = [this](unsigned long flags, std::vector<std::string>& names) {
        const char** ports = jack_get_ports(client_.get(), nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
        if (!ports)
            return;
        for (const char** p = ports; *p; ++p) {
            if (!std::string_view(*p).starts_with(ownPrefix_))
                names.emplace_back(*p);
        }
        jack_free(ports);
    };
    take(JackPortIsOutput, inputNames_);
    take(JackPortIsInput, outputNames_);
}

void CJackDriver::HandleServerGoneIfSignalled()
{
    if (!client_ || !serverGone_.load())
        return;
    serverGone_.store(false);
    for (auto& slot : inSlots_)
        slot.store(nullptr);
    for (auto& slot : outSlots_)
        slot.store(nullptr);
    Disown(hub_);
    // The ports are dead. What had arrived is still handed on, then every block goes back.
    for (auto& port : inPorts_) {
        port->Collect();
        port->Reset();
        port->Detach();
    }
    for (auto& port : outPorts_) {
        port->Reset();
        port->Detach();
    }
    // The server may still be shutting down and writing to our socket: a jackd that meets a
    // closed one dies of SIGPIPE and leaves its entry in JACK's server registry. The client
    // is closed later, before the next connection attempt, which waits a second from now.
    goneClient_ = std::move(client_);
    goneHub_ = std::move(hub_);
    processClient_.store(nullptr);
    ownPrefix_.clear();
    lastAttempt_ = Clock::now();
}

void CJackDriver::CloseClient()
{
    for (auto& slot : inSlots_)
        slot.store(nullptr);
    for (auto& slot : outSlots_)
        slot.store(nullptr);
    Disown(hub_);
    processClient_.store(nullptr);
    for (auto& port : inPorts_)
        port->Detach();
    for (auto& port : outPorts_)
        port->Detach();
    // Closed on the call thread, after the ports' removals queued before; the call thread's end
    // waits for them within its bound.
    CloseLater(std::move(client_), std::move(hub_));
    CloseLater(std::move(goneClient_), std::move(goneHub_));
    ownPrefix_.clear();
    serverGone_.store(false);
}

jack_port_t* CJackDriver::RegisterPort(const char* baseName, unsigned long flags)
{
    for (int n = 1; n <= 64; ++n) {
        const std::string name = n == 1 ? std::string(baseName) : std::string(baseName) + "-" + std::to_string(n);
        if (jack_port_by_name(client_.get(), (ownPrefix_ + name).c_str()))
            continue;  // taken by a port of ours still open, or still being removed
        auto port = std::make_shared<jack_port_t*>(nullptr);
        if (!ServerCall([client = client_.get(), name, flags, port] {
                *port = jack_port_register(client, name.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
            }))
            return nullptr;
        return *port;
    }
    return nullptr;
}

bool CJackDriver::Connect(const std::string& from, const std::string& to)
{
    auto result = std::make_shared<int>(0);
    if (!ServerCall(
            [client = client_.get(), from, to, result] { *result = jack_connect(client, from.c_str(), to.c_str()); }))
        return false;
    return *result == 0 || *result == EEXIST;
}

void CJackDriver::ReleaseJackPort(jack_port_t* port)
{
    // Waited for briefly, so that the port is gone when its close returns; a server that does
    // not answer by then loses the client, and the port goes with it.
    const bool inTime = calls_.Run(
        [client = client_.get(), port] {
            jack_port_disconnect(client, port);
            jack_port_unregister(client, port);
        },
        kReleaseBound);
    if (!inTime)
        LoseClient();
}

bool CJackDriver::WaitOutsideCycle()
{
    // Called after a slot was cleared: a cycle that begins later cannot see the port, so only
    // a cycle under way now has to end.
    const std::uint64_t edges = cycleEdges_.load();
    if (edges % 2 == 0)
        return true;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (cycleEdges_.load() == edges) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

void CJackDriver::WaitConnectionInEffect(jack_port_t* own)
{
    // JACK makes a new connection part of the graph at the start of a later cycle; events
    // written into the port before that would reach nobody. The port is published only once
    // the connection shows and a cycle has run with it. Bounded: a stalled server does not hold us.
    const auto deadline = Clock::now() + std::chrono::milliseconds(500);
    while (jack_port_connected(own) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    WaitCycles(1, std::chrono::milliseconds(100));
}

bool CJackDriver::WaitCycles(unsigned cycles, std::chrono::milliseconds timeout)
{
    const std::uint64_t start = cycleEdges_.load();
    const auto deadline = Clock::now() + timeout;
    while (cycleEdges_.load() < start + 2 * std::uint64_t{cycles} + 1) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The device lists

CJackDriver::Lock CJackDriver::LockPorts()
{
    Lock lock(mutex_);
    HandleServerGoneIfSignalled();
    HandleLostDestinations();
    return lock;
}

unsigned CJackDriver::CountInputs()
{
    std::lock_guard lock(mutex_);
    TakeLists();
    return static_cast<unsigned>(inputNames_.size());
}

unsigned CJackDriver::CountOutputs()
{
    std::lock_guard lock(mutex_);
    TakeLists();
    return static_cast<unsigned>(outputNames_.size());
}

MMRESULT CJackDriver::NameOfInput(unsigned deviceId, std::string& name)
{
    std::lock_guard lock(mutex_);
    if (!listsTaken_)
        TakeLists();
    if (deviceId >= inputNames_.size())
        return MMSYSERR_BADDEVICEID;
    name = inputNames_[deviceId];
    return MMSYSERR_NOERROR;
}

MMRESULT CJackDriver::NameOfOutput(unsigned deviceId, std::string& name)
{
    std::lock_guard lock(mutex_);
    if (!listsTaken_)
        TakeLists();
    if (deviceId >= outputNames_.size())
        return MMSYSERR_BADDEVICEID;
    name = outputNames_[deviceId];
    return MMSYSERR_NOERROR;
}

unsigned CJackDriver::ConnectAttempts()
{
    std::lock_guard lock(mutex_);
    return attempts_;
}

bool CJackDriver::IsConnected()
{
    std::lock_guard lock(mutex_);
    HandleServerGoneIfSignalled();
    return client_ != nullptr;
}

bool CJackDriver::NotAnswering()
{
    std::lock_guard lock(mutex_);
    return notAnswering_;
}

void CJackDriver::AddListNotes(std::vector<std::string>& notes)
{
    if (!NotAnswering())
        return;
    // The server as JACK chooses it: by the name given, else by JACK_DEFAULT_SERVER, else its default.
    std::string name = serverName_;
    if (name.empty()) {
        // Nothing changes the environment once the program runs.
        const char* fromEnvironment = std::getenv("JACK_DEFAULT_SERVER");  // NOLINT(concurrency-mt-unsafe)
        name = fromEnvironment && *fromEnvironment ? fromEnvironment : "default";
    }
    notes.push_back("The JACK server '" + name + "' is not answering: its MIDI ports are not listed.");
}

bool CJackDriver::IsInput(const MidiPort& port) const
{
    return std::any_of(inPorts_.begin(), inPorts_.end(), [&port](const auto& in) { return in.get() == &port; });
}

bool CJackDriver::HoldsBlocks(const MidiPort& port)
{
    if (IsInput(port))
        return static_cast<const CJackInputPort&>(port).HasBlocks();
    return static_cast<const CJackOutputPort&>(port).HasPendingBlocks();
}

// ---------------------------------------------------------------------------------------------
// Input

MMRESULT CJackDriver::OpenInput(unsigned deviceId, MidiCallback callback, MidiPort*& handle)
{
    std::lock_guard lock(mutex_);
    if (!listsTaken_)
        TakeLists();
    if (!EnsureClient())
        return MMSYSERR_NODRIVER;
    if (deviceId >= inputNames_.size())
        return MMSYSERR_BADDEVICEID;
    const std::string& peer = inputNames_[deviceId];
    if (!jack_port_by_name(client_.get(), peer.c_str()))
        return MMSYSERR_BADDEVICEID;  // gone since the list was taken
    if (!HasFreeSlot(inSlots_))
        return MMSYSERR_ALLOCATED;
    jack_port_t* own = RegisterPort("in", JackPortIsInput);
    if (!own)
        return client_ ? MMSYSERR_ERROR : MMSYSERR_NODRIVER;
    auto port = std::make_unique<CJackInputPort>(this, callback, own);
    if (!port->Valid()) {
        ReleaseJackPort(own);
        return MMSYSERR_NOMEM;
    }
    port->SetMissedCyclesAtOpen(missedCycles_.load());
    // Published before the connection is made: the port copies the events of the first cycle
    // that carries the connection, so a dump that begins at once loses nothing.
    Publish(inSlots_, port.get());
    if (!Connect(peer, jack_port_name(own))) {
        if (!client_)
            return MMSYSERR_NODRIVER;  // lost with the client, which no callback reaches now
        Unpublish(inSlots_, port.get());
        const bool unused = WaitOutsideCycle();
        ReleaseJackPort(own);
        if (!unused)
            retired_.push_back(std::move(port));
        return MMSYSERR_ERROR;
    }
    WaitConnectionInEffect(own);
    handle = port.get();
    inPorts_.push_back(std::move(port));
    return MMSYSERR_NOERROR;
}

MMRESULT CJackDriver::StartInput(MidiPort& port)
{
    auto& in = static_cast<CJackInputPort&>(port);
    in.Start();
    if (in.RingBytes() > 0)
        sem_post(&wake_);  // what came before the start is handed on now
    return MMSYSERR_NOERROR;
}

void CJackDriver::StopInput(MidiPort& port)
{
    static_cast<CJackInputPort&>(port).Stop();
}

void CJackDriver::ResetInput(MidiPort& port)
{
    static_cast<CJackInputPort&>(port).Reset();
}

void CJackDriver::RemoveIn(CJackInputPort* port)
{
    auto it = std::find_if(inPorts_.begin(), inPorts_.end(), [port](const auto& p) { return p.get() == port; });
    std::unique_ptr<CJackInputPort> owned = std::move(*it);
    inPorts_.erase(it);
    if (port->Detached())
        return;  // the server has gone: no callback can use it
    port->SetThruTo(nullptr);
    Unpublish(inSlots_, port);
    const bool unused = WaitOutsideCycle();
    ReleaseJackPort(port->JackPort());
    if (!unused)
        retired_.push_back(std::move(owned));
}

void CJackDriver::CloseInput(Lock&, MidiPort& port)
{
    RemoveIn(&static_cast<CJackInputPort&>(port));
}

MMRESULT CJackDriver::AddInputBlock(MidiPort& port, MidiHeader* header)
{
    auto& in = static_cast<CJackInputPort&>(port);
    in.AddBlock(header);
    if (in.RingBytes() > 0)
        sem_post(&wake_);  // input may have waited for this block
    return MMSYSERR_NOERROR;
}

std::uint64_t CJackDriver::LostInput(const MidiPort& port)
{
    return static_cast<const CJackInputPort&>(port).LostBytes();
}

bool CJackDriver::SysExProgress(const MidiPort& port, std::uint64_t& bytesSeen, bool& inMessage)
{
    const auto& in = static_cast<const CJackInputPort&>(port);
    bytesSeen = in.SysExBytesSeen();
    inMessage = in.InSysEx();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Output

MMRESULT CJackDriver::OpenOutput(unsigned deviceId, MidiCallback callback, MidiPort*& handle)
{
    std::lock_guard lock(mutex_);
    if (!listsTaken_)
        TakeLists();
    if (!EnsureClient())
        return MMSYSERR_NODRIVER;
    if (deviceId >= outputNames_.size())
        return MMSYSERR_BADDEVICEID;
    const std::string& peer = outputNames_[deviceId];
    if (!jack_port_by_name(client_.get(), peer.c_str()))
        return MMSYSERR_BADDEVICEID;
    if (!HasFreeSlot(outSlots_))
        return MMSYSERR_ALLOCATED;
    jack_port_t* own = RegisterPort("out", JackPortIsOutput);
    if (!own)
        return client_ ? MMSYSERR_ERROR : MMSYSERR_NODRIVER;
    const jack_port_t* peerPort = jack_port_by_name(client_.get(), peer.c_str());
    const bool physical = peerPort && (jack_port_flags(peerPort) & JackPortIsPhysical) != 0;
    auto port = std::make_unique<CJackOutputPort>(this, callback, own, physical ? kMidiWireBytesPerSecond : 0,
                                                  jack_get_sample_rate(client_.get()));
    if (!port->Valid()) {
        ReleaseJackPort(own);
        return MMSYSERR_NOMEM;
    }
    port->SetMissedCyclesAtOpen(missedCycles_.load());
    // The peer's name is copied: the list it came from may be taken again meanwhile.
    if (!Connect(jack_port_name(own), std::string(peer))) {
        if (!client_)
            return MMSYSERR_NODRIVER;
        ReleaseJackPort(own);
        return MMSYSERR_ERROR;
    }
    WaitConnectionInEffect(own);
    Publish(outSlots_, port.get());
    handle = port.get();
    outPorts_.push_back(std::move(port));
    return MMSYSERR_NOERROR;
}

void CJackDriver::ResetOutput(Lock&, MidiPort& port)
{
    static_cast<CJackOutputPort&>(port).Reset();
}

void CJackDriver::RemoveOut(CJackOutputPort* port)
{
    auto it = std::find_if(outPorts_.begin(), outPorts_.end(), [port](const auto& p) { return p.get() == port; });
    std::unique_ptr<CJackOutputPort> owned = std::move(*it);
    outPorts_.erase(it);
    if (port->Detached())
        return;
    // What thru holds for the port goes back to the engine, for the port that replaces it.
    EndRoutesTo(port);
    port->KeepThru();
    if (!port->DestinationLost()) {
        // Short messages sent just before the close still go out, and the peer reads the cycle
        // that carried them, before the port disappears. Bounded: a stalled server does not hold us.
        const auto deadline = Clock::now() + std::chrono::milliseconds(250);
        while (!port->Idle() && Clock::now() < deadline) {
            port->Collect();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        WaitCycles(2, std::chrono::milliseconds(100));
    }
    Unpublish(outSlots_, port);
    const bool unused = WaitOutsideCycle();
    if (unused)
        port->HandBackThru();
    ReleaseJackPort(port->JackPort());
    if (!unused)
        retired_.push_back(std::move(owned));
}

void CJackDriver::EndRoutesTo(const CJackOutputPort* port)
{
    for (auto& in : inPorts_)
        if (in->ThruTo() == port)
            in->SetThruTo(nullptr);
}

bool CJackDriver::RouteThru(MidiPort& input, MidiPort& output)
{
    auto& in = static_cast<CJackInputPort&>(input);
    auto& out = static_cast<CJackOutputPort&>(output);
    if (in.Detached() || out.gone)
        return false;
    out.SetThruFrom(&in);
    in.SetThruTo(&out);
    return true;
}

void CJackDriver::UnrouteThru(MidiPort& input)
{
    auto& in = static_cast<CJackInputPort&>(input);
    if (CJackOutputPort* out = in.ThruTo())
        out->DropThru();
    in.SetThruTo(nullptr);
}

void CJackDriver::CloseOutput(Lock&, MidiPort& port)
{
    RemoveOut(&static_cast<CJackOutputPort&>(port));
}

MMRESULT CJackDriver::SendLong(MidiPort& port, MidiHeader* header)
{
    static_cast<CJackOutputPort&>(port).Send(header);
    return MMSYSERR_NOERROR;
}

MMRESULT CJackDriver::SendShort(Lock&, MidiPort& port, const midibytes::ShortMessage& message)
{
    static_cast<CJackOutputPort&>(port).SendShort(message.bytes, message.size);
    return MMSYSERR_NOERROR;
}

std::uint64_t CJackDriver::StrayOutput(const MidiPort& port)
{
    return static_cast<const CJackOutputPort&>(port).StrayBytes();
}

std::uint64_t CJackDriver::CyclesMissed(const MidiPort& port, Direction direction)
{
    const std::uint64_t atOpen = direction == Direction::In
                                     ? static_cast<const CJackInputPort&>(port).MissedCyclesAtOpen()
                                     : static_cast<const CJackOutputPort&>(port).MissedCyclesAtOpen();
    return missedCycles_.load() - atOpen;
}

// ---------------------------------------------------------------------------------------------
// JACK's threads and the helper

void CJackDriver::NoteFrameTime(jack_nframes_t frames)
{
    jack_client_t* client = processClient_.load();
    if (!client)
        return;
    const jack_nframes_t now = jack_last_frame_time(client);
    if (frameTimeKnown_.exchange(true) && frames == lastFrames_) {
        // Unsigned: the frame time wraps around.
        const jack_nframes_t step = now - lastFrameTime_;
        if (step > frames)
            missedCycles_.fetch_add((step - 1) / frames);  // cycles that ran without us
        else if (step < frames)
            missedCycles_.fetch_add(1);  // the same cycle again: its events went out twice or not at all
    }
    lastFrameTime_ = now;
    lastFrames_ = frames;
}

int CJackDriver::OnProcess(jack_nframes_t frames, void* arg)
{
    const HubEntry entry(arg);
    return entry.Driver() ? entry.Driver()->Process(frames) : 0;
}

int CJackDriver::Process(jack_nframes_t frames)
{
    CJackDriver* self = this;
    self->cycleEdges_.fetch_add(1);
    self->NoteFrameTime(frames);
    bool work = false;
    for (auto& slot : self->inSlots_)
        if (CJackInputPort* port = slot.load())
            work |= port->Process(frames);
    for (auto& slot : self->outSlots_)
        if (CJackOutputPort* port = slot.load())
            work |= port->Process(frames);
    self->cycleEdges_.fetch_add(1);
    if (work)
        sem_post(&self->wake_);
    return 0;
}

void CJackDriver::OnConnect(jack_port_id_t a, jack_port_id_t b, int connected, void* arg)
{
    // On JACK's notification thread: only note, flag and wake. A client that ends, or a port
    // that goes away, is seen here as its connections going.
    const HubEntry entry(arg);
    CJackDriver* self = entry.Driver();
    if (!self)
        return;
    jack_client_t* client = self->processClient_.load();
    const jack_port_t* first = client ? jack_port_by_id(client, a) : nullptr;
    const jack_port_t* second = client ? jack_port_by_id(client, b) : nullptr;
    // Our outputs are the first of the pair.
    if (first && second && jack_port_is_mine(client, first)) {
        std::lock_guard lock(self->noticesMutex_);
        self->notices_.push_back({jack_port_name(first), jack_port_name(second), connected != 0});
    }
    if (!connected)
        self->NoteSomethingWent();
}

void CJackDriver::OnPortRegistration(jack_port_id_t, int registered, void* arg)
{
    // A client that dies takes its ports with it; their connections may go without a word.
    const HubEntry entry(arg);
    if (CJackDriver* self = entry.Driver(); self && !registered)
        self->NoteSomethingWent();
}

void CJackDriver::NoteSomethingWent()
{
    disconnected_.store(true);
    sem_post(&wake_);
}

void CJackDriver::HandleLostDestinations()
{
    if (!client_)
        return;
    // The flag first: a notice added after the look at the notices sets it again.
    const bool somethingWent = disconnected_.exchange(false);
    std::vector<ConnectionNotice> notices;
    {
        std::lock_guard lock(noticesMutex_);
        notices.swap(notices_);
    }
    for (const ConnectionNotice& notice : notices)
        for (auto& port : outPorts_)
            if (!port->Detached() && notice.ours == jack_port_name(port->JackPort()))
                port->NoteConnection(notice.other, notice.connected);
    if (!somethingWent)
        return;
    for (auto& port : outPorts_) {
        if (port->Detached() || port->DestinationLost() || port->HasDestination(ConnectionsOf(port->JackPort())))
            continue;
        EndRoutesTo(port.get());
        Unpublish(outSlots_, port.get());
        WaitOutsideCycle();
        port->Reset();
        port->LoseDestination();
    }
}

std::vector<std::string> CJackDriver::ConnectionsOf(const jack_port_t* port) const
{
    std::vector<std::string> names;
    if (const char** connections = jack_port_get_all_connections(client_.get(), port)) {
        for (const char** name = connections; *name; ++name)
            names.emplace_back(*name);
        jack_free(connections);
    }
    return names;
}

int CJackDriver::OnXrun(void* arg)
{
    const HubEntry entry(arg);
    if (CJackDriver* self = entry.Driver())
        self->xruns_.fetch_add(1);
    return 0;
}

void CJackDriver::OnShutdown(void* arg)
{
    // On one of JACK's threads, which may be in the middle of closing: only flag and wake.
    const HubEntry entry(arg);
    if (CJackDriver* self = entry.Driver()) {
        self->serverGone_.store(true);
        sem_post(&self->wake_);
    }
}

void CJackDriver::HelperLoop()
{
    // Input is handed on in batches of about this many bytes, with the mutex let go between
    // them, so that the engine can give blocks back however much has arrived.
    constexpr std::size_t kBatchBytes = 4096;
    std::vector<std::pair<const CJackInputPort*, std::size_t>> work;
    for (;;) {
        while (sem_wait(&wake_) != 0 && errno == EINTR) {}
        if (stopping_.load())
            return;
        std::unique_lock lock(mutex_);
        HandleServerGoneIfSignalled();
        HandleLostDestinations();
        for (auto& port : outPorts_)
            if (!port->Detached())
                port->Collect();
        // Only what the rings hold now: what comes later has woken the helper again.
        work.clear();
        for (auto& port : inPorts_)
            if (!port->Detached())
                work.emplace_back(port.get(), port->RingBytes());
        for (auto& [handle, budget] : work) {
            while (budget > 0) {
                // The engine may have closed the port while the mutex was let go.
                const auto it = std::find_if(inPorts_.begin(), inPorts_.end(),
                                             [handle = handle](const auto& open) { return open.get() == handle; });
                if (it == inPorts_.end() || (*it)->Detached())
                    break;
                CJackInputPort* port = it->get();
                const std::size_t taken = port->Collect(std::min(budget, kBatchBytes));
                if (taken == 0)
                    break;  // input waits for a block, or for the rest of an event
                budget -= std::min(budget, taken);
                lock.unlock();
                lock.lock();
                HandleServerGoneIfSignalled();
            }
        }
    }
}
