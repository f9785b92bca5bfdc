#include "engine/mididriver/jack/CJackRingBuffer.h"

#include "engine/mididriver/jack/JackSanitizer.h"

using jacksanitizer::Acquired;
using jacksanitizer::Released;

// libjack publishes the ring's read and write positions with plain stores; the annotations
// state the order they give: bytes written before a reader saw them, space given back before
// the writer reuses it.

CJackRingBuffer::CJackRingBuffer(std::size_t size) : ring_(jack_ringbuffer_create(size)) {}

CJackRingBuffer::~CJackRingBuffer()
{
    if (ring_)
        jack_ringbuffer_free(ring_);
}

bool CJackRingBuffer::Write(const void* bytes, std::size_t count)
{
    if (jack_ringbuffer_write_space(ring_) < count)
        return false;
    Acquired(&spaceEdge_);
    jack_ringbuffer_write(ring_, static_cast<const char*>(bytes), count);
    Released(&dataEdge_);
    return true;
}

bool CJackRingBuffer::Peek(void* dest, std::size_t count) const
{
    if (jack_ringbuffer_read_space(ring_) < count)
        return false;
    Acquired(&dataEdge_);
    jack_ringbuffer_peek(ring_, static_cast<char*>(dest), count);
    return true;
}

bool CJackRingBuffer::Read(void* dest, std::size_t count)
{
    if (jack_ringbuffer_read_space(ring_) < count)
        return false;
    Acquired(&dataEdge_);
    if (dest)
        jack_ringbuffer_read(ring_, static_cast<char*>(dest), count);
    else
        jack_ringbuffer_read_advance(ring_, count);
    Released(&spaceEdge_);
    return true;
}
