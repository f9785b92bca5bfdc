#include "bench/engine/CBenchOwner.h"

#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "engine/platform/Messages.h"

namespace {

// Chunks between two clears of the driver's capture, which holds each chunk twice: 32 KB at most.
constexpr long kChunksPerClear = 16;

} // namespace

CBenchOwner::CBenchOwner(CVirtualDriver* driver) : driver_(driver), done_(std::make_shared<CEventSignal>()) {}

std::intptr_t CBenchOwner::HandleMessage(unsigned message, std::uintptr_t, std::intptr_t lParam)
{
    switch (message) {
    case WM_BYTESSENT:
        sent_.store(static_cast<long>(lParam));
        if (driver_ && ++chunksSinceClear_ >= kChunksPerClear) {
            chunksSinceClear_ = 0;
            driver_->ClearCapture();
        }
        break;
    case WM_BYTESRECEIVED: {
        {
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
