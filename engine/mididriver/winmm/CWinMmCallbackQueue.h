// The hand-off from a WinMM callback to a thread of our own. WinMM calls a device's callback on
// a thread of its own, or inside a midi* call of ours, and allows only a few system calls there:
// EnterCriticalSection, LeaveCriticalSection and SetEvent among them, and no midi* function but
// midiOutShortMsg and midiOutLongMsg. Push makes only those; the owner's thread waits, takes
// the messages in the order they came, and does the rest (gives blocks back to the device,
// hands bytes on, takes the driver's lock).
#pragma once

#include "engine/platform/win32/UniqueHandle.h"

#include <windows.h>

#include <cstdint>
#include <vector>

class CWinMmCallbackQueue {
public:
    // A callback's message and its two parameters, as WinMM gave them.
    struct Message {
        unsigned message;
        std::uintptr_t param1;
        std::uintptr_t param2;
    };

    CWinMmCallbackQueue();
    ~CWinMmCallbackQueue();
    CWinMmCallbackQueue(const CWinMmCallbackQueue&) = delete;
    CWinMmCallbackQueue& operator=(const CWinMmCallbackQueue&) = delete;

    // False when the event to wake the owner's thread could not be made.
    bool Valid() const { return event_.Valid(); }
    // Any thread, the callback's too.
    void Push(const Message& message);
    // Any thread: the owner's thread stops waiting, with or without messages.
    void Wake();
    // The owner's thread: waits until a message was pushed or Wake was called since the last wait.
    void Wait();
    // The owner's thread: the messages pushed so far, oldest first.
    std::vector<Message> Take();

private:
    CRITICAL_SECTION section_;
    UniqueHandle event_;  // auto-reset
    std::vector<Message> messages_;
};
