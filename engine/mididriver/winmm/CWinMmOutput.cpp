/*
 * Sends blocks of MIDI bytes to one WinMM device in order and tells a Listener when a block is
 * done or refused, unless a reset dropped it. Queue copies the bytes into waiting; the output's
 * thread moves the block to handed and gives it to the device in HandOn, then removes it in Finish
 * once its MOM_DONE is read. Reset works on the same two lists from the caller's thread, under the
 * mutex. The destructor joins the thread first, so it can read handed without the lock.
 */
#include "engine/mididriver/winmm/CWinMmOutput.h"

#include "engine/mididriver/winmm/CWinMmCallbackQueue.h"
#include "engine/mididriver/winmm/WinMmResultOf.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The device holds pointers to the header and the bytes until it is done, so a Block sits behind a
// unique_ptr and keeps its address as it moves from list to list.
struct Block {
    std::uint64_t tag = 0;
    std::vector<std::uint8_t> bytes;
    MIDIHDR header{};
    bool dropped = false;  // taken back by a reset: not told of
};

// Whether the device has marked the block done. It writes the flag from a thread of its own
// before it calls back.
bool DoneBySystem(const MIDIHDR& header)
{
    MemoryBarrier();
    return (*static_cast<const volatile DWORD*>(&header.dwFlags) & MHDR_DONE) != 0;
}

}  // namespace

struct CWinMmOutput::State {
    explicit State(Listener& l) : listener(l) {}

    void Run();
    void Finish(MIDIHDR* header);
    void HandOn();

    Listener& listener;
    HMIDIOUT handle = nullptr;
    CWinMmCallbackQueue queue;

    std::mutex mutex;  // guards what follows; never held while the Listener is called
    std::condition_variable changed;
    std::deque<std::unique_ptr<Block>> waiting;  // not handed to the device yet
    std::list<std::unique_ptr<Block>> handed;    // handed to the device, its callback not read yet
    bool sending = false;                        // the thread is in midiOutLongMsg
    bool stopping = false;
    std::thread thread;
};

namespace {

void CALLBACK OutputCallback(HMIDIOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2)
{
    reinterpret_cast<CWinMmOutput::State*>(instance)->queue.Push({message, param1, param2});
}

}  // namespace

CWinMmOutput::CWinMmOutput(std::unique_ptr<State> state) : state_(std::move(state)) {}

WinMmResult CWinMmOutput::Open(unsigned deviceId, Listener& listener, std::unique_ptr<CWinMmOutput>& output)
{
    auto state = std::make_unique<State>(listener);
    if (!state->queue.Valid())
        return WinMmResult::NoMemory;
    const MMRESULT opened = midiOutOpen(&state->handle, deviceId, reinterpret_cast<DWORD_PTR>(&OutputCallback),
                                        reinterpret_cast<DWORD_PTR>(state.get()), CALLBACK_FUNCTION);
    if (opened != MMSYSERR_NOERROR)
        return WinMmResultOf(opened);
    std::unique_ptr<CWinMmOutput> made(new CWinMmOutput(std::move(state)));
    State& s = *made->state_;
    s.thread = std::thread([&s] { s.Run(); });
    output = std::move(made);
    return WinMmResult::Ok;
}

CWinMmOutput::~CWinMmOutput()
{
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        // HandOn looks at this before each block, so closing waits for the midiOutLongMsg under
        // way, if there is one, and not for the whole of waiting.
        s.stopping = true;
    }
    s.queue.Wake();
    if (s.thread.joinable())
        s.thread.join();
    // The engine resets before it closes, so a block is left here only when it did not.
    const bool held = std::any_of(s.handed.begin(), s.handed.end(),
                                  [](const std::unique_ptr<Block>& block) { return !DoneBySystem(block->header); });
    if (held)
        midiOutReset(s.handle);
    // Blocks still in waiting were never prepared, so they are simply freed with the state.
    for (const std::unique_ptr<Block>& block : s.handed)
        midiOutUnprepareHeader(s.handle, &block->header, sizeof block->header);
    midiOutClose(s.handle);
}

void CWinMmOutput::Queue(std::uint64_t tag, const std::uint8_t* bytes, std::size_t count)
{
    auto block = std::make_unique<Block>();
    block->tag = tag;
    block->bytes.assign(bytes, bytes + count);
    {
        std::lock_guard lock(state_->mutex);
        state_->waiting.push_back(std::move(block));
    }
    state_->queue.Wake();
}

WinMmResult CWinMmOutput::SendShort(std::uint32_t packed)
{
    return WinMmResultOf(midiOutShortMsg(state_->handle, packed));
}

void CWinMmOutput::Reset()
{
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.waiting.clear();
    // A block being handed on is in the device once the call returns, or refused.
    s.changed.wait(lock, [&s] { return !s.sending; });
    // Say one block is done with its callback still unread and another is unfinished: both are
    // marked dropped and held becomes true. Had both been done, held would stay false and the
    // device would send no note-offs.
    bool held = false;
    for (const std::unique_ptr<Block>& block : s.handed) {
        block->dropped = true;
        held = held || !DoneBySystem(block->header);
    }
    // Let go before midiOutReset, which makes the device call back for its blocks: Finish needs
    // the mutex to take them off the list.
    lock.unlock();
    if (held)
        midiOutReset(s.handle);
}

void CWinMmOutput::State::Run()
{
    for (;;) {
        queue.Wait();
        for (const CWinMmCallbackQueue::Message& message : queue.Take())
            if (message.message == MOM_DONE)
                Finish(reinterpret_cast<MIDIHDR*>(message.param1));
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
        }
        // One wake may stand for several Queue calls; HandOn goes on until waiting is empty, so
        // none is left behind.
        HandOn();
    }
}

void CWinMmOutput::State::Finish(MIDIHDR* header)
{
    std::unique_ptr<Block> block;
    {
        std::lock_guard lock(mutex);
        const auto it = std::find_if(handed.begin(), handed.end(),
                                     [header](const std::unique_ptr<Block>& b) { return &b->header == header; });
        if (it == handed.end())
            return;
        // Once out of the list the block is beyond Reset's reach, so dropped can be read below
        // without the lock.
        block = std::move(*it);
        handed.erase(it);
    }
    midiOutUnprepareHeader(handle, &block->header, sizeof block->header);
    if (!block->dropped)
        listener.OnOutputDone(block->tag);
}

void CWinMmOutput::State::HandOn()
{
    for (;;) {
        std::unique_lock lock(mutex);
        if (stopping || waiting.empty())
            return;
        Block* block = waiting.front().get();
        // The block enters handed, and sending is set, under one lock before the device gets it.
        // Reset waits for sending to clear, because a midiOutReset made before midiOutLongMsg
        // would miss this block and let it go out afterwards. The raw pointer stays good while the
        // lock is off, as only this thread takes blocks out of handed.
        handed.push_back(std::move(waiting.front()));
        waiting.pop_front();
        sending = true;
        lock.unlock();

        block->header.lpData = reinterpret_cast<LPSTR>(block->bytes.data());
        block->header.dwBufferLength = static_cast<DWORD>(block->bytes.size());
        MMRESULT result = midiOutPrepareHeader(handle, &block->header, sizeof block->header);
        if (result == MMSYSERR_NOERROR) {
            result = midiOutLongMsg(handle, &block->header, sizeof block->header);
            // A refused block leaves handed below and does not reach Finish, so it is unprepared
            // here.
            if (result != MMSYSERR_NOERROR)
                midiOutUnprepareHeader(handle, &block->header, sizeof block->header);
        }

        lock.lock();
        sending = false;
        changed.notify_all();
        if (result == MMSYSERR_NOERROR)
            continue;  // its MOM_DONE follows
        const auto it = std::find_if(handed.begin(), handed.end(),
                                     [block](const std::unique_ptr<Block>& b) { return b.get() == block; });
        std::unique_ptr<Block> failed = std::move(*it);
        handed.erase(it);
        // Let go before the Listener is called, so that it may queue more. The loop then goes on
        // to the next waiting block.
        lock.unlock();
        if (!failed->dropped)
            listener.OnOutputFailed(failed->tag, WinMmResultOf(result));
    }
}
