/*
 * Each event is one flag guarded by the mutex of its CEventSignal. The waits sleep on that
 * signal's condition variable and test the flag again at each wake, so a change to another event
 * on the signal does no harm.
 */
#include "engine/platform/CEvent.h"

#include <cassert>

CEvent::CEvent(std::shared_ptr<CEventSignal> signal) : signal_(std::move(signal)) {}

void CEvent::Set()
{
    {
        std::lock_guard lock(signal_->mutex);
        set_ = true;
    }
    // All waiters must wake: those of other events may sleep on the same variable, and a single
    // notification could reach one of them instead.
    signal_->changed.notify_all();
}

void CEvent::Reset()
{
    std::lock_guard lock(signal_->mutex);
    set_ = false;
}

bool CEvent::Test() const
{
    std::lock_guard lock(signal_->mutex);
    return set_;
}

void CEvent::Wait() const
{
    std::unique_lock lock(signal_->mutex);
    signal_->changed.wait(lock, [this] { return set_; });
}

bool CEvent::WaitFor(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(signal_->mutex);
    return signal_->changed.wait_for(lock, timeout, [this] { return set_; });
}

const CEvent& CEvent::WaitForEither(const CEvent& first, const CEvent& second)
{
    assert(first.signal_ == second.signal_);
    std::unique_lock lock(first.signal_->mutex);
    first.signal_->changed.wait(lock, [&] { return first.set_ || second.set_; });
    return first.set_ ? first : second;
}
