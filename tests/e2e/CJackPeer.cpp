#include "tests/e2e/CJackPeer.h"

#include "engine/mididriver/jack/JackSanitizer.h"

#include <jack/midiport.h>

#include <cstring>

namespace {

constexpr std::size_t kRingBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxEvent = 32 * 1024;

}  // namespace

CJackPeer::CJackPeer(const std::string& clientName, const std::string& serverName, bool physicalInput)
    : received_(kRingBytes), toPlay_(kRingBytes)
{
    jack_status_t status{};
    client_ = serverName.empty() ? jack_client_open(clientName.c_str(), JackNoStartServer, &status)
                                 : jack_client_open(clientName.c_str(),
                                                    static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                                    &status, serverName.c_str());
    if (!client_)
        return;
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE,
                             JackPortIsInput | (physicalInput ? JackPortIsPhysical : 0), 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!received_.Valid() || !toPlay_.Valid() || !in_ || !out_ ||
        jack_set_process_callback(client_, &CJackPeer::OnProcess, this) != 0 || jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

CJackPeer::~CJackPeer()
{
    if (client_)
        jack_client_close(client_);
}

std::string CJackPeer::InputName() const
{
    return client_ ? jack_port_name(in_) : std::string();
}

std::string CJackPeer::OutputName() const
{
    return client_ ? jack_port_name(out_) : std::string();
}

int CJackPeer::OnProcess(jack_nframes_t frames, void* arg)
{
    auto* self = static_cast<CJackPeer*>(arg);

    void* in = jack_port_get_buffer(self->in_, frames);
    jacksanitizer::BufferTaken(in);
    const jack_nframes_t count = jack_midi_get_event_count(in);
    const jack_nframes_t cycleStart = jack_last_frame_time(self->client_);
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
        const jack_nframes_t at = cycleStart;
        // The one writer: the space seen here stays free for the three writes.
        if (self->received_.WriteSpace() >= sizeof length + sizeof at + length) {
            self->received_.Write(&length, sizeof length);
            self->received_.Write(&at, sizeof at);
            self->received_.Write(event.buffer, length);
        }
    }

    jacksanitizer::BufferDone(in);

    void* out = jack_port_get_buffer(self->out_, frames);
    jacksanitizer::BufferTaken(out);
    jack_midi_clear_buffer(out);
    const std::size_t budget = self->bytesPerCycle_.load();
    std::size_t sent = 0;
    jack_nframes_t time = 0;
    std::uint32_t length = 0;
    while (self->toPlay_.Peek(&length, sizeof length)) {
        if (sent > 0 && sent + length > budget)
            break;
        if (self->toPlay_.ReadSpace() < sizeof length + length)
            break;
        jack_midi_data_t* room = jack_midi_event_reserve(out, time, length);
        if (!room)
            break;
        self->toPlay_.Read(nullptr, sizeof length);
        self->toPlay_.Read(room, length);
        sent += length;
        self->played_.fetch_add(1);
        if (time + 1 < frames)
            ++time;
    }
    jacksanitizer::BufferDone(out);
    return 0;
}

bool CJackPeer::Play(const std::vector<Event>& events, std::size_t bytesPerCycle)
{
    if (!client_)
        return false;
    std::size_t needed = 0;
    for (const auto& event : events) {
        if (event.empty() || event.size() > kMaxEvent)
            return false;
        needed += sizeof(std::uint32_t) + event.size();
    }
    if (toPlay_.WriteSpace() < needed)
        return false;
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
    return played_.load() == queued_.load();
}

void CJackPeer::Drain()
{
    if (!client_)
        return;
    std::uint32_t length = 0;
    jack_nframes_t at = 0;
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
    if (!client_)
        return names;
    const char** connections = jack_port_get_all_connections(client_, input ? in_ : out_);
    if (!connections)
        return names;
    for (const char** c = connections; *c; ++c)
        names.emplace_back(*c);
    jack_free(connections);
    return names;
}

bool CJackPeer::PortExists(const std::string& name) const
{
    return client_ && jack_port_by_name(client_, name.c_str()) != nullptr;
}

std::vector<std::string> CJackPeer::MidiPortsOf(const std::string& clientName) const
{
    std::vector<std::string> names;
    if (!client_)
        return names;
    const std::string pattern = "^" + clientName + ":";
    const char** ports = jack_get_ports(client_, pattern.c_str(), JACK_DEFAULT_MIDI_TYPE, 0);
    if (!ports)
        return names;
    for (const char** p = ports; *p; ++p)
        names.emplace_back(*p);
    jack_free(ports);
    return names;
}

jack_nframes_t CJackPeer::PeriodFrames() const
{
    return client_ ? jack_get_buffer_size(client_) : 0;
}
