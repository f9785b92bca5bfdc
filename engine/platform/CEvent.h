// Manual-reset events. Events made on one CEventSignal can be waited for together.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class CEventSignal {
public:
    std::mutex mutex;
    std::condition_variable changed;
};

class CEvent {
public:
    explicit CEvent(std::shared_ptr<CEventSignal> signal);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Any thread.
    void Set();
    void Reset();
    bool Test() const;  // the state, without waiting
    void Wait() const;
    // Waits up to timeout; true when the event is set.
    bool WaitFor(std::chrono::milliseconds timeout) const;

    // Blocks until first or second is set and returns the one that is, first when both are.
    // Both must share one signal.
    static const CEvent& WaitForEither(const CEvent& first, const CEvent& second);

private:
    std::shared_ptr<CEventSignal> signal_;
    bool set_ = false;  // guarded by signal_->mutex
};
