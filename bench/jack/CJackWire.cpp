#include "bench/jack/CJackWire.h"

#include <jack/midiport.h>

#include <cerrno>

CJackWire::CJackWire(const std::string& clientName)
{
    client_ = jack_client_open(clientName.c_str(), JackNoStartServer, nullptr);
    if (!client_)
        return;
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!in_ || !out_ || jack_set_process_callback(client_, &CJackWire::OnProcess, this) != 0 ||
        jack_set_xrun_callback(client_, &CJackWire::OnXrun, this) != 0 || jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

CJackWire::~CJackWire()
{
    if (client_)
        jack_client_close(client_);
}

std::string CJackWire::InputName() const
{
    return client_ ? jack_port_name(in_) : std::string();
}

std::string CJackWire::OutputName() const
{
    return client_ ? jack_port_name(out_) : std::string();
}

bool CJackWire::Connect(const std::string& from, const std::string& to)
{
    if (!client_)
        return false;
    const int result = jack_connect(client_, from.c_str(), to.c_str());
    return result == 0 || result == EEXIST;
}

bool CJackWire::PortExists(const std::string& name) const
{
    return client_ && jack_port_by_name(client_, name.c_str()) != nullptr;
}

int CJackWire::OnProcess(jack_nframes_t frames, void* arg)
{
    auto* self = static_cast<CJackWire*>(arg);
    void* in = jack_port_get_buffer(self->in_, frames);
    void* out = jack_port_get_buffer(self->out_, frames);
    jack_midi_clear_buffer(out);
    const jack_nframes_t count = jack_midi_get_event_count(in);
    std::uint64_t bytes = 0;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, i) != 0)
            continue;
        jack_midi_event_write(out, event.time, event.buffer, event.size);
        bytes += event.size;
    }
    self->bytes_.fetch_add(bytes);
    return 0;
}

int CJackWire::OnXrun(void* arg)
{
    static_cast<CJackWire*>(arg)->xruns_.fetch_add(1);
    return 0;
}
