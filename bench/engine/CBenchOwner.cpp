/*
 * Turns the engine's messages into state that other threads can read or wait for: byte counts, and
 * a done event with its time.
 */
#include "bench/engine/CBenchOwner.h"

#include "engine/platform/Messages.h"

CBenchOwner::CBenchOwner() : done_(std::make_shared<CEventSignal>()) {}

std::intptr_t CBenchOwner::HandleMessage(unsigned message, std::uintptr_t, std::intptr_t lParam)
{
    switch (message) {
    case WM_BYTESSENT:
        sent_.store(static_cast<long>(lParam));
        break;
    case WM_BYTESRECEIVED: {
        {
            // Changed under the mutex, so a waiter between its test and its sleep cannot miss the
            // notify.
            std::lock_guard lock(receivedMutex_);
            received_ = static_cast<long>(lParam);
        }
        receivedChanged_.notify_all();  // no system call when nobody waits
        break;
    }
    case WM_TRANSFERDONE:
        doneAt_ = std::chrono::steady_clock::now();
        done_.Set();
        break;
    default:
        break;
    }
    return 0;
}

void CBenchOwner::Reset()
{
    // Left set, the event would let the next WaitDone return at once with the previous transfer's
    // time.
    done_.Reset();
    sent_.store(0);
    std::lock_guard lock(receivedMutex_);
    received_ = 0;
}

std::chrono::steady_clock::time_point CBenchOwner::WaitDone()
{
    done_.Wait();
    return doneAt_;
}

void CBenchOwner::WaitReceived(long bytes)
{
    std::unique_lock lock(receivedMutex_);
    receivedChanged_.wait(lock, [&] { return received_ >= bytes; });
}

long CBenchOwner::Received() const
{
    std::lock_guard lock(receivedMutex_);
    return received_;
}
