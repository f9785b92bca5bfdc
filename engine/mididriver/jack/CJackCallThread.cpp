#include "engine/mididriver/jack/CJackCallThread.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

// Shared by the owner and the thread, so that a thread left behind by the destructor still has it.
struct CJackCallThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    std::uint64_t queued = 0;  // calls queued since the start
    std::uint64_t done = 0;    // calls that have run
    bool ending = false;
    bool ended = false;
};

CJackCallThread& CJackCallThread::Shared()
{
    // Deliberately leaked: see the header.
    static CJackCallThread* const shared = new CJackCallThread();
    return *shared;
}

CJackCallThread::CJackCallThread() : state_(std::make_shared<State>())
{
    std::thread([state = state_] {
        // libjack writes to the server's socket, and a write to a server that has just ended
        // raises SIGPIPE, whose default ends the whole program, receive and all. Blocked here it
        // leaves the write failing with EPIPE, which libjack handles as a server gone. The
        // threads libjack makes for a client (its notification and process threads) are made
        // from calls on this thread and inherit the mask.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->changed.wait(lock, [&] { return state->ending || !state->queue.empty(); });
            if (state->queue.empty())
                break;
            std::function<void()> call = std::move(state->queue.front());
            state->queue.pop_front();
            lock.unlock();
            call();
            call = nullptr;  // what it owned goes here, outside the lock
            lock.lock();
            ++state->done;
            state->changed.notify_all();
        }
        state->ended = true;
        state->changed.notify_all();
    }).detach();
}

CJackCallThread::~CJackCallThread()
{
    std::unique_lock lock(state_->mutex);
    state_->ending = true;
    state_->changed.notify_all();
    // The thread is detached: it holds its state itself, and ends after the calls left, however
    // late the server lets them run.
    state_->changed.wait_for(lock, kEndBound, [this] { return state_->ended; });
}

bool CJackCallThread::Run(std::function<void()> call, std::chrono::milliseconds bound)
{
    std::unique_lock lock(state_->mutex);
    state_->queue.push_back(std::move(call));
    const std::uint64_t mine = ++state_->queued;
    state_->changed.notify_all();
    return state_->changed.wait_for(lock, bound, [this, mine] { return state_->done >= mine; });
}

void CJackCallThread::Post(std::function<void()> call)
{
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(call));
    ++state_->queued;
    state_->changed.notify_all();
}

bool CJackCallThread::Busy() const
{
    std::lock_guard lock(state_->mutex);
    return state_->done < state_->queued;
}
