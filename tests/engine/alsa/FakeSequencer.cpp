/*
 * Stands in for the ALSA sequencer by keeping ports, subscriptions and traffic in memory. Towards
 * the backend, a delivered event goes into a queue and a byte into a pipe, so a thread polling the
 * pipe wakes and drains the queue through ReadEvent. The other way, OutputDirect fails, refuses or
 * records each event, and waiting tests are woken through a condition variable. One mutex guards
 * this state, so tests can steer it while the backend's threads run.
 */
#include "tests/engine/alsa/FakeSequencer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

FakeSequencer::FakeSequencer(std::vector<CAlsaPortList::Port> ports) : ports_(std::move(ports))
{
    // Non-blocking, so that draining an empty pipe in ReadEvent returns, and writing to a full one
    // does not stall a test that holds the mutex.
    if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0)
        pipe_[0] = pipe_[1] = -1;
}

FakeSequencer::~FakeSequencer()
{
    for (int fd : pipe_)
        if (fd >= 0)
            close(fd);
}

std::vector<CAlsaPortList::Port> FakeSequencer::QueryPorts()
{
    std::lock_guard lock(mutex_);
    return ports_;
}

// Numbers start at 1, clear of the announce port 0, and are not reused after DeletePort. The name
// must not be null, and it stays in the list of names after the port is deleted.
int FakeSequencer::CreatePort(const char* name, unsigned, unsigned)
{
    std::lock_guard lock(mutex_);
    ourPorts_.insert(nextPort_);
    ourPortNames_.push_back(name);
    return nextPort_++;
}

void FakeSequencer::DeletePort(int port)
{
    std::lock_guard lock(mutex_);
    ourPorts_.erase(port);
}

// A negative result set by the test is returned with nothing recorded. Connecting the same pair
// twice succeeds but leaves one entry, as the subscriptions are a set.
int FakeSequencer::ConnectFrom(int ourPort, int client, int port)
{
    std::lock_guard lock(mutex_);
    if (connectResult_ < 0)
        return connectResult_;
    subscriptions_.insert({ourPort, client, port, false});
    return 0;
}

int FakeSequencer::ConnectTo(int ourPort, int client, int port)
{
    std::lock_guard lock(mutex_);
    if (connectResult_ < 0)
        return connectResult_;
    subscriptions_.insert({ourPort, client, port, true});
    return 0;
}

// The false flag has to match the one ConnectFrom stored; a subscription that is not there is
// ignored.
void FakeSequencer::DisconnectFrom(int ourPort, int client, int port)
{
    std::lock_guard lock(mutex_);
    subscriptions_.erase({ourPort, client, port, false});
}

void FakeSequencer::DisconnectTo(int ourPort, int client, int port)
{
    std::lock_guard lock(mutex_);
    subscriptions_.erase({ourPort, client, port, true});
}

std::vector<pollfd> FakeSequencer::InputDescriptors() const
{
    return {pollfd{pipe_[0], POLLIN, 0}};
}

// Overruns are reported before queued events, one per call. The returned event lives in current_
// and is overwritten by the next successful read. The result is 1 however many events are left, so
// a caller reads on until -EAGAIN.
int FakeSequencer::ReadEvent(snd_seq_event_t** event)
{
    std::lock_guard lock(mutex_);
    if (overruns_ > 0) {
        --overruns_;
        return -ENOSPC;
    }
    if (incoming_.empty()) {
        char buffer[64];
        // The pipe is emptied only once the queue is, and under the mutex: a Deliver between the
        // two steps would otherwise lose its wake-up byte.
        while (read(pipe_[0], buffer, sizeof buffer) > 0) {}
        return -EAGAIN;
    }
    current_ = std::move(incoming_.front());
    incoming_.pop_front();
    // The payload has just moved into current_, so the event must point there and not at whatever
    // Deliver was given.
    if (snd_seq_ev_is_variable(&current_.event))
        current_.event.data.ext.ptr = current_.data.data();
    *event = &current_.event;
    return 1;
}

void FakeSequencer::Deliver(snd_seq_event_t event, std::vector<std::uint8_t> data)
{
    std::lock_guard lock(mutex_);
    incoming_.push_back(Incoming{event, std::move(data)});
    const char one = 1;
    // A write to a full pipe fails without loss, since the unread bytes already keep the
    // descriptor readable.
    [[maybe_unused]] const ssize_t written = write(pipe_[1], &one, 1);
}

void FakeSequencer::DeliverSysEx(int ourPort, const std::vector<std::uint8_t>& bytes)
{
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // Only the length is set here; ReadEvent fills in the data pointer.
    snd_seq_ev_set_sysex(&event, static_cast<unsigned>(bytes.size()), nullptr);
    event.dest.client = kOwnClient;
    event.dest.port = static_cast<unsigned char>(ourPort);
    Deliver(event, bytes);
}

void FakeSequencer::Announce(int type, int client, int port)
{
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    event.type = static_cast<snd_seq_event_type_t>(type);
    event.source.client = SND_SEQ_CLIENT_SYSTEM;
    event.source.port = SND_SEQ_PORT_SYSTEM_ANNOUNCE;
    event.dest.client = kOwnClient;
    event.dest.port = kAnnouncePort;
    event.data.addr.client = static_cast<unsigned char>(client);
    // The address field is an unsigned char, so -1 would turn into port 255; a whole client is
    // announced with port 0.
    event.data.addr.port = static_cast<unsigned char>(port < 0 ? 0 : port);
    Deliver(event);
}

void FakeSequencer::Overrun()
{
    std::lock_guard lock(mutex_);
    ++overruns_;
    const char one = 1;
    [[maybe_unused]] const ssize_t written = write(pipe_[1], &one, 1);
}

void FakeSequencer::SetConnectResult(int result)
{
    std::lock_guard lock(mutex_);
    connectResult_ = result;
}

void FakeSequencer::SetBlocked(bool blocked)
{
    std::lock_guard lock(mutex_);
    blocked_ = blocked;
}

// Replaces both counters. RefuseNext(2, 1) lets one send through, refuses the next two and takes
// the fourth.
void FakeSequencer::RefuseNext(int count, int after)
{
    std::lock_guard lock(mutex_);
    refuseNext_ = count;
    acceptBeforeRefusing_ = after;
}

void FakeSequencer::SetFailure(int error)
{
    std::lock_guard lock(mutex_);
    failure_ = error;
}

int FakeSequencer::OutputDirect(snd_seq_event_t& event)
{
    std::lock_guard lock(mutex_);
    // A set failure comes before refusals, uses up none of their counters and is not counted in
    // refusals_.
    if (failure_ < 0)
        return failure_;
    if (acceptBeforeRefusing_ > 0 && !blocked_)
        --acceptBeforeRefusing_;
    else if (blocked_ || refuseNext_ > 0) {
        if (refuseNext_ > 0)
            --refuseNext_;
        ++refusals_;
        sentChanged_.notify_all();
        return -EAGAIN;
    }
    SentEvent sent{event, {}, std::chrono::steady_clock::now()};
    // The payload belongs to the sender, who may reuse it after this call, so it is copied and the
    // stored pointer cleared.
    if (snd_seq_ev_is_variable(&event)) {
        const auto* p = static_cast<const std::uint8_t*>(event.data.ext.ptr);
        sent.data.assign(p, p + event.data.ext.len);
        sent.event.data.ext.ptr = nullptr;
    }
    sent_.push_back(std::move(sent));
    sentChanged_.notify_all();
    return 0;
}

std::vector<FakeSequencer::SentEvent> FakeSequencer::Sent() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}

// Takes no lock, because WaitForSentBytes calls it with mutex_ held and locking again would
// deadlock. A new decoder for each call keeps running state from leaking between calls.
std::vector<std::uint8_t> FakeSequencer::BytesOf(const std::vector<SentEvent>& sent) const
{
    CAlsaInputDecoder decoder;
    std::vector<std::uint8_t> bytes;
    for (const SentEvent& s : sent) {
        snd_seq_event_t event = s.event;
        if (snd_seq_ev_is_variable(&event))
            event.data.ext.ptr = const_cast<std::uint8_t*>(s.data.data());
        decoder.Decode(event, bytes);
    }
    return bytes;
}

std::vector<std::uint8_t> FakeSequencer::SentBytes() const
{
    return BytesOf(Sent());
}

// The count is of all bytes since construction, not of new ones. The whole record is decoded again
// at each wake-up.
bool FakeSequencer::WaitForSentBytes(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return sentChanged_.wait_for(lock, timeout, [&] { return BytesOf(sent_).size() >= count; });
}

std::uint64_t FakeSequencer::Refusals() const
{
    std::lock_guard lock(mutex_);
    return refusals_;
}

std::set<FakeSequencer::Subscription> FakeSequencer::Subscriptions() const
{
    std::lock_guard lock(mutex_);
    return subscriptions_;
}

std::set<int> FakeSequencer::OurPorts() const
{
    std::lock_guard lock(mutex_);
    return ourPorts_;
}

std::vector<std::string> FakeSequencer::OurPortNames() const
{
    std::lock_guard lock(mutex_);
    return ourPortNames_;
}
