// An open WinMM MIDI output device: owns the HMIDIOUT, a copy of every block's bytes in a system
// block (MIDIHDR) of its own, and a thread of its own. The thread hands the blocks to the device
// in order (midiOutLongMsg, which a device may carry out before it returns), takes the device's
// callbacks from CWinMmCallbackQueue, and is the only one that calls the Listener. Short
// messages go out at once from the caller's thread (midiOutShortMsg).
#pragma once

#include "engine/mididriver/winmm/WinMmResult.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CWinMmOutput {
public:
    // Called on the output's own thread, one call at a time, never with a lock of the output's
    // held. A block dropped by Reset is not told of.
    class Listener {
    public:
        virtual ~Listener() = default;
        // The device is done with the block: its bytes have gone out.
        virtual void OnOutputDone(std::uint64_t tag) = 0;
        // The device refused the block; nothing more of it goes out.
        virtual void OnOutputFailed(std::uint64_t tag, WinMmResult result) = 0;
    };

    static WinMmResult Open(unsigned deviceId, Listener& listener, std::unique_ptr<CWinMmOutput>& output);
    // Ends the thread, takes back a block the device still holds and closes the device. The
    // Listener is not called after it returns; it may be called until then, so the caller must
    // not hold a lock the Listener takes.
    ~CWinMmOutput();
    CWinMmOutput(const CWinMmOutput&) = delete;
    CWinMmOutput& operator=(const CWinMmOutput&) = delete;

    // Copies count bytes (any piece of a byte stream) into a block of the output's, to be
    // handed to the device after those queued before it. tag names it to the Listener.
    void Queue(std::uint64_t tag, const std::uint8_t* bytes, std::size_t count);
    // Sends at once, ahead of the blocks still queued.
    WinMmResult SendShort(std::uint32_t packed);
    // Drops the blocks not handed to the device yet, and takes back those it holds unfinished
    // (midiOutReset: only then, because it also sends a note-off for every note and a sustain
    // off on every channel). Once it returns, nothing of those blocks goes out.
    void Reset();

    struct State;

private:
    explicit CWinMmOutput(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
