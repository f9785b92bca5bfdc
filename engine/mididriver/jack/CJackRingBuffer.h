// A byte ring over jack_ringbuffer_t between the JACK process callback and the other threads:
// one writer thread and one reader at a time, no lock, no allocation after construction.
// Records are written whole by one Write, so a reader that sees a record's header and enough
// bytes behind it sees the whole record. Under ThreadSanitizer every write and read is annotated
// with the order the ring's positions give them, so the sanitizer checks the bytes on both sides.
#pragma once

#include <jack/ringbuffer.h>

#include <cstddef>

class CJackRingBuffer {
public:
    // size is rounded up by JACK to a power of two; Valid() is false when it could not be had.
    explicit CJackRingBuffer(std::size_t size);
    ~CJackRingBuffer();
    CJackRingBuffer(const CJackRingBuffer&) = delete;
    CJackRingBuffer& operator=(const CJackRingBuffer&) = delete;

    bool Valid() const { return ring_ != nullptr; }
    std::size_t ReadSpace() const { return jack_ringbuffer_read_space(ring_); }
    std::size_t WriteSpace() const { return jack_ringbuffer_write_space(ring_); }

    // Writer: all count bytes, or nothing when they do not fit.
    bool Write(const void* bytes, std::size_t count);
    // Reader: copies count bytes without taking them; false (and nothing copied) when fewer are there.
    bool Peek(void* dest, std::size_t count) const;
    // Reader: takes count bytes into dest (or drops them when dest is null); false when fewer are there.
    bool Read(void* dest, std::size_t count);

private:
    jack_ringbuffer_t* ring_;
    // Addresses that stand for the two hand-overs in the sanitizer's annotations; never accessed.
    char dataEdge_ = 0;
    char spaceEdge_ = 0;
};
