// One file used through a thread of its own, so that the thread that asks never waits on the
// file system: a network folder that stops answering holds this worker's thread alone. The
// worker opens the file, then runs the jobs queued for it in order, then the close when it is
// queued. The owner learns how far it has got from State(), from a bounded WaitIdle(), or from
// the changed callback.
//
// Threading: one owner thread calls the members; State() and Error() may be read from any. The
// worker's thread owns the file and every queued job, and shares only its state with the owner,
// so the owner may go at any time: the destructor returns at once, and the thread ends by
// itself once the call it is in has returned, however long that takes. A file opened for
// writing then still runs its queued jobs and its close (what was received is not thrown away);
// one opened for reading drops them. changed runs on the worker's thread with the state's lock
// held, so it is never called once the destructor has returned; it must not block, nor call
// the worker.
// Every thread of the program, who starts and ends it, and how it talks to the UI thread:
// docs/threads.md.
#pragma once

#include "engine/platform/CFile.h"
#include "engine/platform/CFileException.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CFileWorker {
public:
    // Opens a file; the worker uses a plain CFile when none is given.
    using Opener = std::function<std::unique_ptr<CFile>(const std::string& path, unsigned flags)>;
    // Runs on the worker's thread with the open file; a CFileException it throws is the
    // worker's failure.
    using Job = std::function<void(CFile& file)>;

    struct Progress {
        bool opened = false;  // the open succeeded
        bool failed = false;  // the open, a job or the close threw; nothing runs after that
        bool closed = false;  // the worker is done with the file: closed, or given up after a failure
        bool idle = false;    // nothing queued or under way, the open included
    };

    // flags as for CFile.
    CFileWorker(std::string path, unsigned flags, std::function<void(const Progress&)> changed = {},
                const Opener& opener = {});
    ~CFileWorker();
    CFileWorker(const CFileWorker&) = delete;
    CFileWorker& operator=(const CFileWorker&) = delete;

    // Runs job after everything queued before it, once the file is open; never after a failure.
    void Queue(Job job);
    // The close, after every job queued; nothing may be queued after it.
    void Close();

    Progress State() const;
    // The first failure, if any.
    std::optional<CFileException> Error() const;
    // Waits up to timeout for the worker to be idle; true when it is.
    bool WaitIdle(std::chrono::milliseconds timeout) const;
    const std::string& Path() const { return path_; }
    bool ForWriting() const { return (flags_ & CFile::modeWrite) != 0; }

private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared, const std::string& path, unsigned flags, const Opener& opener);

    const std::string path_;
    const unsigned flags_;
    std::shared_ptr<Shared> shared_;
};
