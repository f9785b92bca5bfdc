// The UI thread's message queue. Any thread posts; the UI thread pumps, in posting order.
// The GUI wakes its event loop to pump; tests pump by hand.
// Every thread of the program, who starts and ends it, and how it talks to the UI thread:
// docs/threads.md.
#pragma once

#include "engine/platform/CMessageTarget.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CDispatcher {
public:
    // waker is called (on the posting thread) when a post finds the queue idle; it must make the
    // UI thread call Pump() soon. The dispatcher is made on the UI thread.
    explicit CDispatcher(std::function<void()> waker = {});
    CDispatcher(const CDispatcher&) = delete;
    CDispatcher& operator=(const CDispatcher&) = delete;

    // Any thread: queued, handled in order by target->HandleMessage on the UI thread.
    void Post(CMessageTarget* target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // Any thread: task runs on the UI thread in order with the messages; tagged with owner for Purge.
    void PostTask(const void* owner, std::function<void()> task);
    // UI thread: handled before the call returns.
    std::intptr_t Send(CMessageTarget* target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    // Drops what is queued for owner (a target or a task's owner), or only one message of it.
    void Purge(const void* owner);
    void Purge(const void* owner, unsigned message, std::uintptr_t wParam);

    // UI thread: handles everything queued, including what is posted meanwhile; returns the count.
    // A call nested in a task (the modal loop of a message box the task shows) handles the
    // messages, in order, and leaves the tasks it meets for the outer call, which runs them, in
    // order, as soon as the task under way returns: driver events go on while a box is open, a
    // box never opens on top of another, and a message never overtakes a notification posted
    // before it. A call nested in a message handler returns 0 at once, so that no handler is
    // ever re-entered.
    std::size_t Pump();
    // UI thread, for tests: waits up to timeout for something to be queued, then pumps.
    std::size_t PumpFor(std::chrono::microseconds timeout);
    bool IsUiThread() const { return std::this_thread::get_id() == uiThread_; }
    bool Empty() const;

private:
    struct Item {
        const void* owner;
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        std::function<void()> task;  // empty for a message
    };
    void Push(Item item);

    std::function<void()> waker_;
    std::thread::id uiThread_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Item> queue_;
    std::deque<Item> deferredTasks_;  // met by a pump nested in a task; run by the outer one
    bool wakeRequested_ = false;
    // UI thread only: what the outermost pump is running now.
    bool inTask_ = false;
    bool inHandler_ = false;
};
