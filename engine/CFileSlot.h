// The engine's file slot: the one file of the current transfer (the file a send reads, a receive
// writes, or a Copy To Clipboard reads), each through a CFileWorker of its own, with the
// messages of its open and its close; and the received files still being written after their
// receive ended (CFinishingFiles), each told of when it is complete. The engine closes the file
// before it opens the next, so there is never more than one.
//
// Threading: the UI thread and the sender thread call it, with the engine's lock held or not.
// Its own lock guards what it holds; it is taken after the engine's, and never held while a file
// is waited for. Open and Close wait for the file (on the UI thread within kAnswerTime, on the
// sender as the engine's wait function says); the rest return at once. The workers' threads
// only set the file event and post news (below). Messages for the user are posted to the UI
// thread as tasks of the engine, so that they keep their order with the engine's own.
#pragma once

#include "engine/CFinishingFiles.h"
#include "engine/CShownOnce.h"
#include "engine/platform/CEvent.h"
#include "engine/platform/CFileException.h"
#include "engine/platform/CFileWorker.h"
#include "engine/platform/CUserMessages.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CDispatcher;

class CFileSlot {
public:
    enum class Use { Send, Receive, Copy };
    // The engine's wait for a worker to be idle: false when it gave up (Stop, or its bound).
    using Await = std::function<bool(const CFileWorker&)>;
    // What a received file's close keeps of it and leaves out.
    struct Receipt {
        std::uint64_t keep = 0;        // the bytes up to the end of the last complete message
        std::uint64_t unfinished = 0;  // the bytes of an unfinished message after them
        bool stalled = false;          // the receive ended on a stall, which says so itself
    };

    // The longest the UI thread waits for a file to open or close before it goes on without
    // waiting, and for a file read to close at Stop.
    static constexpr std::chrono::milliseconds kAnswerTime{400};
    static constexpr std::chrono::milliseconds kReadCloseTime{100};

    // What an open of path says when the file does not answer in time, or failed with error.
    static std::string NotAnsweringText(const std::string& path);
    static std::string OpenFailureText(const std::string& path, const CFileException& error);

    // owner: the engine, whose tasks the messages and the news are. news(id) runs on the UI
    // thread when a worker reports what the engine must act on: a received file's failure or
    // end, or the end of a copy's reading. fileEvent is set whenever a worker gets further.
    CFileSlot(CDispatcher& dispatcher, CUserMessages& messages, const void* owner, CEvent& fileEvent,
              std::function<void(std::uint64_t id)> news);
    CFileSlot(const CFileSlot&) = delete;
    CFileSlot& operator=(const CFileSlot&) = delete;

    // Opens name, the slot being empty; 1 once it is open. 0 after a failure (shown), when a
    // received file is still being written to it (shown), or when await gave up (shown on the
    // UI thread; on the sender it was Stop). A copy's open is not waited for: the copy's read
    // waits for it. length: a send's file's length, read with the open.
    int Open(const std::string& name, Use use, const Await& await, std::uint64_t& length);
    // Closes the file, if any. A file read is waited for up to kReadCloseTime on the UI thread,
    // with await on the sender. A received file is committed as receipt says, and the UI thread
    // waits up to kAnswerTime for it; one that has not finished goes on being written in the
    // background, and the user is told, then again when it is complete (TellFinished).
    void Close(const Receipt& receipt, const Await& await);

    bool IsOpen() const;
    // The open file's id, which its worker's news carry.
    std::uint64_t Id() const;
    bool IsCurrent(std::uint64_t id) const;
    // The open file's worker; null when none. It stays until the thread that reads the file
    // closes it, or the UI thread does when no other thread uses the file.
    CFileWorker* Worker() const;
    // The open file's worker is idle, and it is being written.
    bool Idle() const;
    bool ForWriting() const;
    // A job for the open file's worker; false when no file is open.
    bool Queue(CFileWorker::Job job);
    // The open file's error, once it has one.
    std::optional<CFileException> Error() const;
    // A write of the open file has failed; its message is shown once (WriteFailureShown).
    bool WriteFailed();
    bool WriteFailureShown() const;
    // The open file, read by a copy, failed to open or read: says so. False when it did not.
    bool ShowReadFailure();

    // A received file of id that was still being written has been closed: says how it ended.
    void TellFinished(std::uint64_t id);
    bool IsFinishing() const;
    // The engine ends: the files still being written go on without it, and nobody is told.
    void AbandonFinishing();

    // A receive begins: what its file keeps is counted anew, apart from the files before it.
    void ResetKept();
    std::uint64_t Kept() const;

    // How files are opened (CFileWorker's plain CFile when empty). Taken at the next open.
    void SetOpener(CFileWorker::Opener opener);
    CFileWorker::Opener Opener() const;
    // UI thread: the messages shown that only said that a received file goes on being written
    // in the background, or that it is complete now.
    std::uint64_t Notices() const { return notices_; }

private:
    void Show(const std::string& text, MessageBoxType type);
    void ShowNotice(const std::string& text, MessageBoxType type);

    CDispatcher& dispatcher_;
    CUserMessages& messages_;
    const void* const owner_;
    CEvent& fileEvent_;
    const std::function<void(std::uint64_t)> news_;

    mutable std::mutex lock_;
    std::unique_ptr<CFileWorker> file_;
    std::uint64_t id_ = 0;
    CShownOnce writeError_;  // the received file has refused a write
    CFileWorker::Opener opener_;
    CFinishingFiles finishing_;
    // Set by a worker's thread once the last receive's file has replaced its target.
    std::shared_ptr<std::atomic<std::uint64_t>> kept_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t notices_ = 0;  // UI thread
};
