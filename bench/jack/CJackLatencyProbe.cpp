#include "bench/jack/CJackLatencyProbe.h"

#include <jack/midiport.h>

CJackLatencyProbe::CJackLatencyProbe(const std::string& clientName, unsigned samples) : samples_(samples)
{
    client_ = jack_client_open(clientName.c_str(), JackNoStartServer, nullptr);
    if (!client_)
        return;
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!in_ || !out_ || jack_set_process_callback(client_, &CJackLatencyProbe::OnProcess, this) != 0 ||
        jack_set_xrun_callback(client_, &CJackLatencyProbe::OnXrun, this) != 0 || jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

CJackLatencyProbe::~CJackLatencyProbe()
{
    if (client_)
        jack_client_close(client_);
}

std::string CJackLatencyProbe::InputName() const
{
    return client_ ? jack_port_name(in_) : std::string();
}

std::string CJackLatencyProbe::OutputName() const
{
    return client_ ? jack_port_name(out_) : std::string();
}

bool CJackLatencyProbe::Connected() const
{
    return client_ && jack_port_connected(in_) > 0 && jack_port_connected(out_) > 0;
}

std::vector<double> CJackLatencyProbe::SamplesMs() const
{
    const unsigned taken = taken_.load(std::memory_order_acquire);
    const double msPerFrame = client_ ? 1000.0 / jack_get_sample_rate(client_) : 0;
    std::vector<double> result;
    result.reserve(taken);
    for (unsigned i = 0; i < taken; ++i)
        result.push_back(samples_[i] * msPerFrame);
    return result;
}

int CJackLatencyProbe::OnProcess(jack_nframes_t frames, void* arg)
{
    auto* self = static_cast<CJackLatencyProbe*>(arg);
    void* in = jack_port_get_buffer(self->in_, frames);
    void* out = jack_port_get_buffer(self->out_, frames);
    jack_midi_clear_buffer(out);
    const jack_nframes_t cycleStart = jack_last_frame_time(self->client_);
    const jack_nframes_t count = jack_midi_get_event_count(in);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, i) != 0 || !self->inFlight_ || event.size != 3 || event.buffer[0] != 0x90)
            continue;
        const unsigned taken = self->taken_.load(std::memory_order_relaxed);
        if (taken < self->samples_.size()) {
            self->samples_[taken] = cycleStart + event.time - self->sentAt_;
            self->taken_.store(taken + 1, std::memory_order_release);
        }
        self->inFlight_ = false;
    }
    if (self->inFlight_ && cycleStart - self->sentAt_ > jack_get_sample_rate(self->client_)) {
        self->lost_.fetch_add(1);
        self->inFlight_ = false;
    }
    if (!self->inFlight_ && self->running_.load() && !self->Finished()) {
        const jack_midi_data_t note[3] = {0x90, 60, 100};
        if (jack_midi_event_write(out, 0, note, sizeof note) == 0) {
            self->sentAt_ = cycleStart;
            self->inFlight_ = true;
        }
    }
    return 0;
}

int CJackLatencyProbe::OnXrun(void* arg)
{
    static_cast<CJackLatencyProbe*>(arg)->xruns_.fetch_add(1);
    return 0;
}
