/*
 * Runs a JACK client whose process callback exchanges MIDI events with the calling thread through
 * two byte rings. Received events enter received_ as records of length, frame time and bytes, and
 * Drain moves them into plain vectors whenever a getter needs them. Play queues records of length
 * and bytes in toPlay_, which the callback sends within a byte budget per cycle. Each ring has one
 * writer and one reader, so Play and the getters belong on a single thread.
 */
#include "tests/e2e/CJackPeer.h"

#include "engine/mididriver/jack/JackSanitizer.h"

#include <jack/midiport.h>

#include <cstring>
#include <thread>

namespace {

constexpr std::size_t kRingBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxEvent = 32 * 1024;

}  // namespace

CJackPeer::CJackPeer(const std::string& clientName, const std::string& serverName, bool physicalInput)
    : received_(kRingBytes), toPlay_(kRingBytes), jack_(clientName, {serverName, physicalInput})
{
    // The callback uses both rings as soon as the client is active, so it is activated only when
    // both are valid.
    if (received_.Valid() && toPlay_.Valid())
        jack_.Activate(&CJackPeer::OnProcess, this);
    else
        jack_.Close();
}

CJackPeer::~CJackPeer() = default;

int CJackPeer::OnProcess(jack_nframes_t frames, void* arg)
{
    auto* self = static_cast<CJackPeer*>(arg);
    // The exchange takes the request and clears it, so one request delays one cycle only;
    // stalling_ is set for as long as the sleep lasts.
    if (const std::int64_t stall = self->stallMilliseconds_.exchange(0); stall > 0) {
        self->stalling_.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        self->stalling_.store(false);
    }

    void* in = jack_port_get_buffer(self->jack_.In(), frames);
    jacksanitizer::BufferTaken(in);
    const jack_nframes_t count = jack_midi_get_event_count(in);
    const jack_nframes_t cycleStart = jack_last_frame_time(self->jack_.Client());
    // Unsigned: the frame time wraps around.
    if (self->cycleSeen_ && cycleStart - self->lastCycleStart_ > frames)
        self->missedCycles_.fetch_add((cycleStart - self->lastCycleStart_ - 1) / frames);
    self->lastCycleStart_ = cycleStart;
    self->cycleSeen_ = true;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, i) != 0)
            continue;
        const auto length = static_cast<std::uint32_t>(event.size);
        // Events of one cycle share its start time; their offset within the cycle is not added.
        const jack_nframes_t at = cycleStart;
        // The one writer: the space seen here stays free for the three writes.
        if (self->received_.WriteSpace() >= sizeof length + sizeof at + length) {
            self->received_.Write(&length, sizeof length);
            self->received_.Write(&at, sizeof at);
            self->received_.Write(event.buffer, length);
        }
    }

    jacksanitizer::BufferDone(in);

    void* out = jack_port_get_buffer(self->jack_.Out(), frames);
    jacksanitizer::BufferTaken(out);
    jack_midi_clear_buffer(out);
    const std::size_t budget = self->bytesPerCycle_.load();
    std::size_t sent = 0;
    jack_nframes_t time = 0;
    std::uint32_t length = 0;
    while (self->toPlay_.Peek(&length, sizeof length)) {
        // The first event of a cycle passes whatever its size, or one larger than the budget would
        // block the queue for good. With a budget of 100, events of 60, 50 and 30 bytes go out as
        // 60, then 50 and 30.
        if (sent > 0 && sent + length > budget)
            break;
        if (self->toPlay_.ReadSpace() < sizeof length + length)
            break;
        jack_midi_data_t* room = jack_midi_event_reserve(out, time, length);
        // Peek has consumed nothing, so an event that finds no room stays queued for the next
        // cycle.
        if (!room)
            break;
        self->toPlay_.Read(nullptr, sizeof length);
        self->toPlay_.Read(room, length);
        sent += length;
        self->played_.fetch_add(1);
        // JACK wants event times in order and below frames: they run 0, 1, 2 and so on, and any
        // further events share the last frame.
        if (time + 1 < frames)
            ++time;
    }
    jacksanitizer::BufferDone(out);
    return 0;
}

bool CJackPeer::Play(const std::vector<Event>& events, std::size_t bytesPerCycle)
{
    if (!jack_.Client())
        return false;
    // Everything is checked before anything is queued, so a refused call leaves the ring as it
    // was. Events of 3 and 5 bytes need 7 + 9 = 16 bytes.
    std::size_t needed = 0;
    for (const auto& event : events) {
        if (event.empty() || event.size() > kMaxEvent)
            return false;
        needed += sizeof(std::uint32_t) + event.size();
    }
    if (toPlay_.WriteSpace() < needed)
        return false;
    // The new budget also applies to events still queued from an earlier call.
    bytesPerCycle_.store(bytesPerCycle);
    for (const auto& event : events) {
        const auto length = static_cast<std::uint32_t>(event.size());
        std::vector<char> record(sizeof length + length);
        std::memcpy(record.data(), &length, sizeof length);
        std::memcpy(record.data() + sizeof length, event.data(), length);
        toPlay_.Write(record.data(), record.size());
    }
    queued_.fetch_add(events.size());
    return true;
}

bool CJackPeer::Played()
{
    // Counts events placed in the output buffer, which does not show that a receiver has got them.
    return played_.load() == queued_.load();
}

void CJackPeer::Drain()
{
    if (!jack_.Client())
        return;
    std::uint32_t length = 0;
    jack_nframes_t at = 0;
    // Reads in the order OnProcess writes, and leaves a record alone until all of it is there.
    // Both vectors grow together, so an index means the same event in each.
    while (received_.Peek(&length, sizeof length) && received_.ReadSpace() >= sizeof length + sizeof at + length) {
        received_.Read(nullptr, sizeof length);
        received_.Read(&at, sizeof at);
        eventFrames_.push_back(at);
        Event event(length);
        received_.Read(event.data(), length);
        byteCount_ += length;
        events_.push_back(std::move(event));
    }
}

const std::vector<CJackPeer::Event>& CJackPeer::Events()
{
    // The returned reference is to the live vector, which later getter calls may extend,
    // invalidating iterators into it.
    Drain();
    return events_;
}

const std::vector<jack_nframes_t>& CJackPeer::EventFrames()
{
    Drain();
    return eventFrames_;
}

std::vector<std::uint8_t> CJackPeer::Bytes()
{
    Drain();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(byteCount_);
    for (const auto& event : events_)
        bytes.insert(bytes.end(), event.begin(), event.end());
    return bytes;
}

std::size_t CJackPeer::ByteCount()
{
    Drain();
    return byteCount_;
}

std::vector<std::string> CJackPeer::ConnectionsOf(bool input) const
{
    std::vector<std::string> names;
    if (!jack_.Client())
        return names;
    const char** connections = jack_port_get_all_connections(jack_.Client(), input ? jack_.In() : jack_.Out());
    if (!connections)
        return names;
    for (const char** c = connections; *c; ++c)
        names.emplace_back(*c);
    // JACK allocated the array, so it is released with jack_free once the names have been copied.
    jack_free(connections);
    return names;
}

bool CJackPeer::Disconnect(const std::string& source, const std::string& destination) const
{
    return jack_.Client() && jack_disconnect(jack_.Client(), source.c_str(), destination.c_str()) == 0;
}

bool CJackPeer::PortExists(const std::string& name) const
{
    return jack_.Client() && jack_port_by_name(jack_.Client(), name.c_str()) != nullptr;
}

std::vector<std::string> CJackPeer::MidiPortsOf(const std::string& clientName) const
{
    std::vector<std::string> names;
    if (!jack_.Client())
        return names;
    // JACK reads this as a regular expression; the anchor and the colon keep "synth" from matching
    // "synth2:in" or "mysynth:in".
    const std::string pattern = "^" + clientName + ":";
    const char** ports = jack_get_ports(jack_.Client(), pattern.c_str(), JACK_DEFAULT_MIDI_TYPE, 0);
    if (!ports)
        return names;
    for (const char** p = ports; *p; ++p)
        names.emplace_back(*p);
    jack_free(ports);
    return names;
}

jack_nframes_t CJackPeer::PeriodFrames() const
{
    return jack_.Client() ? jack_get_buffer_size(jack_.Client()) : 0;
}
