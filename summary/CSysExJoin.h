// Several System Exclusive files (.syx or Standard MIDI Files) joined into one .syx, in the
// order given: the complete messages of each, one after another. The target is written through
// a replacement on a file worker's thread, and takes its place only once every file was read
// whole; a failure, or an end asked for by the destructor, leaves it as it was. Each file is read
// by a CSysExFileCheck, so only regular files are read. No GUI toolkit.
//
// Threading: one owner thread makes, asks and destroys it. ready runs once, on the worker's
// thread, when the join is done; it must not block nor call the join, and it is never called
// once the destructor has returned. The destructor returns at once.
#pragma once

#include "engine/platform/CFileWorker.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CSysExJoin {
public:
    struct Outcome {
        std::size_t messages = 0;
        std::uint64_t bytes = 0;
        std::vector<std::string> leftOut;  // the files that hold bytes outside complete messages
        std::string error;                 // the failure, naming the file; the target was left as it was
    };

    // opener: how the files to join are opened; a plain CFile when empty.
    CSysExJoin(std::vector<std::string> sources, const std::string& target, std::function<void()> ready = {},
               const CFileWorker::Opener& opener = {});
    ~CSysExJoin();
    CSysExJoin(const CSysExJoin&) = delete;
    CSysExJoin& operator=(const CSysExJoin&) = delete;

    bool Done() const;
    // Once done.
    const Outcome& Result() const;

private:
    struct Shared {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> told{false};
        Outcome outcome;  // written by the worker before it is done
        std::function<void()> ready;
    };
    std::shared_ptr<Shared> shared_;
    CFileWorker worker_;
};
