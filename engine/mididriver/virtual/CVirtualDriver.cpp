/*
 * Steers and inspects the virtual ports from outside, through state inherited from
 * CVirtualBackend. Settings such as the completion mode, faults and missing ports are stored here,
 * while counters and captures come back as copies that stay fixed while the ports run on. Every
 * method but LoseInSystem holds mutex_ for its access, so each answer is consistent in itself, but
 * two calls in a row may see different moments.
 */
#include "engine/mididriver/virtual/CVirtualDriver.h"

#include "engine/mididriver/virtual/CVirtualInstrument.h"

#include <mutex>
#include <utility>

void CVirtualDriver::LoseInSystem(std::uint64_t bytes)
{
    // Works without mutex_, unlike the rest of this file. The bytes are added before the loss is
    // marked as known.
    systemLost_.fetch_add(bytes);
    systemLossKnown_ = true;
}

void CVirtualDriver::SetCompletion(Completion completion, double bytesPerSecond)
{
    {
        std::lock_guard lock(mutex_);
        completion_ = completion;
        // Zero, a negative rate or NaN falls back to the wire rate, so the stored rate is above
        // zero whatever the caller passes.
        completionRate_ = bytesPerSecond > 0 ? bytesPerSecond : kMidiWireBytesPerSecond;
    }
    // Notified with mutex_ free, so a woken thread does not run straight into a held lock. Without
    // the call a thread waiting on changed_ could sleep on under the old mode.
    changed_.notify_all();
}

bool CVirtualDriver::CompleteOne()
{
    std::lock_guard lock(mutex_);
    if (pending_.empty())
        return false;
    // Copied out first, because pop_front destroys the element that front refers to. FinishBlock
    // then runs with mutex_ still held.
    PendingBlock block = pending_.front();
    pending_.pop_front();
    FinishBlock(block, true);
    return true;
}

std::size_t CVirtualDriver::PendingOutputBlocks() const
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::size_t CVirtualDriver::MostPendingOutputBlocks() const
{
    std::lock_guard lock(mutex_);
    return mostPending_;
}

void CVirtualDriver::SetCapture(bool capture)
{
    std::lock_guard lock(mutex_);
    capture_ = capture;
}

std::uint64_t CVirtualDriver::CapturedBytes() const
{
    std::lock_guard lock(mutex_);
    // A short message counts as the four bytes it is stored in, whatever its length on the wire. A
    // stream of 13 bytes, one short message and one block of 10 bytes give 13 + 4 + 10 = 27.
    std::uint64_t bytes = capturedStream_.size() + capturedShort_.size() * sizeof(std::uint32_t);
    for (const auto& block : capturedBlocks_)
        bytes += block.size();
    return bytes;
}

std::uint64_t CVirtualDriver::DeliveredBytes() const
{
    std::lock_guard lock(mutex_);
    return delivered_;
}

std::vector<std::vector<std::uint8_t>> CVirtualDriver::CapturedBlocks() const
{
    std::lock_guard lock(mutex_);
    return capturedBlocks_;
}

std::vector<CVirtualDriver::BlockTimes> CVirtualDriver::CapturedBlockTimes() const
{
    std::lock_guard lock(mutex_);
    return capturedTimes_;
}

std::vector<std::uint32_t> CVirtualDriver::CapturedShortMessages() const
{
    std::lock_guard lock(mutex_);
    return capturedShort_;
}

std::vector<std::uint8_t> CVirtualDriver::CapturedStream() const
{
    std::lock_guard lock(mutex_);
    return capturedStream_;
}

void CVirtualDriver::ClearCapture()
{
    std::lock_guard lock(mutex_);
    capturedBlocks_.clear();
    capturedTimes_.clear();
    capturedShort_.clear();
    capturedStream_.clear();
    // The mark restarts at the blocks still in flight, not at zero: with two of them out it reads
    // 2 at once. delivered_ and the capture switch are left alone.
    mostPending_ = inFlight_;
}

void CVirtualDriver::SetListener(std::function<void(const std::uint8_t*, std::size_t)> listener)
{
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void CVirtualDriver::SetInstrumentPace(double bytesPerSecond)
{
    std::lock_guard lock(mutex_);
    // The instrument has no lock of its own, so this and the bank calls below rely on mutex_.
    instrument_->SetPace(bytesPerSecond);
}

std::vector<std::uint8_t> CVirtualDriver::InstrumentBank() const
{
    std::lock_guard lock(mutex_);
    return instrument_->Bank();
}

bool CVirtualDriver::SetInstrumentBank(const std::vector<std::uint8_t>& bank)
{
    std::lock_guard lock(mutex_);
    return instrument_->SetBank(bank);
}

void CVirtualDriver::SetNoPorts(bool noPorts)
{
    std::lock_guard lock(mutex_);
    noPorts_ = noPorts;
}

void CVirtualDriver::FailAfter(Operation operation, int after, int times)
{
    std::lock_guard lock(mutex_);
    // Replaces an earlier fault for the same operation together with its counts; faults of other
    // operations stay.
    faults_[operation] = Fault{after, times};
}

void CVirtualDriver::ClearFaults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

bool CVirtualDriver::IsInputOpen() const
{
    std::lock_guard lock(mutex_);
    return in_ != nullptr;
}

bool CVirtualDriver::IsOutputOpen() const
{
    std::lock_guard lock(mutex_);
    return out_ != nullptr;
}

int CVirtualDriver::InputOpenCount() const
{
    std::lock_guard lock(mutex_);
    return inOpens_;
}

int CVirtualDriver::OutputOpenCount() const
{
    std::lock_guard lock(mutex_);
    return outOpens_;
}

int CVirtualDriver::InputCloseCount() const
{
    std::lock_guard lock(mutex_);
    return inCloses_;
}

int CVirtualDriver::OutputCloseCount() const
{
    std::lock_guard lock(mutex_);
    return outCloses_;
}

void CVirtualDriver::OfferCableRate(bool offered)
{
    std::lock_guard lock(mutex_);
    cableRateOffered_ = offered;
}

std::optional<bool> CVirtualDriver::LastCableRate() const
{
    std::lock_guard lock(mutex_);
    return lastCableRate_;
}
