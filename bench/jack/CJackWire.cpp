/*
 * Forwards MIDI events inside the JACK process callback, copying each from the input buffer to the
 * output buffer at its own frame offset. The callback and the xrun handler share only atomic
 * counters with the threads that read the totals.
 */
#include "bench/jack/CJackWire.h"

#include <jack/midiport.h>

#include <cerrno>

CJackWire::CJackWire(const std::string& clientName) : jack_(clientName)
{
    jack_.Activate(&CJackWire::OnProcess, this, &CJackWire::OnXrun);
}

CJackWire::~CJackWire() = default;

bool CJackWire::Connect(const std::string& from, const std::string& to)
{
    if (!jack_.Client())
        return false;
    const int result = jack_connect(jack_.Client(), from.c_str(), to.c_str());
    // EEXIST means the two ports were already joined, which is what the caller wants.
    return result == 0 || result == EEXIST;
}

bool CJackWire::PortExists(const std::string& name) const
{
    return jack_.Client() && jack_port_by_name(jack_.Client(), name.c_str()) != nullptr;
}

int CJackWire::OnProcess(jack_nframes_t frames, void* arg)
{
    auto* self = static_cast<CJackWire*>(arg);
    void* in = jack_port_get_buffer(self->jack_.In(), frames);
    void* out = jack_port_get_buffer(self->jack_.Out(), frames);
    // JACK requires the output buffer to be cleared each cycle before events are written.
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
    // Summed locally first, so a cycle costs one atomic addition.
    self->bytes_.fetch_add(bytes);
    return 0;
}

int CJackWire::OnXrun(void* arg)
{
    static_cast<CJackWire*>(arg)->xruns_.fetch_add(1);
    return 0;
}
