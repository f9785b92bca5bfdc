#include "engine/mididriver/alsa/CAlsaDriver.h"

#include "engine/mididriver/CMidiInputAssembler.h"
#include "engine/mididriver/CWirePacer.h"
#include "engine/mididriver/alsa/CAlsaEventBlock.h"
#include "engine/mididriver/alsa/CAlsaEventBuilder.h"
#include "engine/mididriver/alsa/CAlsaInputDecoder.h"
#include "engine/mididriver/alsa/CRawMidiStatus.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kOurPortType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
// How often an unpaced send looks again for room in a raw MIDI output; USB-MIDI drains about
// a byte in 1.5 to 5 microseconds here, so a poll frees 200 to 700 bytes.
constexpr auto kRoomPoll = std::chrono::milliseconds(1);

void Wake(int fd)
{
    const std::uint64_t one = 1;
    // A full counter already wakes the reader; nothing else can go wrong with an eventfd.
    [[maybe_unused]] const ssize_t ignored = write(fd, &one, sizeof one);
}

void Drain(int fd)
{
    std::uint64_t value;
    while (read(fd, &value, sizeof value) > 0) {}
}

bool SameDevice(const CAlsaPortList::Port& a, const CAlsaPortList::Port& b)
{
    return a.client == b.client && a.port == b.port;
}

bool IsGoneError(int error)
{
    return error == -ENXIO || error == -ENOENT;
}

void PostTo(const MidiCallback& callback, MidiPort* port, unsigned message, std::intptr_t lParam)
{
    if (callback.dispatcher)
        callback.dispatcher->Post(callback.target, message, reinterpret_cast<std::uintptr_t>(port), lParam);
}

}  // namespace

struct CAlsaDriver::InPort final : MidiPort, CMidiInputAssembler::Sink {
    InPort(CMidiDriver* owner, MidiCallback cb, const CAlsaPortList::Port& dev, int ours)
        : MidiPort(owner), callback(cb), device(dev), ourPort(ours), assembler(*this)
    {
    }

    void OnShortMessage(std::uint32_t packed) override { PostTo(callback, this, MM_MIM_DATA, packed); }
    void OnBlockDone(MidiHeader* header) override { PostTo(callback, this, MM_MIM_LONGDATA, HeaderParam(header)); }

    const MidiCallback callback;
    const CAlsaPortList::Port device;
    const int ourPort;
    CMidiInputAssembler assembler;
    CAlsaInputDecoder decoder;
    bool started = false;
    std::uint64_t overruns = 0;
    // The kernel's raw MIDI input behind a hardware port, and its count once we had opened it.
    std::optional<CRawMidiStatus> rawInput;
    std::optional<std::uint64_t> rawOverrunsAtOpen;
};

struct CAlsaDriver::OutPort final : MidiPort {
    struct Pending {
        MidiHeader* header;
        CAlsaEventBlock events;
    };

    OutPort(CMidiDriver* owner, MidiCallback cb, const CAlsaPortList::Port& dev, int ours)
        : MidiPort(owner),
          callback(cb),
          device(dev),
          ourPort(ours),
          hardware(CAlsaPortList::IsHardware(dev)),
          rawOutput(CRawMidiStatus::Behind(dev)),
          builder(ours)
    {
    }

    const MidiCallback callback;
    const CAlsaPortList::Port device;
    const int ourPort;
    bool hardware;  // paced at the wire rate; mutex_ held
    // The kernel's raw MIDI output behind a hardware port, whose room an unpaced send waits for.
    const std::optional<CRawMidiStatus> rawOutput;
    std::size_t roomKnown = 0;                      // of rawOutput, less what was sent since it was read
    std::size_t unpacedPiece = kUnpacedSysExPiece;  // of an unpaced send; see OpenOutput
    CAlsaEventBuilder builder;
    CWirePacer pacer;

    std::deque<Pending> pending;
    std::size_t nextEvent = 0;  // of the front block
    bool blockStarted = false;
    bool sending = false;  // the thread is handing on an event, mutex_ released
    // Changed whenever the queue is emptied under the thread (reset, a vanished device): an
    // event it was sending then belongs to a block given back.
    std::atomic<unsigned> generation{0};
    std::atomic<bool> closing{false};
    // Events the receiving client had no room for, since the port opened: each one made the
    // kernel throw away the events waiting for that client (see CAlsaSequencer::Send).
    std::atomic<std::uint64_t> refusals{0};
    std::condition_variable changed;
    UniqueFd wakeFd;  // interrupts a send waiting for room
    std::thread thread;
};

CAlsaDriver::CAlsaDriver() : CAlsaDriver(std::make_unique<CAlsaSequencer>()) {}

CAlsaDriver::CAlsaDriver(std::unique_ptr<CAlsaSequencer> sequencer) : sequencer_(std::move(sequencer)) {}

CAlsaDriver::~CAlsaDriver()
{
    std::vector<OutPort*> outs;
    {
        std::lock_guard lock(mutex_);
        for (auto& [number, port] : outPorts_) {
            port->closing = true;
            Wake(port->wakeFd.Get());
            port->changed.notify_all();
            outs.push_back(port.get());
        }
    }
    for (OutPort* port : outs)
        if (port->thread.joinable())
            port->thread.join();
    if (inputThread_.joinable()) {
        stopping_ = true;
        Wake(wakeFd_.Get());
        inputThread_.join();
    }
    // Our ports go with the client when the sequencer closes.
}

// ---------------------------------------------------------------------------------------------
// The client and the port lists

bool CAlsaDriver::EnsureOpen()
{
    if (!sequencer_->Open())
        return false;
    std::lock_guard lock(mutex_);
    if (!inputThread_.joinable()) {
        wakeFd_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (!wakeFd_.Valid())
            return false;
        inputThread_ = std::thread([this] { InputLoop(); });
    }
    return true;
}

CAlsaPortList CAlsaDriver::CurrentPorts()
{
    if (!EnsureOpen())
        return CAlsaPortList();
    return CAlsaPortList(sequencer_->QueryPorts(), sequencer_->ClientId());
}

CAlsaDriver::Lock CAlsaDriver::LockPorts()
{
    return Lock(mutex_);
}

unsigned CAlsaDriver::CountInputs()
{
    return static_cast<unsigned>(CurrentPorts().Inputs().size());
}

unsigned CAlsaDriver::CountOutputs()
{
    return static_cast<unsigned>(CurrentPorts().Outputs().size());
}

MMRESULT CAlsaDriver::NameOfInput(unsigned deviceId, std::string& name)
{
    const CAlsaPortList ports = CurrentPorts();
    if (deviceId >= ports.Inputs().size())
        return MMSYSERR_BADDEVICEID;
    name = CAlsaPortList::DisplayName(ports.Inputs()[deviceId]);
    return MMSYSERR_NOERROR;
}

MMRESULT CAlsaDriver::NameOfOutput(unsigned deviceId, std::string& name)
{
    const CAlsaPortList ports = CurrentPorts();
    if (deviceId >= ports.Outputs().size())
        return MMSYSERR_BADDEVICEID;
    name = CAlsaPortList::DisplayName(ports.Outputs()[deviceId]);
    return MMSYSERR_NOERROR;
}

std::uint64_t CAlsaDriver::InputOverruns() const
{
    std::lock_guard lock(mutex_);
    return overruns_;
}

std::uint64_t CAlsaDriver::InputOverruns(HMIDIIN handle) const
{
    std::lock_guard lock(mutex_);
    const InPort* port = AsIn(handle);
    return port ? port->overruns : 0;
}

std::uint64_t CAlsaDriver::LostInput(const MidiPort& port)
{
    const auto& in = static_cast<const InPort&>(port);
    return in.overruns + in.assembler.DroppedSysExBytes();
}

std::uint64_t CAlsaDriver::QueueOverruns(const MidiPort& port)
{
    // The sequencer's queue for our client overflowed (snd_seq_event_input gave -ENOSPC): the
    // kernel dropped every event it held.
    return static_cast<const InPort&>(port).overruns;
}

bool CAlsaDriver::SystemInputLost(const MidiPort& port, std::uint64_t& bytes)
{
    const auto& in = static_cast<const InPort&>(port);
    if (!in.rawInput || !in.rawOverrunsAtOpen)
        return false;
    const std::optional<std::uint64_t> now = in.rawInput->InputOverruns();
    if (!now)
        return false;
    // A count below the first one: the kernel closed and opened the input again, from 0.
    bytes = *now >= *in.rawOverrunsAtOpen ? *now - *in.rawOverrunsAtOpen : *now;
    return true;
}

bool CAlsaDriver::CableRateDefault(unsigned deviceId, bool& paced)
{
    const CAlsaPortList ports = CurrentPorts();
    if (deviceId >= ports.Outputs().size())
        return false;
    paced = CAlsaPortList::IsHardware(ports.Outputs()[deviceId]);
    return true;
}

MMRESULT CAlsaDriver::SetCableRate(MidiPort& port, bool paced)
{
    auto& out = static_cast<OutPort&>(port);
    // Set by the engine before its first block; the output thread reads it at each event.
    out.hardware = paced;
    out.changed.notify_all();
    return MMSYSERR_NOERROR;
}

bool CAlsaDriver::SysExProgress(const MidiPort& port, std::uint64_t& bytesSeen, bool& inMessage)
{
    const auto& in = static_cast<const InPort&>(port);
    bytesSeen = in.assembler.SysExBytesSeen();
    inMessage = in.assembler.InSysEx();
    return true;
}

std::uint64_t CAlsaDriver::StrayOutput(const MidiPort& port)
{
    return static_cast<const OutPort&>(port).builder.StrayBytes();
}

std::uint64_t CAlsaDriver::ReceiverOverflows(const MidiPort& port)
{
    return static_cast<const OutPort&>(port).refusals.load();
}

int CAlsaDriver::ClientId() const
{
    return sequencer_->ClientId();
}

std::uint64_t CAlsaDriver::SequencerOpenAttempts() const
{
    return sequencer_->OpenAttempts();
}

CAlsaDriver::InPort* CAlsaDriver::AsIn(HMIDIIN handle) const
{
    for (const auto& [number, port] : inPorts_)
        if (handle == static_cast<MidiPort*>(port.get()))
            return port.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Input

MMRESULT CAlsaDriver::OpenInput(unsigned deviceId, MidiCallback callback, MidiPort*& handle)
{
    const CAlsaPortList ports = CurrentPorts();
    if (deviceId >= ports.Inputs().size())
        return MMSYSERR_BADDEVICEID;
    const CAlsaPortList::Port& device = ports.Inputs()[deviceId];

    std::lock_guard lock(mutex_);
    for (const auto& [number, open] : inPorts_)
        if (SameDevice(open->device, device))
            return MMSYSERR_ALLOCATED;
    const int ours =
        sequencer_->CreatePort(kInputPortName, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, kOurPortType);
    if (ours < 0)
        return MMSYSERR_ERROR;
    auto port = std::make_unique<InPort>(this, callback, device, ours);
    if (!port->decoder.IsValid()) {
        sequencer_->DeletePort(ours);
        return MMSYSERR_NOMEM;
    }
    InPort* raw = port.get();
    // In the table before the subscription: the first events may follow it at once.
    inPorts_[ours] = std::move(port);
    const int result = sequencer_->ConnectFrom(ours, device.client, device.port);
    if (result < 0) {
        inPorts_.erase(ours);
        sequencer_->DeletePort(ours);
        return IsGoneError(result) ? MMSYSERR_BADDEVICEID : MMSYSERR_ERROR;
    }
    // The subscription has made the kernel open the raw MIDI input: its count shows from now.
    raw->rawInput = CRawMidiStatus::Behind(device);
    if (raw->rawInput)
        raw->rawOverrunsAtOpen = raw->rawInput->InputOverruns();
    handle = raw;
    return MMSYSERR_NOERROR;
}

MMRESULT CAlsaDriver::StartInput(MidiPort& port)
{
    static_cast<InPort&>(port).started = true;
    return MMSYSERR_NOERROR;
}

void CAlsaDriver::StopInput(MidiPort& port)
{
    static_cast<InPort&>(port).started = false;
}

void CAlsaDriver::ResetInput(MidiPort& port)
{
    auto& in = static_cast<InPort&>(port);
    in.started = false;
    in.assembler.Reset();
}

bool CAlsaDriver::HoldsBlocks(const MidiPort& port)
{
    for (const auto& [number, in] : inPorts_)
        if (in.get() == &port)
            return in->assembler.HasBlocks();
    return !static_cast<const OutPort&>(port).pending.empty();
}

void CAlsaDriver::CloseInput(Lock&, MidiPort& port)
{
    auto& in = static_cast<InPort&>(port);
    if (!in.gone)
        sequencer_->DisconnectFrom(in.ourPort, in.device.client, in.device.port);
    sequencer_->DeletePort(in.ourPort);
    inPorts_.erase(in.ourPort);
}

MMRESULT CAlsaDriver::AddInputBlock(MidiPort& port, MidiHeader* header)
{
    static_cast<InPort&>(port).assembler.AddBlock(header);
    return MMSYSERR_NOERROR;
}

void CAlsaDriver::InputLoop()
{
    std::vector<pollfd> fds = sequencer_->InputDescriptors();
    fds.push_back(pollfd{wakeFd_.Get(), POLLIN, 0});
    std::vector<std::uint8_t> bytes;
    while (!stopping_) {
        for (pollfd& fd : fds)
            fd.revents = 0;
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR)
                poll(nullptr, 0, 10);  // should not happen; never spin
            continue;
        }
        if (fds.back().revents)
            Drain(wakeFd_.Get());
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int result = sequencer_->ReadEvent(&event);
            if (result == -ENOSPC) {
                std::lock_guard lock(mutex_);
                ++overruns_;
                for (auto& [number, port] : inPorts_)
                    ++port->overruns;
                continue;
            }
            if (result == -EAGAIN)
                break;
            if (result < 0) {
                poll(nullptr, 0, 10);  // an unexpected error: never spin on it
                break;
            }
            if (!event)
                break;
            HandleEvent(*event, bytes);
        }
    }
}

void CAlsaDriver::HandleEvent(const snd_seq_event_t& event, std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(mutex_);
    if (event.dest.port == sequencer_->AnnouncePort() && event.source.client == SND_SEQ_CLIENT_SYSTEM) {
        if (event.type == SND_SEQ_EVENT_PORT_EXIT)
            PortGone(event.data.addr.client, event.data.addr.port);
        else if (event.type == SND_SEQ_EVENT_CLIENT_EXIT)
            PortGone(event.data.addr.client, -1);
        return;
    }
    const auto it = inPorts_.find(event.dest.port);
    if (it == inPorts_.end())
        return;
    InPort& port = *it->second;
    if (!port.started || port.gone)
        return;
    bytes.clear();
    if (port.decoder.Decode(event, bytes) > 0)
        port.assembler.Feed(bytes.data(), bytes.size());
}

void CAlsaDriver::PortGone(int client, int port)
{
    const auto matches = [&](const CAlsaPortList::Port& device) {
        return device.client == client && (port < 0 || device.port == port);
    };
    for (auto& [number, in] : inPorts_) {
        if (in->gone || !matches(in->device))
            continue;
        in->gone = true;
        in->started = false;
        in->assembler.Reset();  // every block back, the one being filled with its bytes so far
    }
    for (auto& [number, out] : outPorts_)
        if (!out->gone && matches(out->device))
            FailOutput(*out);
}

// ---------------------------------------------------------------------------------------------
// Output

MMRESULT CAlsaDriver::OpenOutput(unsigned deviceId, MidiCallback callback, MidiPort*& handle)
{
    const CAlsaPortList ports = CurrentPorts();
    if (deviceId >= ports.Outputs().size())
        return MMSYSERR_BADDEVICEID;
    const CAlsaPortList::Port& device = ports.Outputs()[deviceId];

    std::lock_guard lock(mutex_);
    for (const auto& [number, open] : outPorts_)
        if (SameDevice(open->device, device))
            return MMSYSERR_ALLOCATED;
    const int ours =
        sequencer_->CreatePort(kOutputPortName, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, kOurPortType);
    if (ours < 0)
        return MMSYSERR_ERROR;
    auto port = std::make_unique<OutPort>(this, callback, device, ours);
    port->wakeFd.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!port->builder.IsValid() || !port->wakeFd.Valid()) {
        sequencer_->DeletePort(ours);
        return MMSYSERR_NOMEM;
    }
    const int result = sequencer_->ConnectTo(ours, device.client, device.port);
    if (result < 0) {
        sequencer_->DeletePort(ours);
        return IsGoneError(result) ? MMSYSERR_BADDEVICEID : MMSYSERR_ERROR;
    }
    OutPort* raw = port.get();
    // The subscription has made the kernel open the raw MIDI output: its buffer shows now.
    if (raw->rawOutput) {
        const std::optional<std::uint64_t> buffer = raw->rawOutput->OutputBufferSize();
        raw->unpacedPiece = buffer && *buffer > 0
                                ? static_cast<std::size_t>(std::min<std::uint64_t>(*buffer, kUnpacedSysExPiece))
                                : CAlsaEventBuilder::kSysExPiece;
    }
    outPorts_[ours] = std::move(port);
    raw->thread = std::thread([this, raw] { OutputLoop(*raw); });
    handle = raw;
    return MMSYSERR_NOERROR;
}

void CAlsaDriver::GiveBackAll(OutPort& port)
{
    while (!port.pending.empty()) {
        MidiHeader* header = port.pending.front().header;
        port.pending.pop_front();
        header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        PostTo(port.callback, &port, MM_MOM_DONE, HeaderParam(header));
    }
    port.nextEvent = 0;
    port.blockStarted = false;
    ++port.generation;
    Wake(port.wakeFd.Get());
    port.changed.notify_all();
}

void CAlsaDriver::FailOutput(OutPort& port)
{
    port.gone = true;
    GiveBackAll(port);
}

void CAlsaDriver::ResetOutput(Lock& lock, MidiPort& handle)
{
    auto& port = static_cast<OutPort&>(handle);
    GiveBackAll(port);
    port.builder.Reset();
    // Nothing of a block given back may reach the device after the reset: wait out an event
    // being handed on (a send waiting for room has been woken and gives up).
    port.changed.wait(lock, [&port] { return !port.sending; });
}

void CAlsaDriver::CloseOutput(Lock& lock, MidiPort& handle)
{
    auto& port = static_cast<OutPort&>(handle);
    port.closing = true;
    Wake(port.wakeFd.Get());
    port.changed.notify_all();
    lock.unlock();
    port.thread.join();
    lock.lock();
    if (!port.gone)
        sequencer_->DisconnectTo(port.ourPort, port.device.client, port.device.port);
    sequencer_->DeletePort(port.ourPort);
    outPorts_.erase(port.ourPort);
}

MMRESULT CAlsaDriver::SendLong(MidiPort& handle, MidiHeader* header)
{
    auto& port = static_cast<OutPort&>(handle);
    OutPort::Pending block{header, {}};
    port.builder.SetSysExPiece(port.hardware ? CAlsaEventBuilder::kSysExPiece : port.unpacedPiece);
    port.builder.AddBytes(header->lpData, header->dwBufferLength, block.events);
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    const bool first = port.pending.empty() && !port.sending;
    port.pending.push_back(std::move(block));
    // Unpaced and first in line: handed on here, which saves waking the output thread for
    // each block; it is woken only for what the receiver did not take at once.
    if (first && !port.hardware)
        SendAtOnce(port);
    if (!port.pending.empty())
        port.changed.notify_all();
    return MMSYSERR_NOERROR;
}

void CAlsaDriver::SendAtOnce(OutPort& port)
{
    const OutPort::Pending& block = port.pending.front();
    while (port.nextEvent < block.events.Size()) {
        const std::size_t need = block.events.WireBytes(port.nextEvent);
        if (!HasRoom(port, need))
            return;
        snd_seq_event_t event = block.events.Event(port.nextEvent);
        // One try: a receiver without room leaves the event to the output thread, which waits.
        const int result = sequencer_->Send(event, -1, {}, Clock::time_point::min(), &port.refusals);
        if (result == -ETIMEDOUT)
            return;
        if (result < 0) {
            FailOutput(port);  // as the output thread would
            return;
        }
        Sent(port, need);
        ++port.nextEvent;
    }
    CompleteFront(port);
}

bool CAlsaDriver::HasRoom(OutPort& port, std::size_t need)
{
    // Unpaced into a hardware port: the kernel drops, unreported, an event that finds too
    // little room in the raw MIDI output behind the port, so each waits for room there. The
    // room last read is spent by the events sent since; it is read again only when it runs
    // short.
    if (port.hardware || !port.rawOutput || port.roomKnown >= need)
        return true;
    const std::optional<std::uint64_t> room = port.rawOutput->OutputRoom();
    port.roomKnown = room ? static_cast<std::size_t>(*room) : SIZE_MAX;
    return port.roomKnown >= need;
}

void CAlsaDriver::Sent(OutPort& port, std::size_t bytes)
{
    if (port.roomKnown != SIZE_MAX)
        port.roomKnown = port.roomKnown > bytes ? port.roomKnown - bytes : 0;
}

void CAlsaDriver::CompleteFront(OutPort& port)
{
    MidiHeader* header = port.pending.front().header;
    port.pending.pop_front();
    port.nextEvent = 0;
    port.blockStarted = false;
    header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
    PostTo(port.callback, &port, MM_MOM_DONE, HeaderParam(header));
}

MMRESULT CAlsaDriver::SendShort(Lock& lock, MidiPort& handle, const midibytes::ShortMessage& message)
{
    auto& port = static_cast<OutPort&>(handle);
    CAlsaEventBlock events;
    port.builder.AddMessage(message.bytes, message.size, events);
    const auto now = Clock::now();
    if (port.hardware)
        port.pacer.AddImmediate(now, message.size);
    // The engine's calls are serialised, so the port outlives this call; the output thread and
    // the input thread do not wait on the send.
    lock.unlock();
    int result = 0;
    for (std::size_t i = 0; i < events.Size() && result == 0; ++i) {
        snd_seq_event_t event = events.Event(i);
        result = sequencer_->Send(event, -1, {}, now + kShortMessageWait, &port.refusals);
    }
    if (result == 0)
        return MMSYSERR_NOERROR;
    if (!IsGoneError(result))
        return MMSYSERR_ERROR;
    lock.lock();
    if (!port.gone)
        FailOutput(port);
    return MMSYSERR_NODRIVER;
}

void CAlsaDriver::OutputLoop(OutPort& port)
{
    std::vector<std::uint8_t> data;
    std::unique_lock lock(mutex_);
    while (!port.closing) {
        if (port.pending.empty()) {
            port.changed.wait(lock);
            continue;
        }
        OutPort::Pending& block = port.pending.front();
        const auto now = Clock::now();
        if (!port.blockStarted) {
            if (port.hardware)
                port.pacer.StartBlock(now);
            port.blockStarted = true;
        }
        if (port.nextEvent >= block.events.Size()) {
            if (port.hardware) {
                const auto done = port.pacer.DueAt(block.events.TotalWireBytes());
                if (now < done) {
                    port.changed.wait_until(lock, done);
                    continue;
                }
            }
            CompleteFront(port);
            continue;
        }

        const std::size_t index = port.nextEvent;
        if (port.hardware) {
            const auto due = port.pacer.DueAt(block.events.OffsetOf(index));
            if (now < due) {
                port.changed.wait_until(lock, due);
                continue;
            }
        }
        const std::size_t need = block.events.WireBytes(index);
        if (!HasRoom(port, need)) {
            port.changed.wait_for(lock, kRoomPoll);
            continue;
        }
        // A copy of the event and its bytes: the block may be given back while it is sent.
        snd_seq_event_t event = block.events.Event(index);
        if (snd_seq_ev_is_variable(&event)) {
            const auto* from = static_cast<const std::uint8_t*>(event.data.ext.ptr);
            data.assign(from, from + event.data.ext.len);
            event.data.ext.ptr = data.data();
        }
        const std::uint64_t endOffset = block.events.OffsetOf(index) + block.events.WireBytes(index);
        const unsigned generation = port.generation;
        port.sending = true;
        lock.unlock();
        const int result = sequencer_->Send(
            event, port.wakeFd.Get(), [&port, generation] { return port.closing || port.generation != generation; },
            Clock::time_point::max(), &port.refusals);
        lock.lock();
        port.sending = false;
        port.changed.notify_all();
        if (port.generation != generation || result == -EINTR)
            continue;  // the block was given back meanwhile, or the port is closing
        if (result < 0) {
            // The device is gone, or the event cannot be delivered: dropping it would corrupt
            // the data, so the transfer ends here.
            FailOutput(port);
            continue;
        }
        if (port.hardware)
            port.pacer.Commit(endOffset);
        Sent(port, need);
        ++port.nextEvent;
    }
}
