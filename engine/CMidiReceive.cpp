// Receiving into a file: blockCount input blocks stay queued while a receive runs; each block
// the driver gives back is written to the file, counted, released and replaced by a fresh one,
// all on the UI thread, until the user stops.
#include "engine/CMidi.h"

#include "engine/platform/CDispatcher.h"
#include "engine/platform/CFile.h"
#include "engine/platform/CFileException.h"
#include "engine/platform/Messages.h"

void CMidi::StartReceive(const std::vector<std::uint8_t>& request)
{
    if (IsTransferRunning()) {
        ShowMessage("A transfer is running. Stop it first.", MB_OK);
        return;
    }
    if (blockSize_ < 1 || blockCount_ < 1) {
        ShowMessage("The block size and the number of blocks must be at least 1.", MB_ICONEXCLAMATION);
        return;
    }
    std::lock_guard guard(lock_);
    receivedTotal_ = 0;
    addBlockFailureShown_ = false;
    PostOwner(WM_BYTESRECEIVED, 0, 0);
    if (!OpenFile(fileName_, false))
        return;
    if (!OpenInput()) {
        ShowMessage("Error opening MIDI Device", MB_ICONEXCLAMATION);
        CloseFile();
        return;
    }
    receiving_ = true;
    lostAtReceiveStart_ = driver_.InLostCount(hMidiIn_);
    // The blocks are queued before the request goes out, so the answer finds room.
    for (int i = 0; i < blockCount_; ++i) {
        if (!QueueInputBlock())
            break;  // its message was shown; once is enough
    }
    if (!request.empty())
        SendRequest(static_cast<std::uint32_t>(request.size()), request.data());
}

std::intptr_t CMidi::QueueInputBlock()
{
    std::lock_guard guard(lock_);
    if (!inputOpen_)
        return 0;
    if (!buffers_.AddInputBlock(hMidiIn_, blockSize_)) {
        if (!addBlockFailureShown_) {
            addBlockFailureShown_ = true;
            ShowMessage("Could not add MIDI exclusive input buffer.", MB_ICONHAND);
            PostTransferDone();
        }
        return 0;
    }
    return 1;
}

void CMidi::SendRequest(std::uint32_t length, const std::uint8_t* bytes)
{
    std::lock_guard guard(lock_);
    if (!OpenOutput()) {
        ShowMessage("Error opening MIDI Out Device.", MB_ICONHAND);
        PostTransferDone();
        return;
    }
    if (!buffers_.SendLongBlock(hMidiOut_, length, bytes, RequestBlock))
        ShowMessage("Could not send MIDI OUT Long Message.", MB_ICONHAND);
}

std::intptr_t CMidi::OnLongData(MidiHeader* header)
{
    {
        std::lock_guard guard(lock_);
        if (!buffers_.HoldsInput(header))
            return 0;  // released already, by the reset of its port
        const std::uint32_t n = header->dwBytesRecorded;
        receivedTotal_ += static_cast<long>(n);
        PostOwner(WM_BYTESRECEIVED, 0, receivedTotal_);
        bool written = true;
        if (file_) {
            try {
                file_->Write(header->lpData, n);
            } catch (const CFileException& error) {
                ShowMessage("Error writing to File " + std::to_string(error.m_cause), MB_ICONHAND);
                written = false;
            }
        }
        if (written) {
            if (!buffers_.ReleaseInputBlock(hMidiIn_, header)) {
                ShowMessage("Error unpreparing MIDI In Header.", MB_OK);
                PostTransferDone();
            }
            dispatcher_.Send(this, WM_QUEUEINBLOCK, 0, 0);
            return 0;
        }
    }
    // The rest of the dump cannot be kept: end the receive as the user's Stop does, keeping
    // what was written.
    StopTransfer();
    return 0;
}
