// The file worker: jobs in order on its own thread, nothing after a failure, and an owner that
// may leave at any time, with a written file still finished and a read one given up.
#include "engine/platform/CFileWorker.h"

#include "tests/support/CHangingFolder.h"
#include "tests/support/CTempFolder.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Call = CHangingFolder::Call;
// Only an upper bound: the waits return as soon as the worker is idle, so a passing test does not
// take this long.
constexpr auto kWait = std::chrono::seconds(5);

// The job owns its text, because it runs later on the worker's thread, when the caller's string
// may be gone.
CFileWorker::Job WriteText(std::string text)
{
    return [text = std::move(text)](CFile& file) { file.Write(text.data(), text.size()); };
}

TEST(CFileWorkerTest, RunsTheJobsInOrderOnItsOwnThreadThenCloses)
{
    CTempFolder folder{"varnholt-file-worker"};
    const std::string path = folder.Path("out.syx");
    std::atomic<int> changes{0};
    CFileWorker worker(path, CFile::modeCreate | CFile::modeWrite, [&](const CFileWorker::Progress&) { ++changes; });
    // Needs no lock: the job writes it, and it is read only after WaitIdle has reported that the
    // jobs are done.
    std::thread::id jobThread;
    worker.Queue(WriteText("one "));
    worker.Queue([&](CFile& file) {
        jobThread = std::this_thread::get_id();
        file.Write("two ", 4);
    });
    worker.Queue(WriteText("three"));
    // Asked for while jobs may still be waiting; the file must be closed behind them, or "three"
    // would be missing from the contents.
    worker.Close();
    ASSERT_TRUE(worker.WaitIdle(kWait));
    const CFileWorker::Progress state = worker.State();
    EXPECT_TRUE(state.opened && state.closed && state.idle);
    EXPECT_FALSE(state.failed);
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_GT(changes.load(), 0);
    EXPECT_EQ(Contents(path), "one two three");
}

TEST(CFileWorkerTest, NothingRunsAfterAFailureAndTheFirstOneIsKept)
{
    CTempFolder folder{"varnholt-file-worker"};
    {
        CFileWorker missing(folder.Path("none/out.syx"), CFile::modeRead);
        bool ran = false;
        // Whether the open has failed by now or fails later, the job must be dropped without being
        // run.
        missing.Queue([&](CFile&) { ran = true; });
        ASSERT_TRUE(missing.WaitIdle(kWait));
        EXPECT_FALSE(missing.State().opened);
        EXPECT_TRUE(missing.State().failed);
        EXPECT_EQ(missing.Error()->m_cause, CFileException::fileNotFound);
        EXPECT_FALSE(ran);
    }
    const std::string path = folder.Path("out.syx");
    CFileWorker worker(path, CFile::modeCreate | CFile::modeWrite);
    worker.Queue(WriteText("kept"));
    // Throws what a full disk would cause. The job behind it throws a different cause, so the
    // check of Error() would notice if that one had run and replaced the first.
    worker.Queue([&](CFile&) { throw CFileException(CFileException::diskFull, ENOSPC, path); });
    worker.Queue([&](CFile&) { throw CFileException(CFileException::hardIO, EIO, path); });
    worker.Queue(WriteText(" lost"));
    worker.Close();
    ASSERT_TRUE(worker.WaitIdle(kWait));
    EXPECT_TRUE(worker.State().failed);
    // A failure does not keep the file open: the worker still reports it closed, and what was
    // written before the failure stays.
    EXPECT_TRUE(worker.State().closed);
    EXPECT_EQ(worker.Error()->m_cause, CFileException::diskFull);
    EXPECT_EQ(Contents(path), "kept");
}

// The owner goes while the file hangs: it is not held, a written file's queued jobs still run
// once the file answers, and a read file's are dropped.
TEST(CFileWorkerTest, AnOwnerLeavesAtOnceWhileTheFileHangs)
{
    CTempFolder folder{"varnholt-file-worker"};
    const std::string path = folder.Path("out.syx");
    {
        CHangingFolder hanging(Call::Write);
        // The time is taken after the inner scope, so it includes the worker's destructor. The
        // write still hangs then, and a destructor that waited for it would never return, as
        // Release comes only later.
        const auto start = std::chrono::steady_clock::now();
        {
            CFileWorker worker(path, CFile::modeCreate | CFile::modeWrite, {}, hanging.Opener());
            worker.Queue(WriteText("first "));
            worker.Queue(WriteText("second"));
            worker.Close();
            ASSERT_TRUE(hanging.WaitUntilHanging());
            EXPECT_FALSE(worker.WaitIdle(std::chrono::milliseconds(50)));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        hanging.Release();
        // The worker object is gone and cannot be asked, so the folder tells when the file is
        // closed and its contents are complete.
        ASSERT_TRUE(hanging.WaitUntilAllClosed());
    }
    EXPECT_EQ(Contents(path), "first second");

    CHangingFolder hanging(Call::Read);
    // Declared outside the worker's scope, because the hung read finishes and counts itself after
    // the worker is gone.
    std::atomic<int> reads{0};
    {
        CFileWorker worker(path, CFile::modeRead, {}, hanging.Opener());
        for (int i = 0; i < 3; ++i)
            worker.Queue([&](CFile& file) {
                char byte = 0;
                file.Read(&byte, 1);
                ++reads;
            });
        ASSERT_TRUE(hanging.WaitUntilHanging());
    }
    hanging.Release();
    ASSERT_TRUE(hanging.WaitUntilAllClosed());
    // The one is the read that was already under way: it completes after the release, and the
    // other two are dropped.
    EXPECT_EQ(reads.load(), 1) << "the reads queued behind the hung one ran for nobody";
}

}  // namespace
