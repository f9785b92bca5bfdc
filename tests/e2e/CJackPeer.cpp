#include "tests/e2e/CJackPeer.h"

#include <jack/midiport.h>

#include <cstring>

namespace {

constexpr std::size_t kRingBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxEvent = 32 * 1024;

} // namespace

CJackPeer::CJackPeer(const std::string& clientName, const std::string& serverName)
{
    jack_status_t status{};
    client_ = serverName.empty()
                  ? jack_client_open(clientName.c_str(), JackNoStartServer, &status)
                  : jack_client_open(clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                     &status, serverName.c_str());
    if (!client_)
        return;
    received_ = jack_ringbuffer_create(kRingBytes);
    toPlay_ = jack_ringbuffer_create(kRingBytes);
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!in_ || !out_ || jack_set_process_callback(client_, &CJackPeer::OnProcess, this) != 0 ||
        jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

CJackPeer::~CJackPeer()
{
    if (client_)
        jack_client_close(client_);
    if (received_)
        jack_ringbuffer_free(received_);
    if (toPlay_)
        jack_ringbuffer_free(toPlay_);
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
    const jack_nframes_t count = jack_midi_get_event_count(in);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, i) != 0)
            continue;
        const auto length = static_cast<std::uint32_t>(event.size);
        if (jack_ringbuffer_write_space(self->received_) >= sizeof length + length) {
            jack_ringbuffer_write(self->received_, reinterpret_cast<const char*>(&length), sizeof length);
            jack_ringbuffer_write(self->received_, reinterpret_cast<const char*>(event.buffer), length);
        }
    }

    void* out = jack_port_get_buffer(self->out_, frames);
    jack_midi_clear_buffer(out);
    const std::size_t budget = self->bytesPerCycle_.load();
    std::size_t sent = 0;
    jack_nframes_t time = 0;
    std::uint32_t length = 0;
    while (jack_ringbuffer_peek(self->toPlay_, reinterpret_cast<char*>(&length), sizeof length) == sizeof length) {
        if (sent > 0 && sent + length > budget)
            break;
        if (jack_ringbuffer_read_space(self->toPlay_) < sizeof length + length)
            break;
        jack_midi_data_t* room = jack_midi_event_reserve(out, time, length);
        if (!room)
            break;
        jack_ringbuffer_read_advance(self->toPlay_, sizeof length);
        jack_ringbuffer_read(self->toPlay_, reinterpret_cast<char*>(room), length);
        sent += length;
        self->played_.fetch_add(1);
        if (time + 1 < frames)
            ++time;
    }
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
    if (jack_ringbuffer_write_space(toPlay_) < needed)
        return false;
    bytesPerCycle_.store(bytesPerCycle);
    for (const auto& event : events) {
        const auto length = static_cast<std::uint32_t>(event.size());
        std::vector<char> record(sizeof length + length);
        std::memcpy(record.data(), &length, sizeof length);
        std::memcpy(record.data() + sizeof length, event.data(), length);
        jack_ringbuffer_write(toPlay_, record.data(), record.size());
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
    while (jack_ringbuffer_peek(received_, reinterpret_cast<char*>(&length), sizeof length) == sizeof length &&
           jack_ringbuffer_read_space(received_) >= sizeof length + length) {
        jack_ringbuffer_read_advance(received_, sizeof length);
        Event event(length);
        jack_ringbuffer_read(received_, reinterpret_cast<char*>(event.data()), length);
        byteCount_ += length;
        events_.push_back(std::move(event));
    }
}

const std::vector<CJackPeer::Event>& CJackPeer::Events()
{
    Drain();
    return events_;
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
