// A thread that calls a function at a fixed period until it is stopped. The function runs on the
// ticker's own thread: it should only hand work on (post it to the UI thread), never block.
// Every thread of the program, who starts and ends it, and how it talks to the UI thread:
// docs/threads.md.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CTicker {
public:
    CTicker() = default;
    // Stops the thread.
    ~CTicker();
    CTicker(const CTicker&) = delete;
    CTicker& operator=(const CTicker&) = delete;

    // Any thread but the ticker's. A running ticker is stopped first.
    void Start(std::chrono::milliseconds period, std::function<void()> tick);
    // Any thread but the ticker's; returns when no tick runs any more.
    void Stop();
    bool Running() const { return thread_.joinable(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread thread_;
};
