// The summary of a user's file, read through a CFileWorker of its own in pieces of kReadPiece
// bytes and summarised on the worker's thread: the thread that asks never waits on the file
// system (a network folder that hangs holds the worker alone), the memory it takes does not grow
// with the file, and only regular files are read (a folder, a FIFO or a device is refused as
// CFile refuses it). A Standard MIDI File (one that begins with MThd, whatever its name) is
// summarised by its System Exclusive events, each message with its time (CSmfReader).
//
// Threading: one owner thread makes, asks and destroys it. ready runs once, on the worker's
// thread, when the check is done; it must not block nor call the check, and it is never called
// once the destructor has returned. The destructor returns at once: a read under way ends after
// its piece, a call that hangs when it returns.
#pragma once

#include "engine/platform/CFileWorker.h"
#include "summary/SysExSummary.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CSysExFileCheck {
public:
    static constexpr std::size_t kReadPiece = std::size_t{64} * 1024;

    // Called on the worker's thread with every message as it is read; it may block (a pipe that
    // is full), which holds the worker alone. Returning false ends the read, which then fails.
    // bytes: the message's own, F0 to F7, when the check was made withBytes; else empty.
    using MessageSink = std::function<bool(const SysExSummary::Message&, const std::vector<std::uint8_t>& bytes)>;

    // opener: how the file is opened; a plain CFile when empty. listMessages: the summary lists
    // every message (memory then grows with their number); each: see MessageSink.
    explicit CSysExFileCheck(std::string path, std::function<void()> ready = {}, const CFileWorker::Opener& opener = {},
                             bool listMessages = false, MessageSink each = {}, bool withBytes = false);
    ~CSysExFileCheck();
    CSysExFileCheck(const CSysExFileCheck&) = delete;
    CSysExFileCheck& operator=(const CSysExFileCheck&) = delete;

    const std::string& Path() const { return worker_.Path(); }
    // The file has been read to its end, or has failed.
    bool Done() const;
    // Waits up to timeout for Done(); true when it is.
    bool Wait(std::chrono::milliseconds timeout) const;
    // The bytes read so far (of a MIDI file, read twice over, up to twice its length); any thread.
    std::uint64_t BytesRead() const { return shared_->bytesRead; }

    // Once done: the summary of the whole file, or nothing after a failure.
    std::optional<SysExSummary> Summary() const;
    // Once done: the failure, if any.
    std::optional<CFileException> Error() const { return worker_.Error(); }
    // Once done after a failure: the message for the user, as a send's reading gives it ("File
    // could not be opened: 2 (bank.syx: No such file or directory)"); of a malformed Standard MIDI
    // File, where it is malformed.
    std::string FailureText() const;

private:
    struct Shared {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> read{false};  // the summary is in; written before the worker is idle
        std::atomic<bool> told{false};
        std::string malformed;  // written before read; a malformed MIDI file, or a sink that stopped
        std::atomic<std::uint64_t> bytesRead{0};
        SysExSummary summary;
        std::function<void()> ready;
    };
    static std::shared_ptr<Shared> MakeShared(std::function<void()> ready);
    static bool IsDone(const CFileWorker::Progress& progress, const Shared& shared);

    std::shared_ptr<Shared> shared_;
    CFileWorker worker_;
};
