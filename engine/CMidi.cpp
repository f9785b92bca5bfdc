#include "engine/CMidi.h"

#include "engine/mididriver/MidiPortNames.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/CFile.h"
#include "engine/platform/CFileException.h"
#include "engine/platform/CTextClipboard.h"
#include "engine/platform/Messages.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

CMidi::CMidi(CMessageTarget* owner, CDispatcher& dispatcher, CUserMessages& messages, CMidiDriver& driver,
             unsigned inputDevice, unsigned outputDevice, int blockSize, int blockCount)
    : owner_(owner),
      dispatcher_(dispatcher),
      messages_(messages),
      driver_(driver),
      input_("input", inputDevice),
      output_("output", outputDevice),
      blockSize_(blockSize),
      blockCount_(blockCount),
      buffers_(driver),
      signal_(std::make_shared<CEventSignal>()),
      stopEvent_(signal_),
      ackEvent_(signal_),
      blockDoneEvent_(signal_),
      fileEvent_(signal_)
{
    if (!owner_)
        ShowMessage("Error creating MIDI Window.", MB_ICONHAND);
}

CMidi::~CMidi()
{
    watch_.Stop();
    StopSender();
    {
        Held held(lock_);
        thru_ = 0;
        thruHold_.Clear();
        CloseInputLocked(held);
        CloseOutputLocked(held);
    }
    CloseFile();
    // Files still being written go on without the engine; nobody is told of their end.
    finishing_.Clear();
    dispatcher_.Purge(this);
}

// ---------------------------------------------------------------------------------------------
// Messages and notifications

void CMidi::ShowMessage(const std::string& text, MessageBoxType type)
{
    // Shown by the UI thread after what was posted before, so a message never overtakes a
    // notification, and a handler is never re-entered from a message box's loop.
    dispatcher_.PostTask(this, [this, text, type] { messages_.Show(text, type); });
}

void CMidi::ShowFileNotice(const std::string& text, MessageBoxType type)
{
    dispatcher_.PostTask(this, [this, text, type] {
        ++fileNotices_;
        messages_.Show(text, type);
    });
}

void CMidi::PostOwner(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (owner_)
        dispatcher_.Post(owner_, message, wParam, lParam);
}

void CMidi::AssertHeld([[maybe_unused]] const Held& held) const
{
    assert(held.owns_lock() && held.mutex() == &lock_);
}

void CMidi::PostTransferDone()
{
    Held held(lock_);
    PostTransferDoneLocked(held);
}

void CMidi::PostTransferDoneLocked(const Held& held)
{
    AssertHeld(held);
    PostOwner(WM_TRANSFERDONE, 1, transferWarnings_);
    transferWarnings_ = 0;
}

std::intptr_t CMidi::HandleMessage(unsigned message, std::uintptr_t, std::intptr_t lParam)
{
    switch (message) {
    case WM_QUEUEINBLOCK:
        return QueueInputBlock();
    case MM_MIM_DATA:
        return OnShortData(static_cast<std::uint32_t>(lParam));
    case MM_MIM_LONGDATA:
        return OnLongData(HeaderFromParam(lParam));
    case MM_MOM_DONE:
        return OnOutputDone(HeaderFromParam(lParam));
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Ports

int CMidi::OpenInput()
{
    Held held(lock_);
    return OpenInputPortLocked(held, true);
}

int CMidi::OpenInputPortLocked(const Held& held, bool start)
{
    AssertHeld(held);
    const auto open = [&](unsigned device) -> HMIDIIN {
        if (driver_.InGetNumDevs() == 0)
            return nullptr;
        HMIDIIN handle = nullptr;
        if (driver_.InOpen(&handle, device, MidiCallback{&dispatcher_, this}) != MMSYSERR_NOERROR)
            return nullptr;
        driver_.InReset(handle);
        if (start && driver_.InStart(handle) != MMSYSERR_NOERROR) {
            // A port that cannot start would record nothing; better to say it did not open.
            driver_.InClose(handle);
            return nullptr;
        }
        return handle;
    };
    return input_.Open([&] { return InputPortNames(driver_); }, open) ? 1 : 0;
}

int CMidi::OpenOutput()
{
    Held held(lock_);
    return OpenOutputLocked(held);
}

int CMidi::OpenOutputLocked(const Held& held)
{
    AssertHeld(held);
    if (output_.IsOpen())
        return 1;
    const auto open = [&](unsigned device) -> HMIDIOUT {
        if (driver_.OutGetNumDevs() == 0)
            return nullptr;
        HMIDIOUT handle = nullptr;
        if (driver_.OutOpen(&handle, device, MidiCallback{&dispatcher_, this}) != MMSYSERR_NOERROR)
            return nullptr;
        // A backend that cannot choose its pacing (MMSYSERR_NOTSUPPORTED) sends as it always does.
        if (cableRate_)
            driver_.OutSetCableRate(handle, *cableRate_);
        return handle;
    };
    if (!output_.Open([&] { return OutputPortNames(driver_); }, open))
        return 0;
    outputFailure_.Rearm();
    return 1;
}

void CMidi::CloseInput()
{
    Held held(lock_);
    CloseInputLocked(held);
}

void CMidi::CloseInputLocked(const Held& held)
{
    AssertHeld(held);
    if (input_.IsOpen()) {
        HMIDIIN handle = input_.Close();
        const bool wasReceiving = receiving_;
        if (receiving_) {
            receiving_ = false;
            EndReceiveWatch(held);
            if (watch_.LastEnd() == ReceiveEnd::Running)
                watch_.SetLastEnd(ReceiveEnd::Stopped);
            // The stop hands on what had arrived before it (a backend with a buffer of its own
            // holds some); the blocks it finished are kept.
            driver_.InStop(handle);
            KeepReturnedInputLocked(held);
        }
        driver_.InReset(handle);
        // The reset gives back the block of a message still in progress; it is not kept.
        if (wasReceiving)
            for (const MidiHeader* header : buffers_.ReturnedInput())
                droppedAtReset_ += header->dwBytesRecorded;
        // After the reset, which counts what still waited for a block as lost.
        if (wasReceiving) {
            transferWarnings_ |=
                losses_.End(driver_, handle, input_.Device(), input_.Name(),
                            [this](const std::string& text, MessageBoxType type) { ShowMessage(text, type); });
        }
        driver_.InStop(handle);
        buffers_.ReleaseAllInput(handle);
        driver_.InClose(handle);
        // The blocks the reset gave back are gone, and those given back before it are kept;
        // their events must not meet a new block that happens to get the same address.
        dispatcher_.Purge(this, MM_MIM_LONGDATA, reinterpret_cast<std::uintptr_t>(handle));
    }
    if (thru_)
        OpenInputPortLocked(held, true);
}

void CMidi::SetCableRate(std::optional<bool> paced)
{
    std::lock_guard guard(lock_);
    cableRate_ = paced;
}

void CMidi::CloseOutput()
{
    Held held(lock_);
    CloseOutputLocked(held);
}

void CMidi::CloseOutputLocked(const Held& held)
{
    AssertHeld(held);
    bool holdEnded = false;
    if (output_.IsOpen()) {
        HMIDIOUT handle = output_.Close();
        driver_.OutReset(handle);
        buffers_.ReleaseAllOutput(handle);
        driver_.OutClose(handle);
        dispatcher_.Purge(this, MM_MOM_DONE, reinterpret_cast<std::uintptr_t>(handle));
        // No completion will come for a chunk in flight: the port it held thru messages back
        // for is gone, and so is the SysEx they waited for.
        holdEnded = thruHold_.SysExOpen();
        thruHold_.Reset();
    }
    if (thru_)
        OpenOutputLocked(held);
    if (holdEnded && thru_)
        FlushHeldMessagesLocked(held);
}

void CMidi::SetThru(int on)
{
    Held held(lock_);
    thru_ = on;
    outputFailure_.Rearm();
    shortFailure_.Rearm();
    if (on) {
        OpenInputPortLocked(held, true);
        OpenOutputLocked(held);
    } else {
        thruHold_.Clear();  // thru is off: what it held back is not sent any more
        CloseInputLocked(held);
        CloseOutputLocked(held);
    }
}

void CMidi::SetInputDevice(unsigned deviceId)
{
    Held held(lock_);
    input_.SetDevice(deviceId);
    CloseInputLocked(held);
}

void CMidi::SetOutputDevice(unsigned deviceId)
{
    Held held(lock_);
    output_.SetDevice(deviceId);
    outputFailure_.Rearm();
    shortFailure_.Rearm();
    CloseOutputLocked(held);
}

unsigned CMidi::GetInputDevice() const
{
    std::lock_guard guard(lock_);
    return input_.Device();
}

unsigned CMidi::GetOutputDevice() const
{
    std::lock_guard guard(lock_);
    return output_.Device();
}

void CMidi::SetInputPortName(const std::string& name)
{
    std::lock_guard guard(lock_);
    input_.SetName(name);
}

void CMidi::SetOutputPortName(const std::string& name)
{
    std::lock_guard guard(lock_);
    output_.SetName(name);
}

std::string CMidi::InputPortName()
{
    std::lock_guard guard(lock_);
    return input_.Name();
}

std::string CMidi::OutputPortName()
{
    std::lock_guard guard(lock_);
    return output_.Name();
}

std::string CMidi::OutputOpenFailure(const char* otherwise)
{
    Held held(lock_);
    return OutputOpenFailureLocked(held, otherwise);
}

std::string CMidi::OutputOpenFailureLocked(const Held& held, const char* otherwise)
{
    AssertHeld(held);
    return output_.OpenFailure(otherwise, driver_);
}

void CMidi::SendShort(std::uint32_t message)
{
    Held held(lock_);
    SendShortLocked(held, message);
}

void CMidi::SendShortLocked(const Held& held, std::uint32_t message)
{
    AssertHeld(held);
    if (!OpenOutputLocked(held)) {
        if (outputFailure_.First()) {
            ShowMessage(OutputOpenFailureLocked(held, "Error opening MIDI Out Device."), MB_ICONHAND);
            PostTransferDoneLocked(held);
        }
        return;
    }
    if (driver_.OutShortMsg(output_.Handle(), message) != MMSYSERR_NOERROR) {
        if (shortFailure_.First()) {
            ShowMessage("Could not send MIDI OUT Short Message.", MB_ICONHAND);
        }
        return;
    }
    shortFailure_.Rearm();
}

void CMidi::StopTransfer()
{
    StopSender();
    EndTransfer();
}

void CMidi::EndTransfer()
{
    {
        Held held(lock_);
        CloseInputLocked(held);
        CloseOutputLocked(held);
    }
    CloseFile();
    Held held(lock_);
    thruHold_.Reset();
    FlushHeldMessagesLocked(held);
    PostTransferDoneLocked(held);
}

void CMidi::StopSender()
{
    if (!senderThread_.joinable())
        return;
    stopEvent_.Set();
    senderThread_.join();
}

// ---------------------------------------------------------------------------------------------
// The transfer file

void CMidi::SetFileOpener(CFileWorker::Opener opener)
{
    std::lock_guard guard(lock_);
    opener_ = std::move(opener);
}

CFileWorker::Opener CMidi::FileOpener()
{
    std::lock_guard guard(lock_);
    return opener_;
}

std::string CMidi::FileNotAnsweringText(const std::string& path)
{
    return "File could not be opened: \"" + path +
           "\" does not answer (a network folder that hangs, say). Choose a file on another drive.";
}

std::string CMidi::OpenFailureText(const std::string& path, const CFileException& error)
{
    if (error.m_busy)
        return "File could not be opened: \"" + path +
               "\" is being received into by another copy of the program. Wait until that receive has ended, "
               "or choose another file.";
    if (error.m_notRegularFile)
        return "File could not be opened: \"" + path +
               "\" is not a regular file (a pipe or a device, say), whose data may never end or come.";
    return "File could not be opened: " + std::to_string(error.m_cause) + " " + error.Detail();
}

int CMidi::OpenFile(const std::string& name, bool forReading)
{
    return OpenFileFor(name, forReading ? FileUse::Send : FileUse::Receive);
}

int CMidi::OpenFileFor(const std::string& name, FileUse use)
{
    CloseFile();
    std::uint64_t id = 0;
    CFileWorker::Opener opener;
    {
        std::lock_guard guard(lock_);
        // A second writer would cut it short, and a reader would get it half written.
        if (finishing_.Writes(name)) {
            ShowMessage("\"" + name + "\" is still being written. Wait until it is complete, or choose another file.",
                        MB_ICONEXCLAMATION);
            return 0;
        }
        id = ++fileId_;
        opener = opener_;
    }
    // The worker tells the sender of every step, and the UI thread only of what it must act on:
    // a written file's failure and its end, and the end of a copy's reading.
    auto changed = [this, id, use, failureTold = false](const CFileWorker::Progress& progress) mutable {
        fileEvent_.Set();
        const bool failureNews = progress.failed && !failureTold;
        failureTold = failureTold || progress.failed;
        if ((use == FileUse::Receive && (failureNews || progress.closed)) || (use == FileUse::Copy && progress.idle))
            dispatcher_.PostTask(this, [this, id] { OnFileNews(id); });
    };
    std::unique_ptr<CFileWorker> file;
    try {
        // A receive writes a replacement, so that its target stays as it was until something
        // complete has arrived.
        file = std::make_unique<CFileWorker>(
            name, use == FileUse::Receive ? CFile::modeReplace | CFile::modeWrite : CFile::modeRead, changed, opener);
    } catch (const std::system_error& error) {
        ShowMessage("File could not be opened: " + std::to_string(CFileException::genericException) + " (" + name +
                        ": " + error.code().message() + ")",
                    MB_ICONHAND);
        return 0;
    }
    // A send's progress wants the file's length; it is read with the open, by the worker.
    auto length = std::make_shared<std::uint64_t>(0);
    if (use == FileUse::Send)
        file->Queue([length](CFile& f) { *length = f.GetLength(); });
    if (use == FileUse::Copy) {
        // The copy's job waits for the open itself, and a failure is shown at its end.
        std::lock_guard guard(lock_);
        file_ = std::move(file);
        fileError_.Rearm();
        return 1;
    }
    if (!AwaitFile(*file)) {
        if (dispatcher_.IsUiThread())
            ShowMessage(FileNotAnsweringText(name), MB_ICONHAND);
        return 0;  // on the sender: stopped
    }
    if (const std::optional<CFileException> error = file->Error()) {
        ShowMessage(OpenFailureText(name, *error), MB_ICONHAND);
        return 0;
    }
    if (use == FileUse::Send)
        PostOwner(WM_SENDLENGTH, 0, static_cast<std::intptr_t>(std::min<std::uint64_t>(*length, INTPTR_MAX)));
    std::lock_guard guard(lock_);
    file_ = std::move(file);
    fileError_.Rearm();
    readAhead_.Reset();
    return 1;
}

bool CMidi::AwaitFile(const CFileWorker& file)
{
    if (dispatcher_.IsUiThread())
        return file.WaitIdle(kFileAnswerTime);
    for (;;) {
        if (file.State().idle)
            return true;
        if (&CEvent::WaitForEither(stopEvent_, fileEvent_) == &stopEvent_)
            return false;
        fileEvent_.Reset();  // the state is read again after it
    }
}

long CMidi::ReadBlock(std::uint8_t* buffer, std::size_t count)
{
    // The read-ahead is the reading thread's alone: the sender's, or the UI thread's with no
    // sender. The worker is closed only by that thread, or once it has ended.
    CFileWorker* file = nullptr;
    {
        std::lock_guard guard(lock_);
        file = file_.get();
    }
    if (!file)
        return -1;
    CReadAhead::Stop stop = CReadAhead::Stop::None;
    const std::size_t done = readAhead_.Read(
        *file, buffer, count, [this](const CFileWorker& f) { return AwaitFile(f); }, stop);
    if (stop == CReadAhead::Stop::NoAnswer) {
        if (dispatcher_.IsUiThread())
            ShowMessage("Error reading from File: \"" + file->Path() +
                            "\" does not answer (a network folder that hangs, say).",
                        MB_ICONHAND);
        return -1;
    }
    if (stop == CReadAhead::Stop::ReadError) {
        // An error once reported stays.
        if (const std::optional<CFileException> error = file->Error())
            ShowMessage("Error reading from File " + std::to_string(error->m_cause) + " " + error->Detail(),
                        MB_ICONHAND);
        return -1;
    }
    return static_cast<long>(done);
}

void CMidi::CloseFile()
{
    std::unique_ptr<CFileWorker> file;
    std::uint64_t id = 0;
    bool errorShown = false;
    std::uint64_t keep = 0;
    std::uint64_t unfinished = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> kept;
    bool stalled = false;
    {
        std::lock_guard guard(lock_);
        file = std::move(file_);
        id = fileId_;
        errorShown = fileError_.Shown();
        fileError_.Rearm();
        if (copy_) {
            copy_->Cancel();
            copy_.reset();
        }
        keep = completeEnd_;
        unfinished = static_cast<std::uint64_t>(receivedTotal_) - completeEnd_ + droppedAtReset_;
        kept = keptBytes_;
        stalled = watch_.LastEnd() == ReceiveEnd::Stalled;
    }
    if (!file)
        return;
    if (file->ForWriting()) {
        // After every write: the complete messages replace the target, and an unfinished one
        // after them is cut off; with none, the target stays as it was.
        file->Queue([keep, kept](CFile& f) {
            f.Commit(keep);
            kept->store(keep);
        });
    }
    file->Close();
    // A file read has nothing to keep: one that does not close at once is left to its worker,
    // which closes it once its call returns.
    if (!file->ForWriting()) {
        if (dispatcher_.IsUiThread())
            file->WaitIdle(kReadCloseTime);
        else
            AwaitFile(*file);
        return;
    }
    // A stall says it in its own message, and a file that failed keeps the old one: nothing of
    // this receive was put in place, so its unfinished end is not worth a word.
    const auto showLeftOut = [&] {
        ShowMessage("The unfinished message of " + std::to_string(unfinished) + " bytes at the end was left out.",
                    MB_ICONEXCLAMATION);
    };
    if (!file->WaitIdle(kFileAnswerTime)) {
        if (keep > 0 && unfinished > 0 && !stalled && !errorShown)
            showLeftOut();
        ShowFileNotice("\"" + file->Path() +
                           "\" is still being written: it does not answer (a network folder that hangs, say). The "
                           "program goes on writing it and says when it is complete; keep the program open until then.",
                       MB_ICONEXCLAMATION);
        std::lock_guard guard(lock_);
        finishing_.Add(CFinishingFiles::File{id, std::move(file), keep});
        return;
    }
    // The last bytes of a received file may only fail here (a full disk, a network folder).
    if (const std::optional<CFileException> error = file->Error(); error && !errorShown)
        ShowMessage("Error writing to File " + std::to_string(error->m_cause) + " " + error->Detail(), MB_ICONHAND);
    else if (!error && keep > 0 && unfinished > 0 && !stalled)
        showLeftOut();
    else if (!error && keep == 0 && unfinished > 0 && !stalled)
        ShowMessage("Nothing complete was received, so \"" + file->Path() +
                        "\" was not written: the unfinished message of " + std::to_string(unfinished) +
                        " bytes was left out.",
                    MB_ICONEXCLAMATION);
}

std::uint64_t CMidi::KeptBytes()
{
    std::lock_guard guard(lock_);
    return keptBytes_->load();
}

bool CMidi::IsFileFinishing()
{
    std::lock_guard guard(lock_);
    return finishing_.Any();
}

void CMidi::OnFileNews(std::uint64_t fileId)
{
    bool stop = false;
    bool copyRead = false;
    {
        Held held(lock_);
        if (file_ && fileId == fileId_) {
            if (copy_ && copy_->FileId() == fileId && copy_->WaitedOut()) {
                if (!file_->State().idle)
                    return;  // the open's news; the copy's own comes when it ends
                copyRead = true;
            } else if (receiving_ && file_->ForWriting() && !fileError_.Shown()) {
                // A write of the receive failed: the rest of the dump cannot be kept.
                stop = ReceiveFileFailed(held);
            }
        }
        if (copyRead) {
            // Ended below, without the lock: its close waits for the file.
        } else if (const std::optional<CFinishingFiles::File> done = finishing_.TakeClosed(fileId)) {
            if (const std::optional<CFileException> error = done->worker->Error())
                ShowMessage("\"" + done->worker->Path() + "\" could not be written to the end: Error writing to File " +
                                std::to_string(error->m_cause) + " " + error->Detail() +
                                ". Receive the dump again into a file on another drive.",
                            MB_ICONHAND);
            else if (done->keep == 0)
                ShowMessage("\"" + done->worker->Path() + "\" was not written: nothing complete was received.",
                            MB_ICONEXCLAMATION);
            else
                ShowFileNotice("\"" + done->worker->Path() + "\" is complete now.", MB_OK);
        }
    }
    if (copyRead) {
        FinishCopy();
        PostTransferDone();
        return;
    }
    if (stop)
        StopTransfer();
}

// ---------------------------------------------------------------------------------------------
// Copy To Clipboard

void CMidi::CopyFileToClipboard(const std::string& path, CTextClipboard& clipboard)
{
    if (IsTransferRunning()) {
        ShowMessage(kTransferRunningText, MB_OK);
        return;
    }
    if (!OpenFileFor(path, FileUse::Copy))
        return;
    const std::size_t maxText = clipboard.MaxTextSize();
    std::shared_ptr<CClipboardCopy> job;
    CFileWorker* file = nullptr;
    {
        std::lock_guard guard(lock_);
        job = std::make_shared<CClipboardCopy>(clipboard, fileId_);
        copy_ = job;
        file = file_.get();
    }
    file->Queue([job, maxText](CFile& f) { job->Read(f, maxText); });
    if (file->WaitIdle(kFileAnswerTime)) {
        FinishCopy();
        return;
    }
    // A large file, or one that does not answer: the copy goes on while the window answers, and
    // counts as a transfer that Stop ends; its end is notified as a transfer's.
    std::lock_guard guard(lock_);
    job->SetWaitedOut();
}

void CMidi::FinishCopy()
{
    {
        Held held(lock_);
        const std::shared_ptr<CClipboardCopy> job = copy_;
        if (!job || !file_)
            return;
        if (const std::optional<CFileException> error = file_->Error(); error && !file_->State().opened)
            ShowMessage(OpenFailureText(file_->Path(), *error), MB_ICONHAND);
        else if (error)
            ShowMessage("Error reading from File " + std::to_string(error->m_cause) + " " + error->Detail(),
                        MB_ICONHAND);
        else if (const std::optional<CClipboardCopy::Notice> notice = job->Deliver())
            ShowMessage(notice->text, notice->type);
    }
    CloseFile();
}

// ---------------------------------------------------------------------------------------------
// Commands

void CMidi::AddCommand(const std::string& name, const std::string& command)
{
    commandNames_.push_back(name);
    commandStrings_.push_back(command);
}

void CMidi::ClearCommands()
{
    commandNames_.clear();
    commandStrings_.clear();
}

// ---------------------------------------------------------------------------------------------
// Output events and thru

std::intptr_t CMidi::OnShortData(std::uint32_t packed)
{
    Held held(lock_);
    if (!thru_)
        return 0;
    const std::uint32_t message = packed & 0x00FFFFFF;
    if (!thruHold_.Hold(message))
        SendShortLocked(held, message);
    return 0;
}

void CMidi::FlushHeldMessagesLocked(const Held& held)
{
    AssertHeld(held);
    while (const std::optional<std::uint32_t> message = thruHold_.TakeNext())
        SendShortLocked(held, *message);
}

std::intptr_t CMidi::OnOutputDone(MidiHeader* header)
{
    bool chunk = false;
    long sent = 0;
    {
        Held held(lock_);
        if (!buffers_.HoldsOutput(header))
            return 0;  // released already, by the reset of its port
        chunk = buffers_.KindOf(header) == ChunkBlock;
        // Bytes the driver could not send (no message to put them in) were not sent.
        const std::uint64_t unsent = sendReport_.BlockDone(driver_, output_.Handle(), header->dwBufferLength);
        if (chunk) {
            sentTotal_ += static_cast<long>(header->dwBufferLength - unsent);
            sent = sentTotal_;
        }
        if (!buffers_.ReleaseOutputBlock(output_.Handle(), header)) {
            ShowMessage("Error unpreparing MIDI Out Header.", MB_OK);
            PostTransferDoneLocked(held);
        }
        if (chunk) {
            if (thruHold_.NoteChunkDone())
                FlushHeldMessagesLocked(held);
        } else if (buffers_.OutputCount() == 0) {
            CloseOutputLocked(held);
        }
    }
    if (chunk) {
        // The owner handles the count at once, before what was posted above, and without the
        // lock, which its handler may take.
        if (owner_)
            dispatcher_.Send(owner_, WM_BYTESSENT, 0, sent);
        blockDoneEvent_.Set();  // last: the sender may now read and send the next chunk
    }
    return 0;
}

bool CMidi::IsTransferRunning()
{
    std::lock_guard guard(lock_);
    return file_ != nullptr || (senderThread_.joinable() && !ackEvent_.Test());
}

// ---------------------------------------------------------------------------------------------
// State

void CMidi::SetFileName(const std::string& name)
{
    std::lock_guard guard(lock_);
    fileName_ = name;
}

std::string CMidi::GetFileName()
{
    std::lock_guard guard(lock_);
    return fileName_;
}

bool CMidi::IsInputOpen()
{
    std::lock_guard guard(lock_);
    return input_.IsOpen();
}

bool CMidi::IsOutputOpen()
{
    std::lock_guard guard(lock_);
    return output_.IsOpen();
}

bool CMidi::IsFileOpen()
{
    std::lock_guard guard(lock_);
    return file_ != nullptr;
}

long CMidi::SentTotal()
{
    std::lock_guard guard(lock_);
    return sentTotal_;
}

long CMidi::ReceivedTotal()
{
    std::lock_guard guard(lock_);
    return receivedTotal_;
}

std::uint64_t CMidi::ReceivedMessages()
{
    std::lock_guard guard(lock_);
    return receivedMessages_;
}

std::size_t CMidi::InputBlocksHeld()
{
    std::lock_guard guard(lock_);
    return buffers_.InputCount();
}

std::size_t CMidi::OutputBlocksHeld()
{
    std::lock_guard guard(lock_);
    return buffers_.OutputCount();
}
