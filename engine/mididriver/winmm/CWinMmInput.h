// An open WinMM MIDI input device: owns the HMIDIIN, the system blocks (MIDIHDR) it keeps queued
// there, and the thread of its own to which the device's callback hands every message
// (CWinMmCallbackQueue). That thread gives each block back to the device once its bytes are
// handed on, and is the only one that calls the Receiver.
//
// Input runs from the open to the destruction; what arrives is handed on whatever the engine's
// port does with it. The system blocks are the backend's, not the engine's: the engine's blocks
// are filled from the bytes handed on (CMidiInputAssembler), so a reset never waits for the
// device.
#pragma once

#include "engine/mididriver/winmm/WinMmResult.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CWinMmInput {
public:
    // Called on the input's own thread, one call at a time, in the order the device gave them.
    class Receiver {
    public:
        virtual ~Receiver() = default;
        // A short message as WinMM packs it: status + data1 * 256 + data2 * 65536.
        virtual void OnInputShort(std::uint32_t packed) = 0;
        // SysEx bytes from a block the device filled (up to an F7, or the block's end).
        virtual void OnInputBytes(const std::uint8_t* bytes, std::size_t count) = 0;
        // The device reported a message it found invalid or incomplete (MIM_ERROR, MIM_LONGERROR).
        virtual void OnInputError() = 0;
        // The device has gone: it closed without being asked, or takes no block back.
        virtual void OnInputGone() = 0;
    };

    // The system blocks: 64 KiB in all, each about a third of a second of a MIDI cable.
    static constexpr std::size_t kBlocks = 64;
    static constexpr std::size_t kBlockBytes = 1024;

    // Opens the device, queues the blocks and starts input.
    static WinMmResult Open(unsigned deviceId, Receiver& receiver, std::unique_ptr<CWinMmInput>& input);
    // Ends the thread, stops the device, takes the blocks back and closes it. The Receiver is
    // not called after it returns; it may be called until then, so the caller must not hold a
    // lock the Receiver takes.
    ~CWinMmInput();
    CWinMmInput(const CWinMmInput&) = delete;
    CWinMmInput& operator=(const CWinMmInput&) = delete;

    struct State;

private:
    explicit CWinMmInput(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
