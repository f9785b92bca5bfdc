// Our one client of the ALSA sequencer, "Varnholt": opened lazily and non-blocking, with an
// enlarged input buffer and a port of its own that hears the system's announcements (ports and
// clients that come and go). Without a sequencer device (/dev/snd/seq) the open fails quietly
// and is tried again only after a while.
//
// Threading: every member but ReadEvent may be called from any thread; sending and the port
// operations are serialised here. ReadEvent belongs to one reading thread.
// The operations on the sequencer are virtual so that the backend can be exercised over a
// stand-in where there is no sequencer device.
#pragma once

#include "engine/mididriver/alsa/CAlsaPortList.h"
#include "engine/mididriver/alsa/UniqueSequencer.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class CAlsaSequencer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr const char* kClientName = "Varnholt";
    // Room in user space for what arrives while the reading thread is busy: a dump at full
    // speed must not overrun it.
    static constexpr std::size_t kInputBufferBytes = std::size_t{256} * 1024;
    // The kernel's pool of events waiting for us, in cells (its upper limit).
    static constexpr std::size_t kInputPoolCells = 2000;

    explicit CAlsaSequencer(std::chrono::milliseconds retryInterval = std::chrono::seconds(5));
    virtual ~CAlsaSequencer() = default;
    CAlsaSequencer(const CAlsaSequencer&) = delete;
    CAlsaSequencer& operator=(const CAlsaSequencer&) = delete;

    // Opens the client unless it is open; after a failed attempt, the next one is made only once
    // the retry interval has passed. alsa-lib's error messages are silenced for the process.
    virtual bool Open();
    virtual bool IsOpen() const;
    std::uint64_t OpenAttempts() const;
    virtual int ClientId() const;      // -1 while closed
    virtual int AnnouncePort() const;  // -1 while closed or when the announcements could not be had

    // Every port of every client, in client and port order; empty while closed.
    virtual std::vector<CAlsaPortList::Port> QueryPorts();
    // A port of ours: its number, or a negative errno.
    virtual int CreatePort(const char* name, unsigned capability, unsigned type);
    virtual void DeletePort(int port);
    // Subscribes our port to a device's port (device -> ours) or the device's to ours (ours ->
    // device); 0 or a negative errno (-ENXIO, -ENOENT: the device's port is gone).
    virtual int ConnectFrom(int ourPort, int client, int port);
    virtual int ConnectTo(int ourPort, int client, int port);
    virtual void DisconnectFrom(int ourPort, int client, int port);
    virtual void DisconnectTo(int ourPort, int client, int port);

    // Hands a direct event to the kernel. While the destination has no room (-EAGAIN), waits a
    // little on wakeFd (may be -1) and tries again, until aborted() holds (-EINTR) or deadline
    // passes (-ETIMEDOUT). Returns 0 or a negative errno. Each -EAGAIN is counted in refusals
    // (may be null): the kernel counts it as an overflow of the receiving client's queue, and
    // throws that whole queue away at the client's next read, so what the client had not read
    // yet is lost for it.
    int Send(snd_seq_event_t& event, int wakeFd, const std::function<bool()>& aborted, Clock::time_point deadline,
             std::atomic<std::uint64_t>* refusals = nullptr);

    // The descriptors that become readable when events arrive; empty while closed.
    virtual std::vector<pollfd> InputDescriptors() const;
    // The reading thread: the next event (valid until the next call), -EAGAIN when none is
    // waiting, -ENOSPC when the kernel had to drop events for want of room.
    virtual int ReadEvent(snd_seq_event_t** event);

protected:
    // Hands one event to the kernel at once: 0 or a negative errno (-EAGAIN: no room now).
    virtual int OutputDirect(snd_seq_event_t& event);

private:
    mutable std::mutex mutex_;
    UniqueSequencer seq_;
    int clientId_ = -1;
    int announcePort_ = -1;
    const std::chrono::milliseconds retryInterval_;
    std::uint64_t attempts_ = 0;
    Clock::time_point lastAttempt_{};
};
