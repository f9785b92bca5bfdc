#include "engine/mididriver/jack/CJackRingBuffer.h"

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
    jack_ringbuffer_write(ring_, static_cast<const char*>(bytes), count);
    return true;
}

bool CJackRingBuffer::Peek(void* dest, std::size_t count) const
{
    if (jack_ringbuffer_read_space(ring_) < count)
        return false;
    jack_ringbuffer_peek(ring_, static_cast<char*>(dest), count);
    return true;
}

bool CJackRingBuffer::Read(void* dest, std::size_t count)
{
    if (jack_ringbuffer_read_space(ring_) < count)
        return false;
    if (dest)
        jack_ringbuffer_read(ring_, static_cast<char*>(dest), count);
    else
        jack_ringbuffer_read_advance(ring_, count);
    return true;
}
