// The virtual backend with its control side, for the tests and the benchmarks: play bytes into
// the input, capture what reaches the output, choose when output blocks complete, inject faults.
// The program uses CVirtualBackend and never links this class (library varnholt_virtual_control).
// Every member is safe to call from any thread.
#pragma once

#include "engine/mididriver/virtual/CVirtualBackend.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CVirtualDriver final : public CVirtualBackend {
public:
    // --- control: the input ---
    // Play, PlayLater, WaitPlayed, DroppedInputBytes: see CVirtualBackend.
    using CVirtualBackend::DroppedInputBytes;
    using CVirtualBackend::Play;
    using CVirtualBackend::PlayLater;
    using CVirtualBackend::WaitPlayed;
    // Input blocks the driver holds now; lock-free, so also for a listener (SetListener).
    std::size_t QueuedInputBlocks() const { return queuedInputBlocks_.load(); }
    // The input blocks it held when its input last began to run: what a byte arriving at once finds.
    std::size_t QueuedAtInputStart() const { return queuedAtInputStart_.load(); }

    // --- control: the output ---
    void SetCompletion(Completion completion, double bytesPerSecond = kMidiWireBytesPerSecond);
    // Whether the output offers the choice of the MIDI cable's rate (CMidiDriver::OutSetCableRate),
    // as an ALSA port does: off at first, as the program has it. Offered, the port is not paced
    // unless told, as a software port, and told, Immediate completion becomes paced at the wire
    // rate.
    void OfferCableRate(bool offered);
    // The pacing the engine last chose for an output it opened; none until it chose one.
    std::optional<bool> LastCableRate() const;
    // Completes the oldest pending output block (Manual); false when none is pending.
    bool CompleteOne();
    std::size_t PendingOutputBlocks() const;
    std::size_t MostPendingOutputBlocks() const;  // the high-water mark since the last ClearCapture
    // Keeps what reaches the instrument in the capture below from now on. Off at first, as the
    // program has it: what it sends is not kept, so its memory does not grow with a file.
    void SetCapture(bool capture);
    // Bytes the capture holds now: blocks, short messages and the stream together.
    std::uint64_t CapturedBytes() const;
    // Bytes that have reached the instrument, captured or not, since the driver was made.
    std::uint64_t DeliveredBytes() const;
    // Every output block's bytes, in completion order, and the short messages.
    std::vector<std::vector<std::uint8_t>> CapturedBlocks() const;
    std::vector<std::uint32_t> CapturedShortMessages() const;
    // When each captured block was handed to the port and when it completed, in completion order.
    using CVirtualBackend::BlockTimes;
    std::vector<BlockTimes> CapturedBlockTimes() const;
    // The bytes in the order they reached the instrument: blocks when done, short messages when sent.
    std::vector<std::uint8_t> CapturedStream() const;
    void ClearCapture();
    // Called on the completing thread with every piece of bytes that reaches the instrument.
    void SetListener(std::function<void(const std::uint8_t*, std::size_t)> listener);

    // --- control: the instrument (CVirtualInstrument), which answers through the input ---
    // The pace of its answers in bytes a second; wire pace at first, 0 for unpaced.
    void SetInstrumentPace(double bytesPerSecond);
    // Its bank as the eight dump messages; SetInstrumentBank is false when bank is not such.
    std::vector<std::uint8_t> InstrumentBank() const;
    bool SetInstrumentBank(const std::vector<std::uint8_t>& bank);

    // --- control: ports and faults ---
    void SetNoPorts(bool noPorts);
    // The operation fails (MMSYSERR_ERROR) after `after` more successful calls, `times` times.
    void FailAfter(Operation operation, int after = 0, int times = 1 << 30);
    void ClearFaults();
    // Any thread, also from the listener: as a backend with processing cycles reports cycles
    // that passed its open ports by, the ports' missed-cycle counts grow by count.
    void MissCycles(std::uint64_t count) { missedCycles_.fetch_add(count); }
    // Any thread, also from the listener: as a kernel buffer behind the input that overflowed,
    // the input's system loss (CMidiDriver::InSystemLostBytes) grows by bytes. Until the first
    // call the loss is not known, as for a backend that cannot tell.
    void LoseInSystem(std::uint64_t bytes);
    // Any thread: as a device that found messages invalid or incomplete (WinMM's MIM_ERROR), the
    // input's device errors (CMidiDriver::InDeviceErrors) grow by count.
    void ReportDeviceErrors(std::uint64_t count) { deviceErrors_.fetch_add(count); }
    bool IsInputOpen() const;
    bool IsOutputOpen() const;
    int InputOpenCount() const;
    int OutputOpenCount() const;
    int InputCloseCount() const;
    int OutputCloseCount() const;
};
