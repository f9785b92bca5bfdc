/*
 * Keeps two instants, where the current block starts and where the wire falls idle, and moves them
 * as bytes are handed on; nothing here waits.
 */
#include "engine/mididriver/alsa/CAlsaWirePacer.h"

#include "engine/mididriver/MidiWire.h"

#include <algorithm>

std::chrono::nanoseconds CAlsaWirePacer::TimeFor(std::uint64_t bytes)
{
    constexpr std::int64_t kBytesPerSecond = kMidiWireBytesPerSecond;
    constexpr std::int64_t kNanosecondsPerByte = 1'000'000'000 / kBytesPerSecond;
    // The division must leave no remainder, or the error would grow with the offset in a long
    // block.
    static_assert(kNanosecondsPerByte * kBytesPerSecond == 1'000'000'000);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(bytes) * kNanosecondsPerByte);
}

CAlsaWirePacer::Clock::time_point CAlsaWirePacer::StartBlock(Clock::time_point now)
{
    start_ = std::max(now, free_);
    return start_;
}

CAlsaWirePacer::Clock::time_point CAlsaWirePacer::DueAt(std::uint64_t offset) const
{
    return start_ + TimeFor(offset);
}

void CAlsaWirePacer::Commit(std::uint64_t endOffset)
{
    // An offset lower than one already committed does not move free_ back.
    free_ = std::max(free_, DueAt(endOffset));
}

void CAlsaWirePacer::AddImmediate(Clock::time_point now, std::uint64_t bytes)
{
    const auto time = TimeFor(bytes);
    free_ = std::max(now, free_) + time;
    start_ += time;
}
