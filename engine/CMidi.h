// The MIDI engine: the one object through which the program uses MIDI. It owns the input and
// output ports, MIDI thru, the file of the current transfer, the registry of MIDI blocks, the
// request commands, the sender thread and the byte counters, and reports progress to its owner
// with WM_SENDLENGTH, WM_BYTESSENT, WM_BYTESRECEIVED and WM_TRANSFERDONE.
//
// Threading: every public member is called on the UI thread, except those the sender thread
// calls (OpenFile, ReadBlock, OpenOutput, CloseOutput, CloseFile). One lock serialises the two
// threads' use of the ports, the registry and the file. Messages for the user are always shown by
// the UI thread, in order with the notifications.
//
// The engine's state lives in parts that it calls under that lock: the two port slots
// (CPortSlot), the file slot (CFileSlot, with a lock of its own, so that its open and close wait
// for the file without the engine's), the block registry (CMidiBuffers), thru's hold during a
// send (CThruHold), the receive-ending watch (CReceiveWatch), the send's read-ahead (CReadAhead,
// the reading thread's own), a Copy To Clipboard (CClipboardCopy) and the messages shown once
// (CShownOnce). The lock is a plain one, taken once by each public operation; the operations
// that others call with it held have a ...Locked form that takes the caller's lock (Held) as its
// proof. Nothing is called with the lock held that may take it again or wait for long: the owner
// hears of a chunk sent, and a driver's block is queued again, only once it is released; a close
// of the file, which waits for the file's worker, and the end of a transfer that it is part of,
// run without it.
//
// Files: the transfer's file is opened, read, written and closed by a CFileWorker's thread, never
// by the UI thread or the sender, and never under the lock, so that a file that stops answering
// (a network folder that hangs) holds neither the window nor Stop. The sender waits for the file
// until Stop; the UI thread waits at most kFileAnswerTime for an open, a close or a copy, and
// otherwise goes on without waiting.
// Every thread of the program, who starts and ends it, and how it talks to the UI thread:
// docs/threads.md.
#pragma once

#include "engine/CClipboardCopy.h"
#include "engine/CFileSlot.h"
#include "engine/CMidiBuffers.h"
#include "engine/CPortSlot.h"
#include "engine/CReadAhead.h"
#include "engine/CReceiveLosses.h"
#include "engine/CReceiveWatch.h"
#include "engine/CSendReport.h"
#include "engine/CShownOnce.h"
#include "engine/CThruHold.h"
#include "engine/mididriver/CMidiDriver.h"
#include "engine/platform/CEvent.h"
#include "engine/platform/CFileWorker.h"
#include "engine/platform/CMessageTarget.h"
#include "engine/platform/CUserMessages.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CDispatcher;
class CMidi;
class CTextClipboard;

// What the sender thread is given; one slot per engine, so one sender at a time.
struct SenderParams {
    CMessageTarget* window = nullptr;
    CEvent* stopEvent = nullptr;
    CEvent* ackEvent = nullptr;
    CEvent* blockDoneEvent = nullptr;
    CMidi* engine = nullptr;
};

class CMidi final : public CMessageTarget {
public:
    // Bytes the sender hands to the driver at a time.
    static constexpr std::size_t kChunkSize = 1024;
    // The largest receive blocks accepted: far beyond any instrument's message (a block ends at
    // a message's end) and any count a dump needs, yet within what the program can hold.
    static constexpr int kMaxBlockSize = 16 * 1024 * 1024;
    static constexpr int kMaxBlockCount = 4096;
    // The messages that refuse more, naming the limit.
    static std::string BlockSizeLimitText()
    {
        return "The block size can be at most " + std::to_string(kMaxBlockSize) + " bytes.";
    }
    static std::string BlockCountLimitText()
    {
        return "The number of blocks can be at most " + std::to_string(kMaxBlockCount) + ".";
    }
    // The longest pause after each message sent: far beyond what any instrument needs.
    static constexpr std::chrono::milliseconds kMaxMessagePause{60000};
    static std::string MessagePauseLimitText()
    {
        return "The pause after each message can be at most " + std::to_string(kMaxMessagePause.count()) + " ms.";
    }
    // What a saved pause beyond the limit (a hand-edited settings file) says; nothing within it.
    static std::string SavedPauseText(long long pauseMs)
    {
        if (pauseMs <= kMaxMessagePause.count())
            return {};
        return "The settings' pause after each message, " + std::to_string(pauseMs) + " ms, is too long. " +
               MessagePauseLimitText() + " That is used.";
    }
    // What a send, a receive or a copy says while another transfer runs.
    static constexpr const char* kTransferRunningText = "A transfer is running. Stop it first.";
    // What an open of path says when the file does not answer in time.
    static std::string FileNotAnsweringText(const std::string& path) { return CFileSlot::NotAnsweringText(path); }
    // What an open of path that failed with error says.
    static std::string OpenFailureText(const std::string& path, const CFileException& error)
    {
        return CFileSlot::OpenFailureText(path, error);
    }
    // The longest the UI thread waits for the file to open or close, and for Copy To Clipboard to
    // read it, before it goes on without waiting: Stop and the end of the program stay within a
    // second whatever the file does.
    static constexpr std::chrono::milliseconds kFileAnswerTime = CFileSlot::kAnswerTime;
    // The longest the UI thread waits for a file read (a send's, a copy's) to close at Stop: it
    // has nothing to lose, and one that does not close goes on closing in the background.
    static constexpr std::chrono::milliseconds kReadCloseTime = CFileSlot::kReadCloseTime;
    // Bytes the sender's file is read ahead by, in one piece while the last is being sent.
    static constexpr std::size_t kReadAheadPiece = CReadAhead::kPieceSize;

    // owner receives the notifications; dispatcher, messages and driver outlive the engine.
    CMidi(CMessageTarget* owner, CDispatcher& dispatcher, CUserMessages& messages, CMidiDriver& driver,
          unsigned inputDevice, unsigned outputDevice, int blockSize, int blockCount);
    // Ends a running sender, closes the file and both ports.
    ~CMidi() override;
    CMidi(const CMidi&) = delete;
    CMidi& operator=(const CMidi&) = delete;

    // --- ports; 1 on success, 0 on failure ---
    int OpenInput();
    int OpenOutput();
    // Close the port; with thru on it opens again at once.
    void CloseInput();
    void CloseOutput();
    void SetThru(int on);
    void SetInputDevice(unsigned deviceId);
    void SetOutputDevice(unsigned deviceId);
    // The chosen port's name. When it is set, each open finds the port by this name in the
    // driver's list as it is then (the device id follows it), and a port of that name that is not
    // there does not open: its first use says so instead of opening another port that now has
    // the same number. Empty: the device id alone, as before. Takes effect at the next open.
    void SetInputPortName(const std::string& name);
    void SetOutputPortName(const std::string& name);
    std::string InputPortName();
    std::string OutputPortName();
    // packed = status + data1 * 256 + data2 * 65536
    void SendShort(std::uint32_t message);
    // The user's Stop: ends a sender, closes both ports and the file, posts WM_TRANSFERDONE.
    void StopTransfer();

    // --- the transfer file ---
    // 1 once the file is open; 0 after a failure (shown), on Stop (on the sender), or when it does
    // not open within kFileAnswerTime (on the UI thread; shown).
    int OpenFile(const std::string& name, bool forReading);
    // Bytes read, 0 at the end of the file, -1 after an error (shown to the user) or on Stop.
    long ReadBlock(std::uint8_t* buffer, std::size_t count);
    // A file written is closed, and the UI thread waits up to kFileAnswerTime for it; a file
    // that has not finished by then goes on being written in the background, and the user is
    // told, then again when it is complete (see IsFileFinishing).
    void CloseFile();
    // A received file is still being written after its receive ended.
    bool IsFileFinishing();
    // The bytes the last receive put in its file's place: its complete messages, once their
    // file has been replaced; 0 while that is still under way, and when the file was left as it
    // was (nothing complete arrived, or writing failed).
    std::uint64_t KeptBytes();
    // Tests: how files are opened (CFileWorker's plain CFile when empty). Taken at the next open.
    void SetFileOpener(CFileWorker::Opener opener);
    CFileWorker::Opener FileOpener();
    // UI thread: how many of the messages shown so far only said that a received file goes on
    // being written in the background, or that it is complete now; the others report failures.
    std::uint64_t FileNotices() const { return file_.Notices(); }

    // --- transfers ---
    void StartSend();
    static unsigned SenderThreadProc(SenderParams* params);
    // Whether outputs opened from now on are paced at the MIDI cable's rate; nothing: as the
    // backend chooses for the port (a hardware interface paced). A backend that cannot choose
    // sends as it always does.
    void SetCableRate(std::optional<bool> paced);
    // A pause after each message that a send has completed, for instruments that drop SysEx
    // that comes too fast. With a pause, a chunk also ends at each F7. 0: 1024-byte chunks cut
    // anywhere, one after another. Taken by the next StartSend; a pause below 0 is 0, one above
    // kMaxMessagePause is kMaxMessagePause.
    void SetMessagePause(std::chrono::milliseconds pause);
    std::chrono::milliseconds MessagePause();
    void StartReceive(const std::vector<std::uint8_t>& request, const ReceiveEnding& ending = {});
    ReceiveEnd LastReceiveEnd();
    // The bytes the system's MIDI input dropped during the last receive (see
    // CMidiDriver::InSystemLostBytes); 0 when none or not known.
    std::uint64_t LastReceiveSystemLoss();
    void SendRequest(std::uint32_t length, const std::uint8_t* bytes);
    void CopyFileToClipboard(const std::string& path, CTextClipboard& clipboard);
    // A send or a receive holds the file slot or the sender slot.
    bool IsTransferRunning();

    // --- request commands: parallel lists ---
    void AddCommand(const std::string& name, const std::string& command);
    void ClearCommands();
    const std::vector<std::string>& CommandNames() const { return commandNames_; }
    const std::vector<std::string>& CommandStrings() const { return commandStrings_; }

    // --- event handlers, UI thread ---
    std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    std::intptr_t OnShortData(std::uint32_t packed);
    std::intptr_t OnLongData(MidiHeader* header);
    // Counts an input block the driver gave back and writes its bytes to the receive's file;
    // false when the file could not take them (the message is shown).
    bool KeepInputBlock(const MidiHeader& header);
    // At the end of a receive, before the input's reset: keeps the blocks the driver has given
    // back on its own (full, or ending a message) whose events have not been handled yet, since
    // those events are dropped with the port. The block of a message still in progress, which
    // the reset gives back, is not kept.
    void KeepReturnedInput();
    std::intptr_t OnOutputDone(MidiHeader* header);
    std::intptr_t QueueInputBlock();

    // --- state ---
    void SetFileName(const std::string& name);
    std::string GetFileName();
    // The device ids; a named port's follow it to where it was found when it last opened.
    unsigned GetInputDevice() const;
    unsigned GetOutputDevice() const;
    int GetBlockSize() const { return blockSize_; }
    int GetBlockCount() const { return blockCount_; }
    void SetBlockSize(int size) { blockSize_ = size; }
    void SetBlockCount(int count) { blockCount_ = count; }
    int GetThru() const { return thru_; }
    bool IsInputOpen();
    bool IsOutputOpen();
    bool IsFileOpen();
    long SentTotal();
    long ReceivedTotal();
    // Complete SysEx messages (their F7s) received since the receive began.
    std::uint64_t ReceivedMessages();
    std::size_t InputBlocksHeld();
    std::size_t OutputBlocksHeld();

private:
    // lock_ as its holder holds it; a ...Locked function's argument, checked in debug builds.
    using Held = std::unique_lock<std::mutex>;
    void AssertHeld(const Held& held) const;

    // Opens the input; unstarted, it records nothing until InStart (a receive queues its blocks
    // first, so that no byte arrives with nowhere to go).
    int OpenInputPortLocked(const Held& held, bool start);
    int OpenOutputLocked(const Held& held);
    void CloseInputLocked(const Held& held);
    void CloseOutputLocked(const Held& held);
    void SendShortLocked(const Held& held, std::uint32_t message);
    void SendRequestLocked(const Held& held, std::uint32_t length, const std::uint8_t* bytes);
    bool KeepInputBlockLocked(const Held& held, const MidiHeader& header);
    void KeepReturnedInputLocked(const Held& held);
    // Queues one input block; endReceive is set when the receive cannot go on, and the caller
    // then ends the transfer (EndTransfer) once it has released the lock.
    std::intptr_t QueueInputBlockLocked(const Held& held, bool& endReceive);
    void ShowMessage(const std::string& text, MessageBoxType type);
    void PostOwner(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // With the warnings noted for the transfer (TRANSFER_ bits), which it then forgets.
    void PostTransferDone();
    void PostTransferDoneLocked(const Held& held);
    // What a failed open of the port shows: that the named port is not there, else otherwise.
    std::string OutputOpenFailure(const char* otherwise);
    std::string OutputOpenFailureLocked(const Held& held, const char* otherwise);
    // The sender's start and end: the counts the end compares with, and the messages for what
    // went wrong on the way (a send that the user stopped or that failed is not judged).
    void NoteSendStart();
    void ReportSendEnd();
    // The sender's one chunk: notes whether a SysEx is left open on the output, then sends.
    int SendChunk(std::uint32_t length, const std::uint8_t* bytes);
    void FlushHeldMessagesLocked(const Held& held);
    // With thru on and both ports open: the backend forwards thru in its own thread if it can.
    void RouteThruLocked(const Held& held);
    void EndSenderOutput();     // the sender's end: the output closed, held thru messages sent
    void StopSender();          // sets stopEvent and joins; never with lock_ held
    void CheckReceiveEnding();  // UI thread, on the watch's ticks
    void EndReceiveWatch(const Held& held);
    // As the user's Stop once no sender runs: ports and file closed. Without lock_ held.
    void EndTransfer();
    // The sender's end after a chunk the driver refused: the message, the file and the output
    // closed; the sender then reports the end.
    void EndRefusedSend();
    // The sender's wait for the file worker to be idle: false on Stop. On the UI thread (tests)
    // a wait of kFileAnswerTime at most.
    bool AwaitFile(const CFileWorker& file);
    // UI thread: what a file worker's thread has reported: a failure of the receive's file, a
    // background file complete, or a Copy To Clipboard read.
    void OnFileNews(std::uint64_t fileId);
    // The receive's file has refused a write; its message is shown once.
    bool ReceiveFileFailed(const Held& held);
    // Without lock_ held: the copy's messages, then the file closed.
    void FinishCopy();
    using FileUse = CFileSlot::Use;
    int OpenFileFor(const std::string& name, FileUse use);

    CMessageTarget* const owner_;
    CDispatcher& dispatcher_;
    CUserMessages& messages_;
    CMidiDriver& driver_;

    mutable std::mutex lock_;
    int thru_ = 0;
    long receivedTotal_ = 0;
    std::uint64_t receivedMessages_ = 0;
    // The receive's bytes up to the end of its last complete message (its last F7): what its
    // file keeps. The bytes of an unfinished message after it that the input's reset gave back.
    std::uint64_t completeEnd_ = 0;
    std::uint64_t droppedAtReset_ = 0;
    long sentTotal_ = 0;
    std::chrono::milliseconds messagePause_{0};
    // The sender's read-ahead of the file.
    CReadAhead readAhead_;
    // A Copy To Clipboard that the UI thread did not wait to the end of.
    std::shared_ptr<CClipboardCopy> copy_;
    std::string fileName_;
    CPortSlot input_;
    CPortSlot output_;
    std::optional<bool> cableRate_;
    int blockSize_;
    int blockCount_;
    std::vector<std::string> commandNames_;
    std::vector<std::string> commandStrings_;
    CMidiBuffers buffers_;

    // A failure of the output that thru meets is shown once, until the output works again or
    // the setup changes: a MIDI clock alone sends 24 messages a beat.
    CShownOnce outputFailure_;
    CShownOnce shortFailure_;
    // A port that went away gives back every queued block: one message for them, not one each.
    CShownOnce addBlockFailure_;
    // A receive runs into the file; input the driver lost meanwhile is reported when it ends.
    bool receiving_ = false;
    CReceiveLosses losses_;
    // The watch of a receive that may end by itself. Its ticks post CheckReceiveEnding to the UI
    // thread, one at a time.
    CReceiveWatch watch_;
    // What the send did not deliver whole.
    CSendReport sendReport_;
    // TRANSFER_ bits for the next WM_TRANSFERDONE.
    std::intptr_t transferWarnings_ = 0;
    // Thru's messages that wait while a SysEx of the send is open on the wire.
    CThruHold thruHold_;

    std::shared_ptr<CEventSignal> signal_;
    CEvent stopEvent_;
    CEvent ackEvent_;
    CEvent blockDoneEvent_;
    CEvent fileEvent_;  // set by the file worker whenever it gets further; the sender waits for it
    // The transfer's file and the received files still being written.
    CFileSlot file_;
    SenderParams senderParams_;
    std::thread senderThread_;
};
