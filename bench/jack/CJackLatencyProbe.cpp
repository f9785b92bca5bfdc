/*
 * Times round trips inside the JACK process callback, with at most one note in flight. Each cycle
 * looks for the returned note, then gives up an overdue one, then may send the next, so a return
 * and a new departure can share a cycle. The samples vector gets its full size in the constructor,
 * so storing one allocates nothing; the release store of taken_ pairs with the acquire load in
 * SamplesMs.
 */
#include "bench/jack/CJackLatencyProbe.h"

#include <jack/midiport.h>

CJackLatencyProbe::CJackLatencyProbe(const std::string& clientName, unsigned samples)
    : samples_(samples), jack_(clientName)
{
    jack_.Activate(&CJackLatencyProbe::OnProcess, this, &CJackLatencyProbe::OnXrun);
}

CJackLatencyProbe::~CJackLatencyProbe() = default;

bool CJackLatencyProbe::Connected() const
{
    return jack_.Client() && jack_port_connected(jack_.In()) > 0 && jack_port_connected(jack_.Out()) > 0;
}

std::vector<double> CJackLatencyProbe::SamplesMs() const
{
    const unsigned taken = taken_.load(std::memory_order_acquire);
    const double msPerFrame = jack_.Client() ? 1000.0 / jack_get_sample_rate(jack_.Client()) : 0;
    std::vector<double> result;
    result.reserve(taken);
    for (unsigned i = 0; i < taken; ++i)
        result.push_back(samples_[i] * msPerFrame);
    return result;
}

int CJackLatencyProbe::OnProcess(jack_nframes_t frames, void* arg)
{
    auto* self = static_cast<CJackLatencyProbe*>(arg);
    void* in = jack_port_get_buffer(self->jack_.In(), frames);
    void* out = jack_port_get_buffer(self->jack_.Out(), frames);
    jack_midi_clear_buffer(out);
    const jack_nframes_t cycleStart = jack_last_frame_time(self->jack_.Client());
    const jack_nframes_t count = jack_midi_get_event_count(in);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, i) != 0 || !self->inFlight_ || event.size != 3 || event.buffer[0] != 0x90)
            continue;
        const unsigned taken = self->taken_.load(std::memory_order_relaxed);
        if (taken < self->samples_.size()) {
            // Unsigned arithmetic keeps the difference right when the frame counter wraps. Cycle
            // start 48000, offset 10 and departure 46976 give 1034 frames.
            self->samples_[taken] = cycleStart + event.time - self->sentAt_;
            self->taken_.store(taken + 1, std::memory_order_release);
        }
        self->inFlight_ = false;
    }
    if (self->inFlight_ && cycleStart - self->sentAt_ > jack_get_sample_rate(self->jack_.Client())) {
        self->lost_.fetch_add(1);
        self->inFlight_ = false;
    }
    // Finished counts lost notes as well, so losses cannot keep the probe sending for ever.
    if (!self->inFlight_ && self->running_.load() && !self->Finished()) {
        const jack_midi_data_t note[3] = {0x90, 60, 100};
        // If the write fails, inFlight_ stays false and the next cycle tries again.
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
