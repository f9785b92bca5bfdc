/*
 * Carries messages and tasks from any thread to the UI thread through a queue guarded by mutex_.
 * Push appends and wakes; Pump takes items out one at a time and runs them with the mutex free, so
 * a handler or task may post and purge. Purge compares raw addresses, so it needs the very pointer
 * that was posted.
 */
#include "engine/platform/CDispatcher.h"

#include <algorithm>
#include <cassert>

CDispatcher::CDispatcher(std::function<void()> waker) : waker_(std::move(waker)), uiThread_(std::this_thread::get_id())
{
}

void CDispatcher::Post(CMessageTarget* target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    Push(Item{target, message, wParam, lParam, {}});
}

void CDispatcher::PostTask(const void* owner, std::function<void()> task)
{
    Push(Item{owner, 0, 0, 0, std::move(task)});
}

void CDispatcher::Push(Item item)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(item));
        // One waker_ call serves a burst: of three posts to an idle queue, only the first makes
        // it. Pump clears the flag under the lock in which it finds the queue empty, so no post
        // slips between.
        if (!wakeRequested_) {
            wakeRequested_ = true;
            wake = true;
        }
    }
    posted_.notify_all();
    if (wake && waker_)
        waker_();
}

std::intptr_t CDispatcher::Send(CMessageTarget* target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    assert(IsUiThread());
    return target->HandleMessage(message, wParam, lParam);
}

void CDispatcher::Purge(const void* owner)
{
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [owner](const Item& item) { return item.owner == owner; });
    std::erase_if(deferredTasks_, [owner](const Item& item) { return item.owner == owner; });
}

void CDispatcher::Purge(const void* owner, unsigned message, std::uintptr_t wParam)
{
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const Item& item) {
        // A task carries message 0 and wParam 0, so without the test of task a purge of those
        // values would drop it too.
        return item.owner == owner && !item.task && item.message == message && item.wParam == wParam;
    });
}

std::size_t CDispatcher::Pump()
{
    assert(IsUiThread());
    if (inHandler_)
        return 0;
    const bool nested = inTask_;
    std::size_t handled = 0;
    for (;;) {
        Item item;
        {
            std::lock_guard lock(mutex_);
            if (!nested && !deferredTasks_.empty()) {
                // Deferred tasks left queue_ before what is still in it, so they go first. With
                // T1, M1, T2, M2 queued and T1 pumping, the nested call handles M1, defers T2,
                // handles M2 and returns 2; the outer call then runs T2.
                item = std::move(deferredTasks_.front());
                deferredTasks_.pop_front();
            } else if (queue_.empty()) {
                wakeRequested_ = false;
                break;
            } else {
                item = std::move(queue_.front());
                queue_.pop_front();
                if (nested && item.task) {
                    deferredTasks_.push_back(std::move(item));
                    continue;
                }
            }
            // A task may run a modal loop: what is posted meanwhile must wake it.
            if (item.task)
                wakeRequested_ = false;
        }
        if (item.task) {
            inTask_ = true;
            item.task();
            inTask_ = false;
        } else {
            inHandler_ = true;
            static_cast<CMessageTarget*>(const_cast<void*>(item.owner))
                ->HandleMessage(item.message, item.wParam, item.lParam);
            inHandler_ = false;
        }
        ++handled;
    }
    return handled;
}

std::size_t CDispatcher::PumpFor(std::chrono::microseconds timeout)
{
    {
        std::unique_lock lock(mutex_);
        posted_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
    }
    return Pump();
}

bool CDispatcher::Empty() const
{
    std::lock_guard lock(mutex_);
    // An item that Pump is running is in neither queue, so this can be true while the last handler
    // still runs.
    return queue_.empty() && deferredTasks_.empty();
}
