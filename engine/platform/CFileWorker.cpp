/*
 * Runs the blocking file calls on one detached thread, with the mutex-guarded Shared as the link
 * to the owner. The owner's calls put jobs or flags into it and notify the thread; Run picks them
 * up, lets go of the mutex around the open, each job and the close, and publishes the state once
 * no job is left to run. Both sides hold Shared through a shared_ptr, so the thread can outlive
 * the CFileWorker. A failure empties the queue and turns later jobs away.
 */
#include "engine/platform/CFileWorker.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>

struct CFileWorker::Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable wake;        // the worker: a job, the close or the owner's leaving
    mutable std::condition_variable progressed;  // the owner: the state changed
    std::deque<Job> jobs;
    bool closeQueued = false;
    // Starts true, so WaitIdle cannot succeed before the open has been tried.
    bool busy = true;  // the open, a job or the close under way
    bool ownerGone = false;
    bool finishWithoutOwner = false;
    Progress progress;
    std::optional<CFileException> error;
    std::function<void(const Progress&)> changed;

    // With mutex held.
    Progress Snapshot() const
    {
        Progress now = progress;
        // A queued close counts as work until closed is set. With no jobs and busy false, idle is
        // still false between Close() and the moment the worker wakes, so WaitIdle does not return
        // true too early.
        now.idle = !busy && jobs.empty() && (!closeQueued || progress.closed);
        return now;
    }
    void Publish()
    {
        progressed.notify_all();
        if (changed)
            changed(Snapshot());
    }
    void Fail(const CFileException& failure)
    {
        progress.failed = true;
        if (!error)
            error = failure;
        // Run takes no job after a failure; one left here would keep idle false for ever.
        jobs.clear();
    }
};

CFileWorker::CFileWorker(std::string path, unsigned flags, std::function<void(const Progress&)> changed,
                         const Opener& opener)
    : path_(std::move(path)), flags_(flags), shared_(std::make_shared<Shared>())
{
    shared_->changed = std::move(changed);
    shared_->finishWithoutOwner = ForWriting();
    // Detached: the owner never waits for the thread; the thread holds what it uses.
    std::thread(&CFileWorker::Run, shared_, path_, flags_, opener).detach();
}

CFileWorker::~CFileWorker()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->ownerGone = true;
        // Publish calls changed with this mutex held, so taking the lock waits out a call in
        // progress, and after this line none can start.
        shared_->changed = nullptr;
        if (!shared_->finishWithoutOwner)
            shared_->jobs.clear();
    }
    shared_->wake.notify_all();
}

void CFileWorker::Queue(Job job)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->progress.failed || shared_->closeQueued)
            return;
        shared_->jobs.push_back(std::move(job));
    }
    shared_->wake.notify_all();
}

void CFileWorker::Close()
{
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closeQueued)
            return;
        shared_->closeQueued = true;
    }
    shared_->wake.notify_all();
}

CFileWorker::Progress CFileWorker::State() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->Snapshot();
}

std::optional<CFileException> CFileWorker::Error() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->error;
}

bool CFileWorker::WaitIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(shared_->mutex);
    return shared_->progressed.wait_for(lock, timeout, [&] { return shared_->Snapshot().idle; });
}

// The references are to copies that std::thread made for the new thread, so path and opener stay
// valid after the CFileWorker is gone.
void CFileWorker::Run(std::shared_ptr<Shared> shared, const std::string& path, unsigned flags, const Opener& opener)
{
    ::pthread_setname_np(::pthread_self(), "file worker");
    std::unique_ptr<CFile> file;
    std::optional<CFileException> failure;
    try {
        file = opener ? opener(path, flags) : std::make_unique<CFile>(path, flags);
    } catch (const CFileException& error) {
        failure = error;
    } catch (const std::exception&) {
        failure = CFileException(CFileException::genericException, 0, path);
    }

    std::unique_lock lock(shared->mutex);
    shared->busy = false;
    if (failure)
        shared->Fail(*failure);
    shared->progress.opened = file != nullptr;
    for (;;) {
        // Jobs come before the close: with three queued and Close() called, the close runs fourth.
        if (!shared->progress.failed && !shared->jobs.empty()) {
            Job job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            shared->busy = true;
            lock.unlock();
            failure.reset();
            try {
                job(*file);
            } catch (const CFileException& error) {
                failure = error;
            } catch (const std::exception&) {
                failure = CFileException(CFileException::genericException, 0, path);
            }
            job = nullptr;  // what it captured goes before the owner hears it is done
            lock.lock();
            shared->busy = false;
            if (failure)
                shared->Fail(*failure);
            // Goes straight to the next job without publishing, so three jobs queued together may
            // give a single changed call after the last.
            continue;
        }
        if (shared->progress.failed || shared->closeQueued) {
            if (file && !shared->progress.failed) {
                shared->busy = true;
                lock.unlock();
                failure.reset();
                try {
                    file->Close();
                } catch (const CFileException& error) {
                    failure = error;
                }
                lock.lock();
                shared->busy = false;
                if (failure)
                    shared->Fail(*failure);
            }
            // After a failure with the owner still there and no Close(), the file is kept and the
            // thread waits below; closed is set only once one of the two happens.
            if (shared->closeQueued || shared->ownerGone) {
                // A file that failed is dropped before it counts as closed, so that what its
                // destructor undoes (a replacement's hidden file) is gone once the owner hears it.
                if (file) {
                    shared->busy = true;
                    lock.unlock();
                    file.reset();
                    lock.lock();
                    shared->busy = false;
                }
                shared->progress.closed = true;
                shared->Publish();
                break;
            }
        }
        // The owner left without calling Close(). A writer gets here after its remaining jobs, a
        // reader after the job it was in, as its queue was emptied.
        if (shared->ownerGone && shared->jobs.empty())
            break;
        shared->Publish();
        // The condition is tested under the mutex before sleeping, so a job or close queued while
        // a file call ran is not missed.
        shared->wake.wait(lock, [&] {
            return shared->ownerGone || shared->closeQueued || (!shared->jobs.empty() && !shared->progress.failed);
        });
    }
    lock.unlock();
    file.reset();  // without the lock: a file not closed yet is closed here
}
