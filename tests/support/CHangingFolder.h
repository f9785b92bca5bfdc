// Stands in for a network folder that stops answering, since none can be mounted here: files
// opened through Opener() are real files whose chosen calls block, as on a hung mount, from the
// moment hangAfter bytes have passed (reads and writes) until Release(). A released call goes on
// as the real file would, or throws a hard I/O error when the folder is released as failed.
//
// Threading: the calls block on the file worker's thread; the test's thread waits for them
// with WaitUntilHanging() and releases them. The destructor releases and waits (up to 5 s) for
// every file opened through the folder to be gone, so no worker outlives the test.
#pragma once

#include "engine/platform/CFileWorker.h"

#include <chrono>
#include <cstdint>
#include <memory>

class CHangingFolder {
public:
    enum Call : unsigned { Open = 1, Read = 2, Write = 4, Close = 8 };

    explicit CHangingFolder(unsigned hangingCalls, std::uint64_t hangAfter = 0);
    ~CHangingFolder();
    CHangingFolder(const CHangingFolder&) = delete;
    CHangingFolder& operator=(const CHangingFolder&) = delete;

    CFileWorker::Opener Opener() const;
    // True once a call is blocked, within timeout.
    bool WaitUntilHanging(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Lets the blocked calls and all later ones go on; with failed, they throw instead.
    void Release(bool failed = false);
    // True once no file opened through the folder is left, within timeout.
    bool WaitUntilAllClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    struct State;
    class CHangingFile;
    std::shared_ptr<State> state_;
};
