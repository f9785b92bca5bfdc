// Sending a file: the sender thread cuts the file into 1024-byte chunks and hands each to the
// output port; the next chunk is taken only after the previous one has completed, so exactly
// one chunk is in flight. The file's worker reads ahead of the chunks in 64 KiB pieces. The byte
// count grows as chunks complete, on the UI thread. With a message pause, a chunk also ends at
// each F7, and the sender waits after such a chunk.
#include "engine/CMidi.h"

#include "engine/mididriver/MidiBytes.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"

#include <algorithm>

namespace {

const char* const kLongMessageFailed = "Could not send MIDI OUT Long Message.";
const char* const kOutputGone =
    "Could not send MIDI OUT Long Message: the MIDI output port is gone (unplugged, or its server ended).";

// The sender's source of chunks: the file read in pieces of at most kChunkSize bytes. When
// cutAtMessageEnd is set, a piece ends after the first F7 in it and the rest waits for the next.
class CChunkReader {
public:
    CChunkReader(CMidi& engine, bool cutAtMessageEnd) : engine_(engine), cut_(cutAtMessageEnd) {}

    // Bytes in buffer (kChunkSize of room), 0 at the end of the file, -1 after a read error.
    long Next(std::uint8_t* buffer)
    {
        std::size_t n = carried_.size();
        std::copy(carried_.begin(), carried_.end(), buffer);
        carried_.clear();
        if (n < CMidi::kChunkSize) {
            const long read = engine_.ReadBlock(buffer + n, CMidi::kChunkSize - n);
            if (read < 0)
                return -1;
            n += static_cast<std::size_t>(read);
        }
        endsMessage_ = false;
        if (cut_) {
            const std::uint8_t* end = std::find(buffer, buffer + n, midibytes::kSysExEnd);
            if (end != buffer + n) {
                const std::size_t length = static_cast<std::size_t>(end - buffer) + 1;
                carried_.assign(buffer + length, buffer + n);
                n = length;
                endsMessage_ = true;
            }
        }
        return static_cast<long>(n);
    }
    // The last chunk ended a message.
    bool EndsMessage() const { return endsMessage_; }

private:
    CMidi& engine_;
    const bool cut_;
    std::vector<std::uint8_t> carried_;
    bool endsMessage_ = false;
};

}  // namespace

void CMidi::SetMessagePause(std::chrono::milliseconds pause)
{
    std::lock_guard guard(lock_);
    messagePause_ = std::clamp(pause, std::chrono::milliseconds{0}, kMaxMessagePause);
}

std::chrono::milliseconds CMidi::MessagePause()
{
    std::lock_guard guard(lock_);
    return messagePause_;
}

void CMidi::StartSend()
{
    if (IsTransferRunning()) {
        ShowMessage(kTransferRunningText, MB_OK);
        return;
    }
    if (senderThread_.joinable())
        senderThread_.join();  // the last sender has ended (its ackEvent is set)
    {
        std::lock_guard guard(lock_);
        sentTotal_ = 0;
        thruHold_.Reset();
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
    if (!output_.IsOpen())
        return 0;  // closed under the sender (a change of ports): nothing will complete
    thruHold_.NoteChunkSent(bytes, length);
    return buffers_.SendLongBlock(output_.Handle(), length, bytes, ChunkBlock);
}

void CMidi::NoteSendStart()
{
    std::lock_guard guard(lock_);
    sendReport_.Start(driver_, output_.Handle());
}

void CMidi::ReportSendEnd()
{
    std::lock_guard guard(lock_);
    if (!output_.IsOpen())
        return;
    // The port by the name the user chose it by, else as the driver lists it now.
    std::string portName = output_.Name();
    if (portName.empty() && driver_.OutGetDevName(output_.Device(), portName) != MMSYSERR_NOERROR)
        portName.clear();
    transferWarnings_ |=
        sendReport_.End(driver_, output_.Handle(), portName,
                        [this](const std::string& text, MessageBoxType type) { ShowMessage(text, type); });
}

void CMidi::EndRefusedSend()
{
    MMRESULT error = MMSYSERR_ERROR;
    {
        std::lock_guard guard(lock_);
        error = buffers_.LastError();
    }
    ShowMessage(error == MMSYSERR_NODRIVER ? kOutputGone : kLongMessageFailed, MB_ICONHAND);
    CloseFile();
    EndSenderOutput();
}

void CMidi::EndSenderOutput()
{
    Held held(lock_);
    CloseOutputLocked(held);
    // A file whose last SysEx has no F7 still ends the hold of forwarded messages.
    thruHold_.Reset();
    FlushHeldMessagesLocked(held);
}

unsigned CMidi::SenderThreadProc(SenderParams* params)
{
    CMidi& engine = *params->engine;
    std::uint8_t firstBuffer[kChunkSize];
    std::uint8_t buffer[kChunkSize];
    // The sender counts as ended before the window hears of the end, so that what the user does
    // next is not refused as meeting a running transfer.
    const auto done = [&] {
        params->ackEvent->Set();
        engine.PostTransferDone();
    };

    engine.PostOwner(WM_BYTESSENT, 0, engine.SentTotal());
    const std::string name = engine.GetFileName();
    const std::chrono::milliseconds pause = engine.MessagePause();
    CChunkReader reader(engine, pause.count() > 0);

    if (engine.OpenFile(name, true)) {
        if (!engine.OpenOutput()) {
            engine.ShowMessage(engine.OutputOpenFailure("Error opening MIDI Out Device."), MB_ICONHAND);
            engine.CloseFile();
            done();
        } else {
            engine.NoteSendStart();
            long n = reader.Next(firstBuffer);
            if (n < 0 && params->stopEvent->Test()) {
                // Stopped while the file was being read: Stop ends the rest.
            } else if (n <= 0) {
                engine.CloseFile();
                engine.EndSenderOutput();
                done();
            } else if (!engine.SendChunk(static_cast<std::uint32_t>(n), firstBuffer)) {
                engine.EndRefusedSend();  // no completion will come for it
                done();
            } else {
                for (;;) {
                    // Stop wins over a completed chunk.
                    if (&CEvent::WaitForEither(*params->stopEvent, *params->blockDoneEvent) == params->stopEvent)
                        break;
                    params->blockDoneEvent->Reset();
                    const bool messageEnded = reader.EndsMessage();
                    n = reader.Next(buffer);
                    if (n < 0 && params->stopEvent->Test())
                        break;
                    if (n <= 0) {
                        engine.CloseFile();
                        if (n == 0)
                            engine.ReportSendEnd();
                        engine.EndSenderOutput();
                        done();
                        break;
                    }
                    // The instrument takes in the message it has just got; a stop still wins.
                    if (pause.count() > 0 && messageEnded && params->stopEvent->WaitFor(pause))
                        break;
                    if (!engine.SendChunk(static_cast<std::uint32_t>(n), buffer)) {
                        engine.EndRefusedSend();
                        done();
                        break;
                    }
                }
            }
        }
    }
    params->ackEvent->Set();
    return 0;
}
