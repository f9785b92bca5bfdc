// The engine's owner in the benchmarks. On the UI thread it keeps the byte counts and notes when a
// transfer is done. The virtual driver keeps nothing of what it sends unless asked to.
#pragma once

#include "engine/platform/CEvent.h"
#include "engine/platform/CMessageTarget.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CBenchOwner final : public CMessageTarget {
public:
    CBenchOwner();

    std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // Any thread. Forgets the last transfer; call before starting the next.
    void Reset();
    // Any thread: blocks until WM_TRANSFERDONE; returns when it was handled.
    std::chrono::steady_clock::time_point WaitDone();
    // Any thread: blocks until the received count is at least bytes.
    void WaitReceived(long bytes);
    long Sent() const { return sent_.load(); }
    long Received() const;

private:
    std::atomic<long> sent_{0};

    mutable std::mutex receivedMutex_;
    std::condition_variable receivedChanged_;
    long received_ = 0;

    CEvent done_;
    std::chrono::steady_clock::time_point doneAt_;  // written before done_ is set
};
