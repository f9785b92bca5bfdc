#include "engine/mididriver/jack/CJackRingBuffer.h"

#include "engine/mididriver/jack/JackSanitizer.h"

#include <algorithm>
#include <cstring>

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

namespace {

std::size_t SpaceIn(const jack_ringbuffer_data_t (&vector)[2])
{
    return vector[0].len + vector[1].len;
}

// The copies are made here, between the sanitizer's annotations and the move of the ring's
// position that publishes them, so that the annotations order exactly what the position does.
void CopyInto(const jack_ringbuffer_data_t (&vector)[2], const char* bytes, std::size_t count)
{
    const std::size_t first = std::min(count, vector[0].len);
    std::memcpy(vector[0].buf, bytes, first);
    if (count > first)
        std::memcpy(vector[1].buf, bytes + first, count - first);
}

void CopyOutOf(const jack_ringbuffer_data_t (&vector)[2], char* dest, std::size_t count)
{
    const std::size_t first = std::min(count, vector[0].len);
    std::memcpy(dest, vector[0].buf, first);
    if (count > first)
        std::memcpy(dest + first, vector[1].buf, count - first);
}

}  // namespace

bool CJackRingBuffer::Write(const void* bytes, std::size_t count)
{
    jack_ringbuffer_data_t vector[2];
    jack_ringbuffer_get_write_vector(ring_, vector);
    if (SpaceIn(vector) < count)
        return false;
    Acquired(&spaceEdge_);
    CopyInto(vector, static_cast<const char*>(bytes), count);
    Released(&dataEdge_);
    jack_ringbuffer_write_advance(ring_, count);
    return true;
}

bool CJackRingBuffer::Peek(void* dest, std::size_t count) const
{
    jack_ringbuffer_data_t vector[2];
    jack_ringbuffer_get_read_vector(ring_, vector);
    if (SpaceIn(vector) < count)
        return false;
    Acquired(&dataEdge_);
    CopyOutOf(vector, static_cast<char*>(dest), count);
    return true;
}

bool CJackRingBuffer::Read(void* dest, std::size_t count)
{
    jack_ringbuffer_data_t vector[2];
    jack_ringbuffer_get_read_vector(ring_, vector);
    if (SpaceIn(vector) < count)
        return false;
    Acquired(&dataEdge_);
    if (dest)
        CopyOutOf(vector, static_cast<char*>(dest), count);
    Released(&spaceEdge_);
    jack_ringbuffer_read_advance(ring_, count);
    return true;
}
