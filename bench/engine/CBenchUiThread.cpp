#include "bench/engine/CBenchUiThread.h"

CBenchUiThread::CBenchUiThread()
    : signal_(std::make_shared<CEventSignal>()), wake_(signal_), ready_(std::make_shared<CEventSignal>())
{
    thread_ = std::thread([this] { Loop(); });
    ready_.Wait();
}

CBenchUiThread::~CBenchUiThread()
{
    dispatcher_->PostTask(this, [this] { quit_ = true; });
    thread_.join();
}

void CBenchUiThread::Run(const std::function<void()>& task)
{
    // Shared: Set still touches the event after this thread, woken, has returned.
    auto done = std::make_shared<CEvent>(std::make_shared<CEventSignal>());
    dispatcher_->PostTask(this, [&task, done] {
        task();
        done->Set();
    });
    done->Wait();
}

void CBenchUiThread::Loop()
{
    // Made here: the dispatcher takes the thread that makes it for the UI thread.
    dispatcher_ = std::make_unique<CDispatcher>([this] { wake_.Set(); });
    ready_.Set();
    while (!quit_) {
        wake_.Wait();
        // A post after this Reset finds the queue idle once Pump has emptied it, and wakes us again.
        wake_.Reset();
        dispatcher_->Pump();
    }
}
