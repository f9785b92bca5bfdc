// Receiving into a file: blockCount input blocks stay queued while a receive runs; each block
// the driver gives back is counted, its bytes handed to the file's worker to write, and it is
// released and replaced by a fresh one, all on the UI thread, until the user stops or the
// receive ends by itself (ReceiveEnding).
#include "engine/CMidi.h"

#include "engine/mididriver/MidiBytes.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/CFile.h"
#include "engine/platform/CFileException.h"
#include "engine/platform/Messages.h"

#include <algorithm>
#include <iterator>

namespace {

// "10", or "2.5" for a time that is not whole seconds.
std::string SecondsText(std::chrono::milliseconds time)
{
    const long long ms = time.count();
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000);
    const long long tenths = (ms + 50) / 100;
    return std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
}

}  // namespace

void CMidi::StartReceive(const std::vector<std::uint8_t>& request, const ReceiveEnding& ending)
{
    if (IsTransferRunning()) {
        ShowMessage(kTransferRunningText, MB_OK);
        return;
    }
    if (blockSize_ < 1 || blockCount_ < 1) {
        ShowMessage("The block size and the number of blocks must be at least 1.", MB_ICONEXCLAMATION);
        return;
    }
    if (blockSize_ > kMaxBlockSize || blockCount_ > kMaxBlockCount) {
        ShowMessage(blockSize_ > kMaxBlockSize ? BlockSizeLimitText() : BlockCountLimitText(), MB_ICONEXCLAMATION);
        return;
    }
    std::string path;
    {
        std::lock_guard guard(lock_);
        receivedTotal_ = 0;
        receivedMessages_ = 0;
        completeEnd_ = 0;
        droppedAtReset_ = 0;
        file_.ResetKept();
        addBlockFailure_.Rearm();
        PostOwner(WM_BYTESRECEIVED, 0, 0);
        path = fileName_;
    }
    if (!OpenFile(path, false))
        return;  // its message was shown
    Held held(lock_);
    // An input not yet open starts only once its blocks are queued; one open for thru runs on.
    const bool startInput = !input_.IsOpen();
    if (!OpenInputPortLocked(held, false)) {
        ShowMessage(input_.OpenFailure("Error opening MIDI Device", driver_), MB_ICONEXCLAMATION);
        held.unlock();
        CloseFile();
        return;
    }
    receiving_ = true;
    watch_.SetLastEnd(ReceiveEnd::Running);
    losses_.Start(driver_, input_.Handle());
    std::uint64_t sysExSeen = 0;
    if (CReceiveWatch::Watches(ending)) {
        bool inMessage = false;
        driver_.InSysExProgress(input_.Handle(), sysExSeen, inMessage);
    }
    watch_.Start(ending, sysExSeen, [this] { dispatcher_.PostTask(this, [this] { CheckReceiveEnding(); }); });
    // The blocks are queued before the request goes out, so the answer finds room.
    bool endReceive = false;
    for (int i = 0; i < blockCount_; ++i) {
        if (!QueueInputBlockLocked(held, endReceive))
            break;  // its message was shown; once is enough
    }
    if (endReceive) {
        held.unlock();
        EndTransfer();
        held.lock();
    }
    if (startInput && input_.IsOpen() && driver_.InStart(input_.Handle()) != MMSYSERR_NOERROR) {
        ShowMessage("Error opening MIDI Device", MB_ICONEXCLAMATION);
        held.unlock();
        EndTransfer();
        return;
    }
    if (!request.empty() && receiving_)
        SendRequestLocked(held, static_cast<std::uint32_t>(request.size()), request.data());
}

std::intptr_t CMidi::QueueInputBlock()
{
    bool endReceive = false;
    std::intptr_t queued = 0;
    {
        Held held(lock_);
        queued = QueueInputBlockLocked(held, endReceive);
    }
    if (endReceive)
        EndTransfer();
    return queued;
}

std::intptr_t CMidi::QueueInputBlockLocked(const Held& held, bool& endReceive)
{
    AssertHeld(held);
    if (!input_.IsOpen())
        return 0;
    if (!buffers_.AddInputBlock(input_.Handle(), blockSize_)) {
        if (addBlockFailure_.First()) {
            ShowMessage(buffers_.LastError() == MMSYSERR_NODRIVER
                            ? "Could not add MIDI exclusive input buffer: the MIDI input port is gone "
                              "(unplugged, or its server ended)."
                            : "Could not add MIDI exclusive input buffer.",
                        MB_ICONHAND);
        }
        // Once the blocks it still has are back and written, the receive cannot go on: it ends
        // as the user's Stop ends it, keeping what the file holds.
        if (receiving_ && buffers_.InputCount() == 0)
            endReceive = true;
        return 0;
    }
    return 1;
}

void CMidi::SendRequest(std::uint32_t length, const std::uint8_t* bytes)
{
    Held held(lock_);
    SendRequestLocked(held, length, bytes);
}

void CMidi::SendRequestLocked(const Held& held, std::uint32_t length, const std::uint8_t* bytes)
{
    AssertHeld(held);
    if (!OpenOutputLocked(held)) {
        ShowMessage(OutputOpenFailureLocked(held, "Error opening MIDI Out Device."), MB_ICONHAND);
        PostTransferDoneLocked(held);
        return;
    }
    if (!buffers_.SendLongBlock(output_.Handle(), length, bytes, RequestBlock))
        ShowMessage("Could not send MIDI OUT Long Message.", MB_ICONHAND);
}

bool CMidi::ReceiveFileFailed(const Held& held)
{
    AssertHeld(held);
    return file_.WriteFailed();
}

bool CMidi::KeepInputBlock(const MidiHeader& header)
{
    Held held(lock_);
    return KeepInputBlockLocked(held, header);
}

bool CMidi::KeepInputBlockLocked(const Held& held, const MidiHeader& header)
{
    AssertHeld(held);
    buffers_.MarkInputTaken(&header);
    const std::uint32_t n = header.dwBytesRecorded;
    const auto* const lastEnd = std::find(std::make_reverse_iterator(header.lpData + n),
                                          std::make_reverse_iterator(header.lpData), midibytes::kSysExEnd)
                                    .base();
    if (lastEnd != header.lpData)
        completeEnd_ = static_cast<std::uint64_t>(receivedTotal_) + static_cast<std::uint64_t>(lastEnd - header.lpData);
    receivedTotal_ += static_cast<long>(n);
    if (n > 0) {
        const bool endsMessage = static_cast<std::uint8_t>(header.lpData[n - 1]) == midibytes::kSysExEnd;
        watch_.NoteBlock(endsMessage, n >= header.dwBufferLength);
    }
    receivedMessages_ += static_cast<std::uint64_t>(std::count(header.lpData, header.lpData + n, midibytes::kSysExEnd));
    PostOwner(WM_BYTESRECEIVED, 0, receivedTotal_);
    if (!file_.IsOpen())
        return true;
    // A write that failed is known here or from the worker's news, whichever comes first.
    if (ReceiveFileFailed(held))
        return false;
    if (n > 0)
        file_.Queue([bytes = std::vector<std::uint8_t>(header.lpData, header.lpData + n)](CFile& file) {
            file.Write(bytes.data(), bytes.size());
        });
    return true;
}

void CMidi::KeepReturnedInput()
{
    Held held(lock_);
    KeepReturnedInputLocked(held);
}

void CMidi::KeepReturnedInputLocked(const Held& held)
{
    AssertHeld(held);
    if (file_.Error())
        return;  // the file cannot take more; its close says so, once
    for (const MidiHeader* header : buffers_.ReturnedInput())
        if (!KeepInputBlockLocked(held, *header))
            return;
}

std::intptr_t CMidi::OnLongData(MidiHeader* header)
{
    bool kept = false;
    {
        Held held(lock_);
        if (!buffers_.HoldsInput(header))
            return 0;  // released already, by the reset of its port
        kept = KeepInputBlockLocked(held, *header);
        if (kept && !buffers_.ReleaseInputBlock(input_.Handle(), header)) {
            ShowMessage("Error unpreparing MIDI In Header.", MB_OK);
            PostTransferDoneLocked(held);
        }
    }
    if (kept) {
        // Its replacement; a receive that cannot go on ends there.
        dispatcher_.Send(this, WM_QUEUEINBLOCK, 0, 0);
        return 0;
    }
    // The rest of the dump cannot be kept: end the receive as the user's Stop does, keeping
    // what was written.
    StopTransfer();
    return 0;
}

ReceiveEnd CMidi::LastReceiveEnd()
{
    std::lock_guard guard(lock_);
    return watch_.LastEnd();
}

std::uint64_t CMidi::LastReceiveSystemLoss()
{
    std::lock_guard guard(lock_);
    return losses_.LastSystemLoss();
}

void CMidi::EndReceiveWatch(const Held& held)
{
    AssertHeld(held);
    // The ticker only posts; it never waits for lock_, so it can be joined under it.
    watch_.Stop();
}

void CMidi::CheckReceiveEnding()
{
    watch_.TickArrived();
    CReceiveWatch::Verdict verdict;
    {
        std::lock_guard guard(lock_);
        if (!receiving_ || !watch_.Running())
            return;
        const auto now = std::chrono::steady_clock::now();
        std::uint64_t seen = 0;
        bool inMessage = false;
        if (!driver_.InSysExProgress(input_.Handle(), seen, inMessage)) {
            // Judged by the blocks alone: a message is known to be in progress only when its
            // last block came back full.
            seen = static_cast<std::uint64_t>(receivedTotal_);
            inMessage = watch_.LastBlockFull();
        }
        verdict = watch_.Judge(now, seen, inMessage);
        if (verdict.end == ReceiveEnd::Running)
            return;
        watch_.SetLastEnd(verdict.end);
    }
    const ReceiveEnd end = verdict.end;
    const std::chrono::milliseconds waited = verdict.waited;
    StopTransfer();
    if (end == ReceiveEnd::Stalled) {
        std::string kept;
        {
            std::lock_guard guard(lock_);
            const std::uint64_t unfinished =
                static_cast<std::uint64_t>(receivedTotal_) - completeEnd_ + droppedAtReset_;
            if (completeEnd_ == 0)
                kept = "nothing complete was received, so \"" + fileName_ + "\" was not written";
            else
                kept = "the file holds the complete messages before it";
            if (unfinished > 0)
                kept += ", and the unfinished message of " + std::to_string(unfinished) + " bytes was left out";
        }
        ShowMessage("The input has been silent for " + SecondsText(waited) +
                        " s in the middle of a System Exclusive message, so the receive has ended without it: " + kept +
                        ". Check the cable and the instrument, and receive again.",
                    MB_ICONEXCLAMATION);
    }
    if (end != ReceiveEnd::NoAnswer)
        return;
    // The file was never replaced: an old one is as it was, and no empty one was made.
    if (verdict.requestName.empty())
        ShowMessage("Nothing was received after " + SecondsText(waited) + " s.", MB_ICONEXCLAMATION);
    else
        ShowMessage("No answer to the request '" + verdict.requestName + "' after " + SecondsText(waited) + " s.",
                    MB_ICONEXCLAMATION);
}
