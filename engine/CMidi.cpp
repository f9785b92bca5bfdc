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
      fileEvent_(signal_),
      file_(dispatcher, messages, this, fileEvent_, [this](std::uint64_t id) { OnFileNews(id); })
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
    file_.AbandonFinishing();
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
    if (!input_.Open([&] { return InputPortNames(driver_); }, open))
        return 0;
    RouteThruLocked(held);
    return 1;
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
    RouteThruLocked(held);
    return 1;
}

void CMidi::RouteThruLocked(const Held& held)
{
    AssertHeld(held);
    // A backend that forwards in its own thread raises no MM_MIM_DATA for what it forwarded;
    // one that cannot leaves thru to OnShortData, so its answer needs no keeping.
    if (thru_ && input_.IsOpen() && output_.IsOpen())
        driver_.InThruTo(input_.Handle(), output_.Handle());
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
        if (input_.IsOpen())
            driver_.InThruEnd(input_.Handle());  // and what the backend held back for it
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
    file_.SetOpener(std::move(opener));
}

CFileWorker::Opener CMidi::FileOpener()
{
    return file_.Opener();
}

int CMidi::OpenFile(const std::string& name, bool forReading)
{
    return OpenFileFor(name, forReading ? FileUse::Send : FileUse::Receive);
}

int CMidi::OpenFileFor(const std::string& name, FileUse use)
{
    CloseFile();
    std::uint64_t length = 0;
    const auto await = [this](const CFileWorker& f) { return AwaitFile(f); };
    if (!file_.Open(name, use, await, length))
        return 0;
    if (use == FileUse::Copy)
        return 1;
    if (use == FileUse::Send)
        PostOwner(WM_SENDLENGTH, 0, static_cast<std::intptr_t>(std::min<std::uint64_t>(length, INTPTR_MAX)));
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
    CFileWorker* const file = file_.Worker();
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
    CFileSlot::Receipt receipt;
    {
        Held held(lock_);
        if (copy_) {
            copy_->Cancel();
            copy_.reset();
        }
        receipt.keep = completeEnd_;
        receipt.unfinished = static_cast<std::uint64_t>(receivedTotal_) - completeEnd_ + droppedAtReset_;
        receipt.stalled = watch_.LastEnd() == ReceiveEnd::Stalled;
    }
    file_.Close(receipt, [this](const CFileWorker& f) { return AwaitFile(f); });
}

std::uint64_t CMidi::KeptBytes()
{
    return file_.Kept();
}

bool CMidi::IsFileFinishing()
{
    return file_.IsFinishing();
}

void CMidi::OnFileNews(std::uint64_t fileId)
{
    bool stop = false;
    bool copyRead = false;
    {
        Held held(lock_);
        if (file_.IsCurrent(fileId)) {
            if (copy_ && copy_->FileId() == fileId && copy_->WaitedOut()) {
                if (!file_.Idle())
                    return;  // the open's news; the copy's own comes when it ends
                copyRead = true;
            } else if (receiving_ && file_.ForWriting() && !file_.WriteFailureShown()) {
                // A write of the receive failed: the rest of the dump cannot be kept.
                stop = ReceiveFileFailed(held);
            }
        }
        if (!copyRead)
            file_.TellFinished(fileId);
    }
    if (copyRead) {
        // Ended without the lock: its close waits for the file.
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
        job = std::make_shared<CClipboardCopy>(clipboard, file_.Id());
        copy_ = job;
        file = file_.Worker();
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
        if (!job || !file_.IsOpen())
            return;
        // A file that failed to open or to be read says so instead.
        if (!file_.ShowReadFailure()) {
            if (const std::optional<CClipboardCopy::Notice> notice = job->Deliver())
                ShowMessage(notice->text, notice->type);
        }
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
    return file_.IsOpen() || (senderThread_.joinable() && !ackEvent_.Test());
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
    return file_.IsOpen();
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
