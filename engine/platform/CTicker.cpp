/*
 * Start runs a thread that sleeps on a condition variable until the next deadline; Stop sets the
 * flag, wakes it and joins, so a tick under way finishes first.
 */
#include "engine/platform/CTicker.h"

#include <utility>

CTicker::~CTicker()
{
    Stop();
}

void CTicker::Start(std::chrono::milliseconds period, std::function<void()> tick)
{
    Stop();
    stopping_ = false;
    thread_ = std::thread([this, period, tick = std::move(tick)] {
        std::unique_lock lock(mutex_);
        auto next = std::chrono::steady_clock::now() + period;
        while (!changed_.wait_until(lock, next, [this] { return stopping_; })) {
            lock.unlock();
            tick();
            lock.lock();
            // Counted from the last deadline: with a 10 ms period, a 3 ms tick leaves 7 ms to
            // wait.
            next += period;
        }
    });
}

void CTicker::Stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}
