/*
 * Keeps one ALSA sequencer handle behind a mutex: Open makes it, and the calls that need it return
 * nothing or -ENODEV while there is none. Port operations and output run on the caller's thread.
 * Send adds the waiting around OutputDirect, which takes the lock for one try at a time, so a full
 * destination does not keep other callers out. Once open, the handle stays until the object is
 * destroyed, and ReadEvent relies on that.
 */
#include "engine/mididriver/alsa/CAlsaSequencer.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

// alsa-lib reports a missing /dev/snd/seq on stderr; the backend's absence is not an error.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaErrors()
{
    // The handler is set for the whole process, so call_once keeps two objects opening at the same
    // moment from both setting it.
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&IgnoreAlsaError); });
}

// How long a send waits for a full destination before trying again.
constexpr int kRetryWaitMs = 2;

// Needs a non-blocking descriptor: the loop ends only when a read fails or returns nothing, and
// would hang on a blocking one. The buffer is eight bytes because an eventfd refuses a shorter
// read.
void Drain(int fd)
{
    std::uint64_t value;
    while (read(fd, &value, sizeof value) > 0) {}
}

// ALSA's info records are opaque and come from its own malloc calls, so each goes back through the
// matching free, on early returns too.
struct ClientInfoDeleter {
    void operator()(snd_seq_client_info_t* info) const { snd_seq_client_info_free(info); }
};
struct PortInfoDeleter {
    void operator()(snd_seq_port_info_t* info) const { snd_seq_port_info_free(info); }
};

}  // namespace

CAlsaSequencer::CAlsaSequencer(std::chrono::milliseconds retryInterval) : retryInterval_(retryInterval) {}

bool CAlsaSequencer::Open()
{
    std::lock_guard lock(mutex_);
    if (seq_.get())
        return true;
    const auto now = Clock::now();
    // The count is tested first because lastAttempt_ starts at the clock's epoch, which may be
    // less than an interval ago just after boot. With 5 s, a failure at 10 s refuses a call at 12
    // s and lets one at 15 s through.
    if (attempts_ > 0 && now - lastAttempt_ < retryInterval_)
        return false;
    lastAttempt_ = now;
    ++attempts_;

    SilenceAlsaErrors();
    snd_seq_t* opened = nullptr;
    // Non-blocking mode makes a full destination or an empty input return -EAGAIN. Otherwise
    // OutputDirect could sleep with the mutex held and stall every other caller.
    if (snd_seq_open(&opened, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return false;
    UniqueSequencer owned(opened);
    snd_seq_t* const seq = owned.get();
    snd_seq_set_client_name(seq, kClientName);
    // Larger room for input is worth having but not required: failures leave the defaults.
    snd_seq_set_input_buffer_size(seq, kInputBufferBytes);
    snd_seq_set_client_pool_input(seq, kInputPoolCells);

    const int announce = snd_seq_create_simple_port(
        seq, "Announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
    // Without the announcements the backend works on, but does not notice a device vanish.
    announcePort_ = -1;
    if (announce >= 0) {
        // A port that hears nothing is of no use, so it is removed and announcePort_ stays -1.
        if (snd_seq_connect_from(seq, announce, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
            snd_seq_delete_simple_port(seq, announce);
        else
            announcePort_ = announce;
    }
    clientId_ = snd_seq_client_id(seq);
    seq_ = std::move(owned);
    return true;
}

bool CAlsaSequencer::IsOpen() const
{
    std::lock_guard lock(mutex_);
    return seq_ != nullptr;
}

std::uint64_t CAlsaSequencer::OpenAttempts() const
{
    std::lock_guard lock(mutex_);
    return attempts_;
}

int CAlsaSequencer::ClientId() const
{
    std::lock_guard lock(mutex_);
    return clientId_;
}

int CAlsaSequencer::AnnouncePort() const
{
    std::lock_guard lock(mutex_);
    return announcePort_;
}

std::vector<CAlsaPortList::Port> CAlsaSequencer::QueryPorts()
{
    std::vector<CAlsaPortList::Port> ports;
    std::lock_guard lock(mutex_);
    if (!seq_)
        return ports;
    snd_seq_client_info_t* clientRaw = nullptr;
    snd_seq_port_info_t* portRaw = nullptr;
    if (snd_seq_client_info_malloc(&clientRaw) < 0)
        return ports;
    std::unique_ptr<snd_seq_client_info_t, ClientInfoDeleter> clientInfo(clientRaw);
    if (snd_seq_port_info_malloc(&portRaw) < 0)
        return ports;
    std::unique_ptr<snd_seq_port_info_t, PortInfoDeleter> portInfo(portRaw);

    // The query returns the next client above the one set, so -1 makes client 0 the first.
    snd_seq_client_info_set_client(clientRaw, -1);
    while (snd_seq_query_next_client(seq_.get(), clientRaw) >= 0) {
        const int client = snd_seq_client_info_get_client(clientRaw);
        const char* clientName = snd_seq_client_info_get_name(clientRaw);
        const int card = snd_seq_client_info_get_card(clientRaw);
        snd_seq_port_info_set_client(portRaw, client);
        // Set back for each client; otherwise the search would go on from the last port number of
        // the client before.
        snd_seq_port_info_set_port(portRaw, -1);
        while (snd_seq_query_next_port(seq_.get(), portRaw) >= 0) {
            const char* portName = snd_seq_port_info_get_name(portRaw);
            // The names are copied into strings here because the pointers lead into records that
            // the next query overwrites.
            ports.push_back(CAlsaPortList::Port{
                client, snd_seq_port_info_get_port(portRaw), clientName ? clientName : "", portName ? portName : "",
                snd_seq_port_info_get_capability(portRaw), snd_seq_port_info_get_type(portRaw), card < 0 ? -1 : card});
        }
    }
    return ports;
}

int CAlsaSequencer::CreatePort(const char* name, unsigned capability, unsigned type)
{
    std::lock_guard lock(mutex_);
    if (!seq_)
        return -ENODEV;
    return snd_seq_create_simple_port(seq_.get(), name, capability, type);
}

void CAlsaSequencer::DeletePort(int port)
{
    std::lock_guard lock(mutex_);
    if (seq_.get())
        snd_seq_delete_simple_port(seq_.get(), port);
}

int CAlsaSequencer::ConnectFrom(int ourPort, int client, int port)
{
    std::lock_guard lock(mutex_);
    // A positive result also means success, so min folds it into 0 and lets negative errors
    // through.
    return seq_ ? std::min(snd_seq_connect_from(seq_.get(), ourPort, client, port), 0) : -ENODEV;
}

int CAlsaSequencer::ConnectTo(int ourPort, int client, int port)
{
    std::lock_guard lock(mutex_);
    return seq_ ? std::min(snd_seq_connect_to(seq_.get(), ourPort, client, port), 0) : -ENODEV;
}

void CAlsaSequencer::DisconnectFrom(int ourPort, int client, int port)
{
    std::lock_guard lock(mutex_);
    if (seq_.get())
        snd_seq_disconnect_from(seq_.get(), ourPort, client, port);
}

void CAlsaSequencer::DisconnectTo(int ourPort, int client, int port)
{
    std::lock_guard lock(mutex_);
    if (seq_.get())
        snd_seq_disconnect_to(seq_.get(), ourPort, client, port);
}

int CAlsaSequencer::Send(snd_seq_event_t& event, int wakeFd, const std::function<bool()>& aborted,
                         Clock::time_point deadline, std::atomic<std::uint64_t>* refusals)
{
    // The deadline is looked at only after a refusal, so a call whose deadline has already passed
    // still gets one try, unless aborted() holds.
    for (;;) {
        if (aborted && aborted())
            return -EINTR;
        const int result = OutputDirect(event);
        if (result >= 0)
            return 0;
        if (result != -EAGAIN)
            return result;
        // Counted before the deadline check, so the refusal that ends in -ETIMEDOUT is included.
        if (refusals)
            refusals->fetch_add(1);
        // A direct event takes no room of ours: -EAGAIN means the receiving client's queue is
        // full, and nothing can be polled for that; it empties as the client reads.
        if (Clock::now() >= deadline)
            return -ETIMEDOUT;
        if (wakeFd >= 0) {
            pollfd wake{wakeFd, POLLIN, 0};
            // Left unread, the wake-up would make each later poll return at once, and the loop
            // would spin instead of pausing.
            if (poll(&wake, 1, kRetryWaitMs) > 0)
                Drain(wakeFd);
        } else {
            poll(nullptr, 0, kRetryWaitMs);
        }
    }
}

int CAlsaSequencer::OutputDirect(snd_seq_event_t& event)
{
    std::lock_guard lock(mutex_);
    if (!seq_)
        return -ENODEV;
    const int result = snd_seq_event_output_direct(seq_.get(), &event);
    return result < 0 ? result : 0;
}

std::vector<pollfd> CAlsaSequencer::InputDescriptors() const
{
    std::lock_guard lock(mutex_);
    std::vector<pollfd> fds;
    if (!seq_)
        return fds;
    const int count = snd_seq_poll_descriptors_count(seq_.get(), POLLIN);
    if (count <= 0)
        return fds;
    fds.resize(static_cast<std::size_t>(count));
    const int filled = snd_seq_poll_descriptors(seq_.get(), fds.data(), static_cast<unsigned>(count), POLLIN);
    // Fewer descriptors may be filled than were counted; the rest would be zeroed entries, which
    // name descriptor 0.
    fds.resize(static_cast<std::size_t>(std::max(filled, 0)));
    return fds;
}

int CAlsaSequencer::ReadEvent(snd_seq_event_t** event)
{
    // Reading touches only the input buffer, which no other member uses: no lock, so that a
    // send waiting for room never holds up the input.
    snd_seq_t* seq;
    {
        std::lock_guard lock(mutex_);
        // The pointer is used after the lock is released. That holds because Open never replaces a
        // handle once set; the reading thread must have stopped before the object is destroyed.
        seq = seq_.get();
    }
    if (!seq)
        return -ENODEV;
    return snd_seq_event_input(seq, event);
}
