#include "engine/mididriver/CWirePacer.h"

#include <algorithm>
#include <cmath>

std::chrono::nanoseconds CWirePacer::TimeFor(std::uint64_t bytes, double bytesPerSecond)
{
    // bytes * 1e9 is exact below 2^53, and so is the quotient by a rate that divides it into
    // whole nanoseconds (the wire's 3125); above that the error stays far below a nanosecond for
    // any time a transfer takes.
    return std::chrono::nanoseconds(std::llround(static_cast<double>(bytes) * 1e9 / bytesPerSecond));
}

CWirePacer::Clock::time_point CWirePacer::StartBlock(Clock::time_point now)
{
    start_ = std::max(now, free_);
    return start_;
}

CWirePacer::Clock::time_point CWirePacer::DueAt(std::uint64_t offset) const
{
    return start_ + TimeFor(offset, rate_);
}

void CWirePacer::Commit(std::uint64_t endOffset)
{
    free_ = std::max(free_, DueAt(endOffset));
}

void CWirePacer::AddImmediate(Clock::time_point now, std::uint64_t bytes)
{
    const auto time = TimeFor(bytes, rate_);
    free_ = std::max(now, free_) + time;
    start_ += time;
}
