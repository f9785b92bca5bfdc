// ThreadSanitizer annotations for what libjack orders out of the sanitizer's sight. libjack is
// not instrumented: the positions of its ring buffers and the start of each client's part of a
// cycle (a futex in shared memory) are plain to the sanitizer, while the copies into and out of
// rings and port buffers are seen (memcpy is intercepted). These calls state the order libjack
// gives; they compile to nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VARNHOLT_JACK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VARNHOLT_JACK_TSAN 1
#endif
#endif

#ifdef VARNHOLT_JACK_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace jacksanitizer {

// What this thread did before is ordered before what a thread does after Acquired(edge).
inline void Released([[maybe_unused]] const void* edge)
{
#ifdef VARNHOLT_JACK_TSAN
    __tsan_release(const_cast<void*>(edge));
#endif
}

inline void Acquired([[maybe_unused]] const void* edge)
{
#ifdef VARNHOLT_JACK_TSAN
    __tsan_acquire(const_cast<void*>(edge));
#endif
}

// A process callback's use of a port buffer: JACK hands the buffer of a connection from the
// writing client to the reading one, and back the next cycle, in the graph's order. Call
// BufferTaken after jack_port_get_buffer and BufferDone when the callback is through with it.
inline void BufferTaken(const void* buffer)
{
    Acquired(buffer);
}
inline void BufferDone(const void* buffer)
{
    Released(buffer);
}

}  // namespace jacksanitizer
