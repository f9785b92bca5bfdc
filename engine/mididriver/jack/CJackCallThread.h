// The one thread on which the JACK backend makes the calls that wait for the server (opening
// and closing the client, registering, connecting and removing ports). libjack's calls cannot be
// interrupted: a server that is stopped (SIGSTOP) or wedged holds them for as long as it pleases.
// The caller waits for a call with a bound and, past it, goes on without it; the call finishes
// on this thread whenever the server answers, and the calls queued after it run in order.
//
// Threads: Run and Post from any thread, one at a time or not. A call must own what it uses
// (capture by value, shared state): once its caller has stopped waiting, nothing of the caller's
// may be left for it.
// Every thread of the program, who starts and ends it, and how it talks to the UI thread:
// docs/threads.md.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class CJackCallThread {
public:
    // The thread of the process, made on first use and never destroyed: a call that a server
    // holds at the end of the process is not waited for.
    static CJackCallThread& Shared();

    CJackCallThread();
    // Ends the thread once the calls queued so far have run, waiting for them at most bound.
    // A thread that is still held by the server then is left to finish them by itself.
    ~CJackCallThread();
    CJackCallThread(const CJackCallThread&) = delete;
    CJackCallThread& operator=(const CJackCallThread&) = delete;

    // Queues call and waits until it has run, at most bound; false when it had not run by then
    // (it still runs later, after what was queued before it).
    bool Run(std::function<void()> call, std::chrono::milliseconds bound);
    // Queues call without waiting.
    void Post(std::function<void()> call);
    // Whether a call is queued or running: one still held by a server that does not answer.
    bool Busy() const;

    // How long the destructor waits for the calls left.
    static constexpr std::chrono::milliseconds kEndBound{500};

private:
    struct State;
    std::shared_ptr<State> state_;
};
