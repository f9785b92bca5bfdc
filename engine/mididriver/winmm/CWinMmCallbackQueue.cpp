/*
 * Passes messages between threads through a vector guarded by a critical section, with an
 * auto-reset event as the wake-up; several pushes may end in one wake-up, so the waiting thread
 * must take everything each time.
 */
#include "engine/mididriver/winmm/CWinMmCallbackQueue.h"

CWinMmCallbackQueue::CWinMmCallbackQueue() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    InitializeCriticalSection(&section_);
    // Room for a burst, so that a callback seldom has to grow the vector.
    messages_.reserve(256);
}

CWinMmCallbackQueue::~CWinMmCallbackQueue()
{
    DeleteCriticalSection(&section_);
}

void CWinMmCallbackQueue::Push(const Message& message)
{
    EnterCriticalSection(&section_);
    messages_.push_back(message);
    LeaveCriticalSection(&section_);
    SetEvent(event_.Get());
}

void CWinMmCallbackQueue::Wake()
{
    SetEvent(event_.Get());
}

void CWinMmCallbackQueue::Wait()
{
    WaitForSingleObject(event_.Get(), INFINITE);
}

std::vector<CWinMmCallbackQueue::Message> CWinMmCallbackQueue::Take()
{
    std::vector<Message> taken;
    taken.reserve(256);
    EnterCriticalSection(&section_);
    // The swap leaves the reserved vector behind for later pushes, and keeps allocation outside
    // the section.
    taken.swap(messages_);
    LeaveCriticalSection(&section_);
    return taken;
}
