/*
 * Hands out files whose open, read, write and close calls can be made to block, as on a folder
 * that stops answering, until a test lets them go on or fail. The opener and its files report each
 * call to one shared State, which decides whether it waits. A test starts its work on another
 * thread, waits until a call hangs, releases it, and can then wait until the files are gone.
 */
#include "tests/support/CHangingFolder.h"

#include "engine/platform/CFileException.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>

// The mutex guards the changing members; hanging and hangAfter are set in the folder's constructor
// and only read afterwards. Different waiters share one condition variable, so changes are
// announced with notify_all.
struct CHangingFolder::State {
    unsigned hanging = 0;
    std::uint64_t hangAfter = 0;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool failed = false;
    int blocked = 0;    // calls waiting now
    int filesOpen = 0;  // files being opened through the folder, or open, and not yet destroyed
    std::uint64_t passed = 0;

    // Blocks a call of this kind while the folder hangs; count bytes it is about to move.
    void Enter(Call call, const std::string& path, std::uint64_t count = 0)
    {
        std::unique_lock lock(mutex);
        // Open and Close hang whenever their bit is set, reads and writes only when they would
        // pass the limit. With hangAfter 100 and 60 bytes passed, 40 more go through and 41 hang.
        const bool hangs = (hanging & call) != 0 && (call == Open || call == Close || passed + count > hangAfter);
        if (hangs && !released) {
            ++blocked;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            --blocked;
        }
        // After a failing release, later calls of a hanging kind throw too, without waiting. Their
        // bytes are not counted.
        if (hangs && failed)
            throw CFileException(CFileException::hardIO, EIO, path);
        passed += count;
    }
};

class CHangingFolder::CHangingFile : public CFile {
public:
    // Counted in filesOpen by the opener, from before its open.
    CHangingFile(std::shared_ptr<State> state, const std::string& path, unsigned flags)
        : CFile(path, flags), state_(std::move(state))
    {
    }
    // The count drops here and not in Close, so a closed file that still has an owner keeps
    // WaitUntilAllClosed waiting.
    ~CHangingFile() override
    {
        {
            std::lock_guard lock(state_->mutex);
            --state_->filesOpen;
        }
        state_->changed.notify_all();
    }
    std::size_t Read(void* buffer, std::size_t count) override
    {
        state_->Enter(Call::Read, GetFilePath(), count);
        return CFile::Read(buffer, count);
    }
    void Write(const void* buffer, std::size_t count) override
    {
        state_->Enter(Call::Write, GetFilePath(), count);
        CFile::Write(buffer, count);
    }
    void Close() override
    {
        state_->Enter(Call::Close, GetFilePath());
        CFile::Close();
    }

private:
    std::shared_ptr<State> state_;
};

CHangingFolder::CHangingFolder(unsigned hangingCalls, std::uint64_t hangAfter) : state_(std::make_shared<State>())
{
    state_->hanging = hangingCalls;
    state_->hangAfter = hangAfter;
}

CHangingFolder::~CHangingFolder()
{
    // Passing the stored value keeps an earlier failing release a failing one.
    Release(state_->failed);
    WaitUntilAllClosed();
}

CFileWorker::Opener CHangingFolder::Opener() const
{
    return [state = state_](const std::string& path, unsigned flags) -> std::unique_ptr<CFile> {
        {
            std::lock_guard lock(state->mutex);
            // Counted before Enter, so that an open that hangs is already seen as a file in use.
            ++state->filesOpen;
        }
        try {
            state->Enter(Call::Open, path);
            return std::make_unique<CHangingFile>(state, path, flags);
        } catch (...) {
            {
                // No file object exists after a throw, so no destructor would take the count back.
                std::lock_guard lock(state->mutex);
                --state->filesOpen;
            }
            state->changed.notify_all();
            throw;
        }
    };
}

bool CHangingFolder::WaitUntilHanging(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->blocked > 0; });
}

void CHangingFolder::Release(bool failed)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->failed = failed;
    }
    state_->changed.notify_all();
}

bool CHangingFolder::WaitUntilAllClosed(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->filesOpen == 0 && state_->blocked == 0; });
}
