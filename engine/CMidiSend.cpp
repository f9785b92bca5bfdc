// Sending a file: the sender thread cuts the file into 1024-byte chunks and hands each to the
// output port; the next chunk is read only after the previous one has completed, so exactly
// one chunk is in flight. The byte count grows as chunks complete, on the UI thread.
#include "engine/CMidi.h"

#include "engine/mididriver/MidiBytes.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"

#include <algorithm>

namespace {

const char* const kLongMessageFailed = "Could not send MIDI OUT Long Message.";

// Whether a SysEx is still open on the wire after bytes, given whether one was before them.
bool SysExOpenAfter(bool open, const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte == midibytes::kSysExStart)
            open = true;
        else if (midibytes::IsStatus(byte) && !midibytes::IsRealTime(byte))
            open = false;  // F7, or any other status, ends it
    }
    return open;
}

} // namespace

void CMidi::StartSend()
{
    if (IsTransferRunning()) {
        ShowMessage("A transfer is running. Stop it first.", MB_OK);
        return;
    }
    if (senderThread_.joinable())
        senderThread_.join();  // the last sender has ended (its ackEvent is set)
    {
        std::lock_guard guard(lock_);
        sentTotal_ = 0;
        ResetSysExHold();
        senderParams_ = SenderParams{this, &stopEvent_, &ackEvent_, &blockDoneEvent_, this};
        stopEvent_.Reset();
        ackEvent_.Reset();
        blockDoneEvent_.Reset();
    }
    senderThread_ = std::thread(&CMidi::SenderThreadProc, &senderParams_);
}

int CMidi::SendChunk(std::uint32_t length, const std::uint8_t* bytes)
{
    std::lock_guard guard(lock_);
    if (!outputOpen_)
        return 0;  // closed under the sender (a change of ports): nothing will complete
    inFlightInSysEx_ = queuedSysExOpen_ || std::find(bytes, bytes + length, midibytes::kSysExStart) != bytes + length;
    queuedSysExOpen_ = SysExOpenAfter(queuedSysExOpen_, bytes, length);
    return buffers_.SendLongBlock(hMidiOut_, length, bytes, ChunkBlock);
}

void CMidi::EndSenderOutput()
{
    std::lock_guard guard(lock_);
    CloseOutput();
    // A file whose last SysEx has no F7 still ends the hold of forwarded messages.
    ResetSysExHold();
    FlushHeldMessages();
}

unsigned CMidi::SenderThreadProc(SenderParams* params)
{
    CMidi& engine = *params->engine;
    std::uint8_t firstBuffer[kChunkSize];
    std::uint8_t buffer[kChunkSize];

    engine.PostOwner(WM_BYTESSENT, 0, engine.SentTotal());
    const std::string name = engine.GetFileName();

    if (engine.OpenFile(name, true)) {
        if (!engine.OpenOutput()) {
            engine.ShowMessage("Error opening MIDI Out Device.", MB_ICONHAND);
            engine.CloseFile();
            engine.PostTransferDone();
        } else {
            long n = engine.ReadBlock(firstBuffer, kChunkSize);
            if (n <= 0) {
                engine.CloseFile();
                engine.EndSenderOutput();
                engine.PostTransferDone();
            } else {
                if (!engine.SendChunk(static_cast<std::uint32_t>(n), firstBuffer))
                    engine.ShowMessage(kLongMessageFailed, MB_ICONHAND);
                for (;;) {
                    // Stop wins over a completed chunk.
                    if (&CEvent::WaitForEither(*params->stopEvent, *params->blockDoneEvent) == params->stopEvent)
                        break;
                    params->blockDoneEvent->Reset();
                    n = engine.ReadBlock(buffer, kChunkSize);
                    if (n <= 0) {
                        engine.CloseFile();
                        engine.EndSenderOutput();
                        engine.PostTransferDone();
                        break;
                    }
                    if (!engine.SendChunk(static_cast<std::uint32_t>(n), buffer)) {
                        // No completion will come for it: wait on until stopped.
                        engine.ShowMessage(kLongMessageFailed, MB_ICONHAND);
                        engine.PostTransferDone();
                    }
                }
            }
        }
    }
    params->ackEvent->Set();
    return 0;
}
