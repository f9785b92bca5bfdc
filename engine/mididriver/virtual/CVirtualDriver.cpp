#include "engine/mididriver/virtual/CVirtualDriver.h"

#include "engine/mididriver/MidiBytes.h"
#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"

#include <algorithm>
#include <utility>

struct CVirtualDriver::InPort final : MidiPort, CMidiInputAssembler::Sink {
    InPort(CMidiDriver* driver, MidiCallback cb) : MidiPort(driver), callback(cb), assembler(*this) {}

    void OnShortMessage(std::uint32_t packed) override { Post(MM_MIM_DATA, packed); }
    void OnBlockDone(MidiHeader* header) override { Post(MM_MIM_LONGDATA, reinterpret_cast<std::intptr_t>(header)); }
    void Post(unsigned message, std::intptr_t lParam)
    {
        callback.dispatcher->Post(callback.target, message,
                                  reinterpret_cast<std::uintptr_t>(static_cast<MidiPort*>(this)), lParam);
    }

    MidiCallback callback;
    CMidiInputAssembler assembler;
    bool started = false;
};

struct CVirtualDriver::OutPort final : MidiPort {
    OutPort(CMidiDriver* driver, MidiCallback cb) : MidiPort(driver), callback(cb) {}
    MidiCallback callback;
};

CVirtualDriver::CVirtualDriver()
    // The instrument is called with mutex_ held; PlayLater takes only the play queue's lock.
    : instrument_(std::make_unique<CVirtualInstrument>(
          [this](std::vector<std::uint8_t> bytes, double rate) { PlayLater(std::move(bytes), rate); },
          kWireBytesPerSecond))
{
    completer_ = std::thread([this] { CompleterLoop(); });
    player_ = std::thread([this] { PlayerLoop(); });
}

CVirtualDriver::~CVirtualDriver()
{
    {
        std::lock_guard lock(playMutex_);
        playerStopping_ = true;
    }
    playChanged_.notify_all();
    player_.join();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    completer_.join();
}

bool CVirtualDriver::Fails(Operation operation)
{
    auto it = faults_.find(operation);
    if (it == faults_.end())
        return false;
    Fault& fault = it->second;
    if (fault.after > 0) {
        --fault.after;
        return false;
    }
    if (fault.times <= 0)
        return false;
    --fault.times;
    return true;
}

CVirtualDriver::InPort* CVirtualDriver::AsIn(HMIDIIN handle) const
{
    return (in_ && handle == static_cast<MidiPort*>(in_.get())) ? in_.get() : nullptr;
}

CVirtualDriver::OutPort* CVirtualDriver::AsOut(HMIDIOUT handle) const
{
    return (out_ && handle == static_cast<MidiPort*>(out_.get())) ? out_.get() : nullptr;
}

unsigned CVirtualDriver::InGetNumDevs()
{
    std::lock_guard lock(mutex_);
    return noPorts_ ? 0 : 1;
}

unsigned CVirtualDriver::OutGetNumDevs()
{
    std::lock_guard lock(mutex_);
    return noPorts_ ? 0 : 1;
}

MMRESULT CVirtualDriver::InGetDevName(unsigned deviceId, std::string& name)
{
    if (deviceId >= InGetNumDevs())
        return MMSYSERR_BADDEVICEID;
    name = kPortName;
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualDriver::OutGetDevName(unsigned deviceId, std::string& name)
{
    if (deviceId >= OutGetNumDevs())
        return MMSYSERR_BADDEVICEID;
    name = kPortName;
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualDriver::InOpen(HMIDIIN* handle, unsigned deviceId, MidiCallback callback)
{
    std::lock_guard lock(mutex_);
    if (noPorts_ || deviceId != 0)
        return MMSYSERR_BADDEVICEID;
    if (in_)
        return MMSYSERR_ALLOCATED;
    if (Fails(Operation::InOpen))
        return MMSYSERR_ERROR;
    in_ = std::make_unique<InPort>(this, callback);
    ++inOpens_;
    *handle = in_.get();
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualDriver::InStart(HMIDIIN handle)
{
    std::lock_guard lock(mutex_);
    InPort* port = AsIn(handle);
    if (!port)
        return MMSYSERR_INVALHANDLE;
    if (Fails(Operation::InStart))
        return MMSYSERR_ERROR;
    port->started = true;
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualDriver::InStop(HMIDIIN handle)
{
    std::lock_guard lock(mutex_);
    InPort* port = AsIn(handle);
    if (!port)
        return MMSYSERR_INVALHANDLE;
    port->started = false;
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualDriver::InReset(HMIDIIN handle)
{
    std::lock_guard lock(mutex_);
    InPort* port = AsIn(handle);
    if (!port)
        return MMSYSERR_INVALHANDLE;
    port->started = false;
    port->assembler.Reset();
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualDriver::InClose(HMIDIIN handle)
{
    std::lock_guard lock(mutex_);
    InPort* port = AsIn(handle);
    if (!port)
        return MMSYSERR_INVALHANDLE;
    if (port->assembler.HasBlocks())
        return MIDIERR_STILLPLAYING;
    droppedBeforeClose_ += port->assembler.DroppedSysExBytes();
    in_.reset();
    ++inCloses_;
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualDriver::InPrepareHeader(HMIDIIN handle, MidiHeader* header)
{
    std::lock_guard lock(mutex_);
    if (!AsIn(handle))
        return MMSYSERR_INVALHANDLE;
    if (Fails(Operation::InPrepare))
        return MMSYSERR_ERROR;
    return PrepareHeader(header);
}

MMRESULT CVirtualDriver::InAddBuffer(HMIDIIN handle, MidiHeader* header)
{
    std::lock_guard lock(mutex_);
    InPort* port = AsIn(handle);
    if (!port)
        return MMSYSERR_INVALHANDLE;
    if (!(header->dwFlags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    if (Fails(Operation::InAddBuffer))
        return MMSYSERR_ERROR;
    port->assembler.AddBlock(header);
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualDriver::InUnprepareHeader(HMIDIIN handle, MidiHeader* header)
{
    std::lock_guard lock(mutex_);
    if (!AsIn(handle))
        return MMSYSERR_INVALHANDLE;
    if (Fails(Operation::InUnprepare))
        return MMSYSERR_ERROR;
    return UnprepareHeader(header);
}

MMRESULT CVirtualDriver::OutOpen(HMIDIOUT* handle, unsigned deviceId, MidiCallback callback)
{
    std::lock_guard lock(mutex_);
    if (noPorts_ || deviceId != 0)
        return MMSYSERR_BADDEVICEID;
    if (out_)
        return MMSYSERR_ALLOCATED;
    if (Fails(Operation::OutOpen))
        return MMSYSERR_ERROR;
    out_ = std::make_unique<OutPort>(this, callback);
    ++outOpens_;
    *handle = out_.get();
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualDriver::OutReset(HMIDIOUT handle)
{
    std::lock_guard lock(mutex_);
    if (!AsOut(handle))
        return MMSYSERR_INVALHANDLE;
    while (!pending_.empty()) {
        PendingBlock block = pending_.front();
        pending_.pop_front();
        FinishBlock(block, false);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualDriver::OutClose(HMIDIOUT handle)
{
    std::lock_guard lock(mutex_);
    if (!AsOut(handle))
        return MMSYSERR_INVALHANDLE;
    if (!pending_.empty())
        return MIDIERR_STILLPLAYING;
    out_.reset();
    ++outCloses_;
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualDriver::OutPrepareHeader(HMIDIOUT handle, MidiHeader* header)
{
    std::lock_guard lock(mutex_);
    if (!AsOut(handle))
        return MMSYSERR_INVALHANDLE;
    if (Fails(Operation::OutPrepare))
        return MMSYSERR_ERROR;
    return PrepareHeader(header);
}

MMRESULT CVirtualDriver::OutLongMsg(HMIDIOUT handle, MidiHeader* header)
{
    std::lock_guard lock(mutex_);
    if (!AsOut(handle))
        return MMSYSERR_INVALHANDLE;
    if (!(header->dwFlags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    if (Fails(Operation::OutLongMsg))
        return MMSYSERR_ERROR;
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    ++inFlight_;
    mostPending_ = std::max(mostPending_, inFlight_);

    const auto now = std::chrono::steady_clock::now();
    PendingBlock block{header, now, now};
    switch (completion_) {
    case Completion::Immediate:
        FinishBlock(block, true);
        break;
    case Completion::Paced: {
        // Blocks go out one after another: each starts when the one before has gone out.
        const auto start = pending_.empty() ? now : std::max(now, pending_.back().due);
        block.due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(header->dwBufferLength / completionRate_));
        pending_.push_back(block);
        changed_.notify_all();
        break;
    }
    case Completion::Manual:
        pending_.push_back(block);
        break;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualDriver::OutUnprepareHeader(HMIDIOUT handle, MidiHeader* header)
{
    std::lock_guard lock(mutex_);
    if (!AsOut(handle))
        return MMSYSERR_INVALHANDLE;
    if (Fails(Operation::OutUnprepare))
        return MMSYSERR_ERROR;
    return UnprepareHeader(header);
}

MMRESULT CVirtualDriver::OutShortMsg(HMIDIOUT handle, std::uint32_t packed)
{
    std::lock_guard lock(mutex_);
    if (!AsOut(handle))
        return MMSYSERR_INVALHANDLE;
    if (Fails(Operation::OutShortMsg))
        return MMSYSERR_ERROR;
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
                                   static_cast<std::uint8_t>(packed >> 16)};
    if (!midibytes::IsStatus(bytes[0]))
        return MMSYSERR_INVALPARAM;
    capturedShort_.push_back(packed);
    Deliver(bytes, 1u + midibytes::DataBytesOf(bytes[0]));
    return MMSYSERR_NOERROR;
}

void CVirtualDriver::Deliver(const std::uint8_t* bytes, std::size_t count)
{
    capturedStream_.insert(capturedStream_.end(), bytes, bytes + count);
    instrument_->Receive(bytes, count);
    if (listener_)
        listener_(bytes, count);
}

void CVirtualDriver::FinishBlock(PendingBlock block, bool sent)
{
    MidiHeader* header = block.header;
    if (sent) {
        capturedBlocks_.emplace_back(header->lpData, header->lpData + header->dwBufferLength);
        capturedTimes_.push_back({block.handed, std::chrono::steady_clock::now()});
        Deliver(header->lpData, header->dwBufferLength);
    }
    --inFlight_;
    header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
    out_->callback.dispatcher->Post(out_->callback.target, MM_MOM_DONE,
                                    reinterpret_cast<std::uintptr_t>(static_cast<MidiPort*>(out_.get())),
                                    reinterpret_cast<std::intptr_t>(header));
}

void CVirtualDriver::CompleterLoop()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (completion_ != Completion::Paced || pending_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto due = pending_.front().due;
        if (std::chrono::steady_clock::now() < due) {
            changed_.wait_until(lock, due);
            continue;
        }
        PendingBlock block = pending_.front();
        pending_.pop_front();
        FinishBlock(block, true);
    }
}

bool CVirtualDriver::Play(const std::vector<std::uint8_t>& bytes, std::size_t chunk)
{
    chunk = std::max<std::size_t>(chunk, 1);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        std::lock_guard lock(mutex_);
        if (!in_ || !in_->started)
            return false;
        in_->assembler.Feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
    }
    return true;
}

void CVirtualDriver::PlayLater(std::vector<std::uint8_t> bytes, double bytesPerSecond)
{
    {
        std::lock_guard lock(playMutex_);
        playQueue_.push_back(PlayJob{std::move(bytes), bytesPerSecond});
    }
    playChanged_.notify_all();
}

void CVirtualDriver::WaitPlayed()
{
    std::unique_lock lock(playMutex_);
    playChanged_.wait(lock, [this] { return playQueue_.empty() && !playing_; });
}

void CVirtualDriver::PlayerLoop()
{
    // Paced jobs go out in pieces of 32 bytes, about 10 ms of a MIDI wire.
    constexpr std::size_t kPiece = 32;
    std::unique_lock lock(playMutex_);
    for (;;) {
        playChanged_.wait(lock, [this] { return playerStopping_ || !playQueue_.empty(); });
        if (playerStopping_)
            return;
        PlayJob job = std::move(playQueue_.front());
        playQueue_.pop_front();
        playing_ = true;
        lock.unlock();

        if (job.rate <= 0) {
            Play(job.bytes);
        } else {
            auto next = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < job.bytes.size(); at += kPiece) {
                const std::size_t n = std::min(kPiece, job.bytes.size() - at);
                std::this_thread::sleep_until(next);
                {
                    std::lock_guard stopLock(playMutex_);
                    if (playerStopping_)
                        break;
                }
                Play(std::vector<std::uint8_t>(job.bytes.begin() + at, job.bytes.begin() + at + n));
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(n / job.rate));
            }
        }

        lock.lock();
        playing_ = false;
        playChanged_.notify_all();
    }
}

std::uint64_t CVirtualDriver::InLostCount(HMIDIIN handle)
{
    std::lock_guard lock(mutex_);
    const InPort* port = AsIn(handle);
    return port ? port->assembler.DroppedSysExBytes() : 0;
}

bool CVirtualDriver::InSysExProgress(HMIDIIN handle, std::uint64_t& bytesSeen, bool& inMessage)
{
    std::lock_guard lock(mutex_);
    const InPort* port = AsIn(handle);
    if (!port)
        return false;
    bytesSeen = port->assembler.SysExBytesSeen();
    inMessage = port->assembler.InSysEx();
    return true;
}

std::uint64_t CVirtualDriver::DroppedInputBytes() const
{
    std::lock_guard lock(mutex_);
    return droppedBeforeClose_ + (in_ ? in_->assembler.DroppedSysExBytes() : 0);
}

void CVirtualDriver::SetCompletion(Completion completion, double bytesPerSecond)
{
    {
        std::lock_guard lock(mutex_);
        completion_ = completion;
        completionRate_ = bytesPerSecond > 0 ? bytesPerSecond : kWireBytesPerSecond;
    }
    changed_.notify_all();
}

bool CVirtualDriver::CompleteOne()
{
    std::lock_guard lock(mutex_);
    if (pending_.empty())
        return false;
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
