/*
 * Takes MIDI in from one WinMM device and passes it to a Receiver on a thread of its own. Open
 * queues the system blocks, then starts the thread, then the device. The callback pushes each
 * message to the queue; Run takes it out, and Handle passes it on and gives the block back. The
 * destructor undoes this, also for an Open that fails once the device is open.
 */
#include "engine/mididriver/winmm/CWinMmInput.h"

#include "engine/mididriver/winmm/CWinMmCallbackQueue.h"
#include "engine/mididriver/winmm/WinMmResultOf.h"

#include <array>
#include <atomic>
#include <thread>
#include <vector>

struct CWinMmInput::State {
    explicit State(Receiver& r) : receiver(r) {}

    void Run();
    void Handle(const CWinMmCallbackQueue::Message& message);
    void Gone();

    Receiver& receiver;
    HMIDIIN handle = nullptr;
    CWinMmCallbackQueue queue;
    struct Block {
        MIDIHDR header{};
        std::array<std::uint8_t, kBlockBytes> bytes{};
    };
    // The device keeps pointers to these headers and to the bytes beside them, so the vector is
    // never resized.
    std::vector<Block> blocks = std::vector<Block>(kBlocks);
    std::size_t prepared = 0;  // blocks[0, prepared) are prepared
    std::atomic<bool> stopping{false};
    bool gone = false;  // the input thread's
    std::thread thread;
};

namespace {

// The device's callback: hands the message to the input's thread and does nothing else.
void CALLBACK InputCallback(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2)
{
    reinterpret_cast<CWinMmInput::State*>(instance)->queue.Push({message, param1, param2});
}

}  // namespace

CWinMmInput::CWinMmInput(std::unique_ptr<State> state) : state_(std::move(state)) {}

WinMmResult CWinMmInput::Open(unsigned deviceId, Receiver& receiver, std::unique_ptr<CWinMmInput>& input)
{
    // The callback gets the state's address, so the state lives on the heap and stays put when its
    // owner is moved.
    auto state = std::make_unique<State>(receiver);
    if (!state->queue.Valid())
        return WinMmResult::NoMemory;
    const MMRESULT opened = midiInOpen(&state->handle, deviceId, reinterpret_cast<DWORD_PTR>(&InputCallback),
                                       reinterpret_cast<DWORD_PTR>(state.get()), CALLBACK_FUNCTION);
    if (opened != MMSYSERR_NOERROR)
        return WinMmResultOf(opened);
    // From here the destructor closes the device, whatever fails below.
    std::unique_ptr<CWinMmInput> made(new CWinMmInput(std::move(state)));
    State& s = *made->state_;
    for (State::Block& block : s.blocks) {
        block.header.lpData = reinterpret_cast<LPSTR>(block.bytes.data());
        block.header.dwBufferLength = static_cast<DWORD>(block.bytes.size());
        MMRESULT result = midiInPrepareHeader(s.handle, &block.header, sizeof block.header);
        if (result != MMSYSERR_NOERROR)
            return WinMmResultOf(result);
        // Counted before the block is queued, so that the destructor also unprepares one the
        // device refuses: if midiInAddBuffer fails for blocks[5], prepared is 6 and blocks 0 to 5
        // are unprepared.
        ++s.prepared;
        result = midiInAddBuffer(s.handle, &block.header, sizeof block.header);
        if (result != MMSYSERR_NOERROR)
            return WinMmResultOf(result);
    }
    // Runs before midiInStart, so the first message finds a reader. s stays valid when made is
    // moved, because it names the heap state.
    s.thread = std::thread([&s] { s.Run(); });
    const MMRESULT started = midiInStart(s.handle);
    if (started != MMSYSERR_NOERROR)
        return WinMmResultOf(started);
    input = std::move(made);
    return WinMmResult::Ok;
}

CWinMmInput::~CWinMmInput()
{
    State& s = *state_;
    // The thread ends first: it gives blocks back to the device, and none may go back after
    // the reset below. What the callback pushes from now on is not read.
    s.stopping = true;
    s.queue.Wake();
    if (s.thread.joinable())
        s.thread.join();
    // Makes the device give up the blocks it still has queued; without it, unpreparing them and
    // closing the device would be refused.
    midiInReset(s.handle);
    for (std::size_t i = 0; i < s.prepared; ++i)
        midiInUnprepareHeader(s.handle, &s.blocks[i].header, sizeof s.blocks[i].header);
    midiInClose(s.handle);
}

void CWinMmInput::State::Run()
{
    while (!stopping) {
        queue.Wait();
        for (const CWinMmCallbackQueue::Message& message : queue.Take()) {
            if (stopping)
                return;
            Handle(message);
        }
    }
}

void CWinMmInput::State::Handle(const CWinMmCallbackQueue::Message& message)
{
    switch (message.message) {
    case MIM_DATA:
        // Keeps the three message bytes: 0x643C90 is status 0x90, note 0x3C (60) and velocity 0x64
        // (100).
        receiver.OnInputShort(static_cast<std::uint32_t>(message.param1 & 0xFFFFFF));
        break;
    case MIM_LONGDATA:
    case MIM_LONGERROR: {
        auto* header = reinterpret_cast<MIDIHDR*>(message.param1);
        // The bytes are good only during the call, since the block goes back to the device below
        // and may be filled again. An empty block is not passed on but is still given back.
        if (header->dwBytesRecorded > 0)
            receiver.OnInputBytes(reinterpret_cast<const std::uint8_t*>(header->lpData), header->dwBytesRecorded);
        if (message.message == MIM_LONGERROR)
            receiver.OnInputError();
        if (!gone && midiInAddBuffer(handle, header, sizeof *header) != MMSYSERR_NOERROR)
            Gone();
        break;
    }
    case MIM_ERROR:
        receiver.OnInputError();
        break;
    case MIM_CLOSE:  // only the destructor closes the device, and it reads no message by then
        Gone();
        break;
    default:
        break;
    }
}

void CWinMmInput::State::Gone()
{
    if (gone)
        return;
    gone = true;
    receiver.OnInputGone();
}
