/*
 * Emulates one MIDI input and one MIDI output inside the process. Blocks and short messages sent
 * to the output end in Deliver, which feeds the instrument; its answers go through PlayLater to
 * the player thread, whose Play feeds the input's assembler, and the assembler posts messages to
 * the input's owner. A second thread, the completer, finishes paced output blocks when they fall
 * due. Port state is guarded by mutex_ and the play queue by playMutex_; where both are needed,
 * mutex_ is taken first.
 */
#include "engine/mididriver/virtual/CVirtualBackend.h"

#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"

#include <algorithm>
#include <utility>

struct CVirtualBackend::InPort final : MidiPort, CMidiInputAssembler::Sink {
    InPort(CMidiDriver* owner, MidiCallback cb, std::atomic<std::size_t>& queued)
        : MidiPort(owner), callback(cb), queuedBlocks(queued), assembler(*this)
    {
    }

    void OnShortMessage(std::uint32_t packed) override { Post(MM_MIM_DATA, packed); }
    void OnBlockDone(MidiHeader* header) override
    {
        // The count drops before the message is posted, so whoever handles the message already
        // sees the block as returned.
        --queuedBlocks;
        Post(MM_MIM_LONGDATA, HeaderParam(header));
    }
    void AddBlock(MidiHeader* header)
    {
        // Counted before the hand-over, so the unsigned count cannot pass below zero however soon
        // the block comes back.
        ++queuedBlocks;
        assembler.AddBlock(header);
    }
    void Post(unsigned message, std::intptr_t lParam)
    {
        // The message carries the address of the MidiPort base, the same pointer OpenInput gave
        // out. InPort has two bases, so the static_cast has to come before the pointer is turned
        // into a number.
        callback.dispatcher->Post(callback.target, message,
                                  reinterpret_cast<std::uintptr_t>(static_cast<MidiPort*>(this)), lParam);
    }

    MidiCallback callback;
    std::atomic<std::size_t>& queuedBlocks;
    CMidiInputAssembler assembler;
    bool started = false;
    // The backend's counters run on across opens. Each port keeps their values from its opening,
    // and the queries subtract them: 7 at open and 10 now reads as 3.
    std::uint64_t missedAtOpen = 0;
    std::uint64_t systemLostAtOpen = 0;
    std::uint64_t deviceErrorsAtOpen = 0;
};

struct CVirtualBackend::OutPort final : MidiPort {
    OutPort(CMidiDriver* owner, MidiCallback cb) : MidiPort(owner), callback(cb) {}
    MidiCallback callback;
    std::uint64_t missedAtOpen = 0;
    bool cableRate = false;  // paced at the MIDI cable's rate
};

CVirtualBackend::CVirtualBackend()
    // The instrument is called with mutex_ held; PlayLater takes only the play queue's lock.
    : instrument_(std::make_unique<CVirtualInstrument>(
          [this](std::vector<std::uint8_t> bytes, double rate) { PlayLater(std::move(bytes), rate); },
          kMidiWireBytesPerSecond))
{
    // Both threads start in the body, when every member they use has been constructed.
    completer_ = std::thread([this] { CompleterLoop(); });
    player_ = std::thread([this] { PlayerLoop(); });
}

// The player goes first, since it still needs mutex_ and the input to finish a piece. Each flag is
// set under the mutex its thread waits with, so the wake-up cannot fall between that thread's
// check and its wait; the joins happen with the mutex released, because the threads need it to
// leave.
CVirtualBackend::~CVirtualBackend()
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

// Counts down a planned fault: first the calls let through, then the calls that fail. With after 2
// and times 1, two calls pass, the third fails and later ones pass again. Each call uses up a
// step, so callers ask once per operation.
bool CVirtualBackend::Fails(Operation operation)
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

// Operations that take no lock themselves, such as StartInput or SendLong, rely on the caller
// holding this one, as the player and completer threads use the same ports. The mutex is not
// recursive, so the methods that do lock it must not be called with it held.
CVirtualBackend::Lock CVirtualBackend::LockPorts()
{
    return Lock(mutex_);
}

unsigned CVirtualBackend::CountInputs()
{
    std::lock_guard lock(mutex_);
    return noPorts_ ? 0 : 1;
}

unsigned CVirtualBackend::CountOutputs()
{
    return CountInputs();
}

MMRESULT CVirtualBackend::NameOfInput(unsigned deviceId, std::string& name)
{
    // With noPorts_ set the count is 0, which refuses every id, 0 included.
    if (deviceId >= CountInputs())
        return MMSYSERR_BADDEVICEID;
    name = kPortName;
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualBackend::NameOfOutput(unsigned deviceId, std::string& name)
{
    return NameOfInput(deviceId, name);
}

MMRESULT CVirtualBackend::OpenInput(unsigned deviceId, MidiCallback callback, MidiPort*& port)
{
    std::lock_guard lock(mutex_);
    if (noPorts_ || deviceId != 0)
        return MMSYSERR_BADDEVICEID;
    if (in_)
        return MMSYSERR_ALLOCATED;
    // Asked last, so an open that is refused anyway does not use up a planned fault.
    if (Fails(Operation::InOpen))
        return MMSYSERR_ERROR;
    in_ = std::make_unique<InPort>(this, callback, queuedInputBlocks_);
    in_->missedAtOpen = missedCycles_.load();
    in_->systemLostAtOpen = systemLost_.load();
    in_->deviceErrorsAtOpen = deviceErrors_.load();
    ++inOpens_;
    // The backend keeps ownership; the pointer handed out is good until CloseInput destroys the
    // port.
    port = in_.get();
    return MMSYSERR_NOERROR;
}

MMRESULT CVirtualBackend::StartInput(MidiPort&)
{
    if (Fails(Operation::InStart))
        return MMSYSERR_ERROR;
    // Taken on the change from stopped to started, so a repeated start does not overwrite the
    // number of blocks queued at the real one.
    if (!in_->started)
        queuedAtInputStart_ = queuedInputBlocks_.load();
    in_->started = true;
    return MMSYSERR_NOERROR;
}

// Leaves the assembler and its queued blocks alone, unlike ResetInput, so a later start goes on
// with them.
void CVirtualBackend::StopInput(MidiPort&)
{
    in_->started = false;
}

void CVirtualBackend::ResetInput(MidiPort&)
{
    in_->started = false;
    in_->assembler.Reset();
}

void CVirtualBackend::CloseInput(Lock&, MidiPort&)
{
    // Saved before the port goes, because the assembler that holds the count is destroyed with it.
    droppedBeforeClose_ += in_->assembler.DroppedSysExBytes();
    in_.reset();
    ++inCloses_;
}

MMRESULT CVirtualBackend::AddInputBlock(MidiPort&, MidiHeader* header)
{
    if (Fails(Operation::InAddBuffer))
        return MMSYSERR_ERROR;
    in_->AddBlock(header);
    return MMSYSERR_NOERROR;
}

// There is one port each way, so whatever is not the open input is taken as the output. Its
// pending_ holds paced and manual blocks; immediate ones are finished within SendLong.
bool CVirtualBackend::HoldsBlocks(const MidiPort& port)
{
    if (&port == in_.get())
        return in_->assembler.HasBlocks();
    return !pending_.empty();
}

MMRESULT CVirtualBackend::BeforePrepare(MidiPort&, Direction direction)
{
    return Fails(direction == Direction::In ? Operation::InPrepare : Operation::OutPrepare) ? MMSYSERR_ERROR
                                                                                            : MMSYSERR_NOERROR;
}

MMRESULT CVirtualBackend::BeforeUnprepare(MidiPort&, Direction direction)
{
    return Fails(direction == Direction::In ? Operation::InUnprepare : Operation::OutUnprepare) ? MMSYSERR_ERROR
                                                                                                : MMSYSERR_NOERROR;
}

MMRESULT CVirtualBackend::OpenOutput(unsigned deviceId, MidiCallback callback, MidiPort*& port)
{
    std::lock_guard lock(mutex_);
    if (noPorts_ || deviceId != 0)
        return MMSYSERR_BADDEVICEID;
    if (out_)
        return MMSYSERR_ALLOCATED;
    if (Fails(Operation::OutOpen))
        return MMSYSERR_ERROR;
    out_ = std::make_unique<OutPort>(this, callback);
    out_->missedAtOpen = missedCycles_.load();
    ++outOpens_;
    port = out_.get();
    return MMSYSERR_NOERROR;
}

void CVirtualBackend::ResetOutput(Lock&, MidiPort&)
{
    // Each block leaves the queue before it is finished. It is returned as done but not delivered,
    // so neither the instrument nor the capture sees its bytes.
    while (!pending_.empty()) {
        PendingBlock block = pending_.front();
        pending_.pop_front();
        FinishBlock(block, false);
    }
}

// pending_ must be empty by now, as FinishBlock posts through out_.
void CVirtualBackend::CloseOutput(Lock&, MidiPort&)
{
    out_.reset();
    ++outCloses_;
}

MMRESULT CVirtualBackend::SendLong(MidiPort&, MidiHeader* header)
{
    // A planned failure leaves the header untouched and uncounted, so it is still the caller's.
    if (Fails(Operation::OutLongMsg))
        return MMSYSERR_ERROR;
    // Marked and counted before the switch, since an immediate block is finished inside it, where
    // FinishBlock reverses both. mostPending_ therefore counts immediate blocks too.
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    ++inFlight_;
    mostPending_ = std::max(mostPending_, inFlight_);

    const auto now = std::chrono::steady_clock::now();
    PendingBlock block{header, now, now};
    // The port's cable rate replaces immediate completion alone; paced and manual modes keep their
    // own behaviour. PacedNow() is also true in paced mode, hence the first test, which leaves
    // completionRate_ in force there.
    const bool cableRate = completion_ == Completion::Immediate && PacedNow();
    switch (cableRate ? Completion::Paced : completion_) {
    case Completion::Immediate:
        FinishBlock(block, true);
        break;
    case Completion::Paced: {
        // Blocks go out one after another: each starts when the one before has gone out. With
        // none queued the wire is idle, whatever a reset took back.
        if (pending_.empty())
            pacer_.Reset();
        pacer_.SetRate(cableRate ? kMidiWireBytesPerSecond : completionRate_);
        pacer_.StartBlock(now);
        block.due = pacer_.DueAt(header->dwBufferLength);
        pacer_.Commit(header->dwBufferLength);
        pending_.push_back(block);
        // Wakes the completer, which may be waiting without a deadline because the queue was
        // empty.
        changed_.notify_all();
        break;
    }
    case Completion::Manual:
        pending_.push_back(block);
        break;
    }
    return MMSYSERR_NOERROR;
}

// Short messages bypass pending_ and the pacer, so one sent while long blocks are queued reaches
// the instrument before them.
MMRESULT CVirtualBackend::SendShort(Lock&, MidiPort&, const midibytes::ShortMessage& message)
{
    if (Fails(Operation::OutShortMsg))
        return MMSYSERR_ERROR;
    if (capture_)
        capturedShort_.push_back(message.bytes[0] | (std::uint32_t{message.bytes[1]} << 8) |
                                 (std::uint32_t{message.bytes[2]} << 16));
    Deliver(message.bytes, message.size);
    return MMSYSERR_NOERROR;
}

// Common end of short messages and sent blocks, so capturedStream_ holds both in order of
// delivery. The instrument and the listener run with mutex_ held: calling back into anything that
// locks it, Play included, would deadlock, which is why answers go through PlayLater.
void CVirtualBackend::Deliver(const std::uint8_t* bytes, std::size_t count)
{
    delivered_ += count;
    if (capture_)
        capturedStream_.insert(capturedStream_.end(), bytes, bytes + count);
    instrument_->Receive(bytes, count);
    if (listener_)
        listener_(bytes, count);
}

// Takes the block by value because callers have already popped it. The bytes are used first, then
// the header is marked done, and the message is posted last, so its receiver finds a finished
// header. Needs out_ to be open.
void CVirtualBackend::FinishBlock(PendingBlock block, bool sent)
{
    MidiHeader* header = block.header;
    if (sent) {
        if (capture_) {
            capturedBlocks_.emplace_back(header->lpData, header->lpData + header->dwBufferLength);
            capturedTimes_.push_back({block.handed, std::chrono::steady_clock::now()});
        }
        Deliver(header->lpData, header->dwBufferLength);
    }
    --inFlight_;
    header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
    out_->callback.dispatcher->Post(out_->callback.target, MM_MOM_DONE,
                                    reinterpret_cast<std::uintptr_t>(static_cast<MidiPort*>(out_.get())),
                                    HeaderParam(header));
}

bool CVirtualBackend::PacedNow() const
{
    return completion_ == Completion::Paced || (completion_ == Completion::Immediate && out_ && out_->cableRate);
}

bool CVirtualBackend::CableRateDefault(unsigned deviceId, bool& paced)
{
    std::lock_guard lock(mutex_);
    if (!cableRateOffered_ || noPorts_ || deviceId != 0)
        return false;
    paced = false;
    return true;
}

MMRESULT CVirtualBackend::SetCableRate(MidiPort& port, bool paced)
{
    if (!cableRateOffered_)
        return MMSYSERR_NOTSUPPORTED;
    // The cast requires port to be the output port.
    static_cast<OutPort&>(port).cableRate = paced;
    lastCableRate_ = paced;
    // The completer's wait depends on PacedNow(), which this may have changed.
    changed_.notify_all();
    return MMSYSERR_NOERROR;
}

// Every wait releases mutex_, so a reset, a new block or a mode change can come in between. After
// each wake the loop therefore starts over and trusts nothing it read before.
void CVirtualBackend::CompleterLoop()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!PacedNow() || pending_.empty()) {
            changed_.wait(lock);
            continue;
        }
        // Copied, not referenced: the front block may be gone while wait_until has the lock
        // released.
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

bool CVirtualBackend::Play(const std::vector<std::uint8_t>& bytes, std::size_t chunk)
{
    // A chunk of 0 would never advance the loop.
    chunk = std::max<std::size_t>(chunk, 1);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        // Locked anew for each piece, so other threads get in between. Ten bytes in chunks of 4 go
        // as 4, 4 and 2; if the input is stopped after the first piece, the result is false though
        // 4 bytes have arrived.
        std::lock_guard lock(mutex_);
        if (!in_ || !in_->started)
            return false;
        in_->assembler.Feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
    }
    return true;
}

void CVirtualBackend::PlayLater(std::vector<std::uint8_t> bytes, double bytesPerSecond)
{
    {
        std::lock_guard lock(playMutex_);
        playQueue_.push_back(PlayJob{std::move(bytes), bytesPerSecond});
    }
    // The player and the callers of WaitPlayed share this condition, so waking just one could
    // reach the wrong thread.
    playChanged_.notify_all();
}

void CVirtualBackend::WaitPlayed()
{
    std::unique_lock lock(playMutex_);
    // An empty queue is not enough: the job being played has already been taken out of it, and
    // playing_ stands for that one.
    playChanged_.wait(lock, [this] { return playQueue_.empty() && !playing_; });
}

void CVirtualBackend::PlayerLoop()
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
        // Play takes mutex_, while the instrument calls PlayLater with mutex_ held. Keeping
        // playMutex_ here would take the two in opposite orders and could deadlock.
        lock.unlock();

        if (job.rate <= 0) {
            Play(job.bytes);
        } else {
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < job.bytes.size(); at += kPiece) {
                const std::size_t n = std::min(kPiece, job.bytes.size() - at);
                // Each deadline is measured from the job's start, so late wake-ups do not add up.
                // An 80-byte job goes out as 32, 32 and 16 bytes, timed for offsets 0, 32 and 64.
                std::this_thread::sleep_until(start + CWirePacer::TimeFor(at, job.rate));
                {
                    std::lock_guard stopLock(playMutex_);
                    // Leaves just the piece loop; the outer loop then sees the flag and returns,
                    // so shutdown waits for one sleep at most, not for the whole job.
                    if (playerStopping_)
                        break;
                }
                const auto from = job.bytes.begin() + static_cast<std::ptrdiff_t>(at);
                Play(std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(n)));
            }
        }

        lock.lock();
        playing_ = false;
        playChanged_.notify_all();
    }
}

std::uint64_t CVirtualBackend::CyclesMissed(const MidiPort& port, Direction direction)
{
    // direction must match the port's real type, as it alone picks the cast.
    const std::uint64_t atOpen = direction == Direction::In ? static_cast<const InPort&>(port).missedAtOpen
                                                            : static_cast<const OutPort&>(port).missedAtOpen;
    return missedCycles_.load() - atOpen;
}

bool CVirtualBackend::SystemInputLost(const MidiPort& port, std::uint64_t& bytes)
{
    // When the loss is not known, bytes is left as it was.
    if (!systemLossKnown_)
        return false;
    bytes = systemLost_.load() - static_cast<const InPort&>(port).systemLostAtOpen;
    return true;
}

std::uint64_t CVirtualBackend::LostInput(const MidiPort&)
{
    // Needs no value from the opening: the assembler is created with the port.
    return in_->assembler.DroppedSysExBytes();
}

std::uint64_t CVirtualBackend::DeviceErrors(const MidiPort& port)
{
    return deviceErrors_.load() - static_cast<const InPort&>(port).deviceErrorsAtOpen;
}

bool CVirtualBackend::SysExProgress(const MidiPort&, std::uint64_t& bytesSeen, bool& inMessage)
{
    bytesSeen = in_->assembler.SysExBytesSeen();
    inMessage = in_->assembler.InSysEx();
    return true;
}

std::uint64_t CVirtualBackend::DroppedInputBytes() const
{
    std::lock_guard lock(mutex_);
    // Sums over all opens: 40 bytes dropped by closed ports and 5 by the open one give 45.
    return droppedBeforeClose_ + (in_ ? in_->assembler.DroppedSysExBytes() : 0);
}
