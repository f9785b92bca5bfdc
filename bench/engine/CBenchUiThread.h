// A thread in the UI thread's role for the engine benchmarks: it makes the dispatcher, sleeps on
// an event that the dispatcher's waker sets and pumps when woken, as the program's event loop does.
#pragma once

#include "engine/platform/CDispatcher.h"
#include "engine/platform/CEvent.h"

#include <functional>
#include <memory>
#include <thread>

class CBenchUiThread {
public:
    CBenchUiThread();
    // Ends the thread once what is queued has run; whatever uses the dispatcher must be gone.
    ~CBenchUiThread();
    CBenchUiThread(const CBenchUiThread&) = delete;
    CBenchUiThread& operator=(const CBenchUiThread&) = delete;

    CDispatcher& Dispatcher() { return *dispatcher_; }
    // Any other thread: runs task on the UI thread, in order with the posts, and returns after it.
    void Run(const std::function<void()>& task);

private:
    void Loop();

    std::shared_ptr<CEventSignal> signal_;
    CEvent wake_;
    CEvent ready_;
    std::unique_ptr<CDispatcher> dispatcher_;
    bool quit_ = false;  // UI thread only
    std::thread thread_;
};
