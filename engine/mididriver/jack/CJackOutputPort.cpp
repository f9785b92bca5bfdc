#include "engine/mididriver/jack/CJackOutputPort.h"

#include "engine/mididriver/MidiBytes.h"
#include "engine/mididriver/jack/JackSanitizer.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cstring>

namespace {

// Room for a few cycles' worth of events: what does not fit waits in the backlog.
constexpr std::size_t kEventRingBytes = std::size_t{128} * 1024;
constexpr std::size_t kDoneRingBytes = 4096 * sizeof(std::uint64_t);

}  // namespace

CJackOutputPort::CJackOutputPort(CMidiDriver* owner, MidiCallback callback, jack_port_t* port,
                                 std::uint32_t wireBytesPerSecond, jack_nframes_t sampleRate)
    : MidiPort(owner),
      port_(port),
      callback_(callback),
      events_(kEventRingBytes),
      done_(kDoneRingBytes),
      wireBytesPerSecond_(wireBytesPerSecond),
      sampleRate_(sampleRate > 0 ? sampleRate : 48000),
      splitter_(wireBytesPerSecond > 0 ? kPacedSysExPiece : kMaxSysExPiece)
{
}

void CJackOutputPort::Append(std::uint64_t seq, RecordKind kind, const std::uint8_t* bytes, std::size_t count)
{
    const Record record{seq, static_cast<std::uint32_t>(count), kind};
    const auto* head = reinterpret_cast<const std::uint8_t*>(&record);
    backlog_.insert(backlog_.end(), head, head + sizeof record);
    if (count > 0)
        backlog_.insert(backlog_.end(), bytes, bytes + count);
}

void CJackOutputPort::MoveBacklog()
{
    while (backlogStart_ < backlog_.size()) {
        Record record;
        std::memcpy(&record, backlog_.data() + backlogStart_, sizeof record);
        const std::size_t size = sizeof record + record.length;
        if (!events_.Write(backlog_.data() + backlogStart_, size))
            break;
        backlogStart_ += size;
    }
    if (backlogStart_ == backlog_.size()) {
        backlog_.clear();
        backlogStart_ = 0;
    }
    backlogWaiting_.store(!backlog_.empty(), std::memory_order_release);
}

void CJackOutputPort::Send(MidiHeader* header)
{
    thruKept_.store(false, std::memory_order_release);
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    const std::uint64_t seq = ++lastSeq_;
    pending_.push_back(Pending{seq, header});
    splitter_.Feed(header->lpData, header->dwBufferLength,
                   [this, seq](const std::uint8_t* bytes, std::size_t count, CMidiOutputSplitter::EventKind) {
                       Append(seq, kEvent, bytes, count);
                   });
    // A block that ends inside a short message keeps those bytes for the next block; it is
    // done all the same once the events before this mark have gone out.
    Append(seq, kBlockEnd, nullptr, 0);
    MoveBacklog();
}

void CJackOutputPort::SendShort(const std::uint8_t* bytes, std::size_t count)
{
    Append(0, kEvent, bytes, count);
    MoveBacklog();
}

void CJackOutputPort::Reset()
{
    KeepThru();
    droppedUpTo_.store(lastSeq_, std::memory_order_release);
    // The records still in the backlog never reach the process callback: keep the short ones.
    std::vector<std::uint8_t> kept;
    for (std::size_t at = backlogStart_; at < backlog_.size();) {
        Record record;
        std::memcpy(&record, backlog_.data() + at, sizeof record);
        const std::size_t size = sizeof record + record.length;
        if (record.seq == 0)
            kept.insert(kept.end(), backlog_.begin() + static_cast<std::ptrdiff_t>(at),
                        backlog_.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    backlog_ = std::move(kept);
    backlogStart_ = 0;
    splitter_.Reset();
    while (!pending_.empty()) {
        MidiHeader* header = pending_.front().header;
        pending_.pop_front();
        GiveBack(header);
    }
    MoveBacklog();
}

void CJackOutputPort::NoteConnection(const std::string& destination, bool connected)
{
    if (connected) {
        noticedGone_.erase(destination);
        noticedNew_.insert(destination);
    } else {
        noticedNew_.erase(destination);
        noticedGone_.insert(destination);
    }
}

bool CJackOutputPort::HasDestination(const std::vector<std::string>& listed)
{
    const std::set<std::string> now(listed.begin(), listed.end());
    // What the list shows already needs no correction any more.
    std::erase_if(noticedGone_, [&now](const std::string& name) { return now.count(name) == 0; });
    std::erase_if(noticedNew_, [&now](const std::string& name) { return now.count(name) != 0; });
    return !noticedNew_.empty() || now.size() > noticedGone_.size();
}

void CJackOutputPort::Collect()
{
    std::uint64_t seq = 0;
    while (done_.Read(&seq, sizeof seq)) {
        // Blocks given back by a reset are no longer pending: their marks are ignored.
        auto it = std::find_if(pending_.begin(), pending_.end(), [seq](const Pending& p) { return p.seq == seq; });
        if (it == pending_.end())
            continue;
        MidiHeader* header = it->header;
        pending_.erase(it);
        GiveBack(header);
    }
    MoveBacklog();
}

bool CJackOutputPort::Idle() const
{
    return backlog_.empty() && events_.ReadSpace() == 0;
}

void CJackOutputPort::GiveBack(MidiHeader* header)
{
    header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
    callback_.dispatcher->Post(callback_.target, MM_MOM_DONE,
                               reinterpret_cast<std::uintptr_t>(static_cast<MidiPort*>(this)), HeaderParam(header));
}

bool CJackOutputPort::ForwardThru(const std::uint8_t* bytes, std::size_t count, jack_nframes_t time)
{
    if (count == 0 || count > 3)
        return false;
    const std::uint8_t status = bytes[0];
    if (!midibytes::IsStatus(status) || status == midibytes::kSysExStart || status == midibytes::kSysExEnd ||
        count != 1U + midibytes::DataBytesOf(status))
        return false;
    std::uint32_t packed = status;
    for (std::size_t i = 1; i < count; ++i) {
        if (midibytes::IsStatus(bytes[i]))
            return false;
        packed |= std::uint32_t{bytes[i]} << (8 * i);
    }
    const ThruMessage message{packed, time, cycle_};
    // Real-time messages never wait; while nothing waits, they keep their place among the rest.
    if (midibytes::IsRealTime(status) && sysExOpen_) {
        if (thruRealTimeCount_ == thruRealTime_.size())
            return false;
        thruRealTime_[thruRealTimeCount_++] = message;
        return true;
    }
    if (thruSpilled_ || thruCount_ == thruHeld_.size()) {
        thruSpilled_ = true;
        return false;
    }
    thruHeld_[(thruHead_ + thruCount_) % thruHeld_.size()] = message;
    ++thruCount_;
    return true;
}

std::vector<std::uint32_t> CJackOutputPort::TakeHeldThru()
{
    std::vector<std::uint32_t> held;
    for (std::size_t i = 0; i < thruRealTimeCount_; ++i)
        held.push_back(thruRealTime_[i].packed);
    for (std::size_t i = 0; i < thruCount_; ++i)
        held.push_back(thruHeld_[(thruHead_ + i) % thruHeld_.size()].packed);
    thruRealTimeCount_ = thruCount_ = thruHead_ = 0;
    return held;
}

void CJackOutputPort::HandBackThru()
{
    const std::vector<std::uint32_t> held = TakeHeldThru();
    if (thruDrop_.exchange(false) || !thruFrom_)
        return;
    for (const std::uint32_t packed : held)
        callback_.dispatcher->Post(callback_.target, MM_MIM_DATA, reinterpret_cast<std::uintptr_t>(thruFrom_),
                                   static_cast<std::intptr_t>(packed));
}

bool CJackOutputPort::WriteThru(void* buffer, const ThruMessage& message, jack_nframes_t& time)
{
    const midibytes::ShortMessage bytes = midibytes::UnpackShort(message.packed);
    if (jack_midi_max_event_size(buffer) < bytes.size)
        return false;
    // A message of this cycle keeps its place in time; one that waited goes as soon as it may.
    if (message.cycle == cycle_)
        time = std::max(time, message.time);
    if (jack_midi_event_write(buffer, time, bytes.bytes, bytes.size) != 0)
        return false;
    if (wireBytesPerSecond_ > 0)
        wireCredit_ -= bytes.size;  // not held back by the pace, but what comes after is
    return true;
}

void CJackOutputPort::WriteHeldThru(void* buffer, jack_nframes_t& time)
{
    while (thruCount_ > 0 && WriteThru(buffer, thruHeld_[thruHead_], time)) {
        thruHead_ = (thruHead_ + 1) % thruHeld_.size();
        --thruCount_;
    }
}

void CJackOutputPort::NoteWritten(const std::uint8_t* bytes, std::size_t count)
{
    // The splitter's events: a SysEx in pieces, the first beginning with F0, the last ending
    // with F7; any other status ends it; real-time bytes go between pieces.
    const std::uint8_t first = bytes[0];
    if (first == midibytes::kSysExStart || (!midibytes::IsStatus(first) && sysExOpen_))
        sysExOpen_ = bytes[count - 1] != midibytes::kSysExEnd;
    else if (!midibytes::IsRealTime(first))
        sysExOpen_ = false;
}

bool CJackOutputPort::Process(jack_nframes_t frames)
{
    void* buffer = jack_port_get_buffer(port_, frames);
    jacksanitizer::BufferTaken(buffer);
    jack_midi_clear_buffer(buffer);
    const std::uint64_t droppedUpTo = droppedUpTo_.load(std::memory_order_acquire);
    if (droppedUpTo != seenDroppedUpTo_) {
        seenDroppedUpTo_ = droppedUpTo;
        sysExOpen_ = false;  // reset: the rest of the SysEx never goes out
    }
    if (thruDrop_.exchange(false, std::memory_order_acq_rel)) {
        thruCount_ = thruHead_ = thruRealTimeCount_ = 0;
        thruSpilled_ = false;
    }
    jack_nframes_t time = 0;
    bool finished = false;
    const bool paced = wireBytesPerSecond_ > 0;
    if (paced) {
        // What the wire carries in this cycle; an idle wire saves up no more than one cycle's worth.
        const double perCycle = static_cast<double>(wireBytesPerSecond_) * frames / sampleRate_;
        wireCredit_ = std::min(wireCredit_ + perCycle, perCycle);
    }
    std::size_t realTimeWritten = 0;
    while (realTimeWritten < thruRealTimeCount_ && WriteThru(buffer, thruRealTime_[realTimeWritten], time))
        ++realTimeWritten;
    // What found no room in the port buffer goes first next cycle.
    std::copy(thruRealTime_.begin() + static_cast<std::ptrdiff_t>(realTimeWritten),
              thruRealTime_.begin() + static_cast<std::ptrdiff_t>(thruRealTimeCount_), thruRealTime_.begin());
    thruRealTimeCount_ -= realTimeWritten;
    const bool keep = thruKept_.load(std::memory_order_acquire);
    if (!sysExOpen_ && !keep)
        WriteHeldThru(buffer, time);
    Record record;
    while (events_.Peek(&record, sizeof record)) {
        const bool dropped = record.seq != 0 && record.seq <= droppedUpTo;
        if (record.kind == kBlockEnd) {
            if (!dropped) {
                if (done_.WriteSpace() < sizeof record.seq)
                    break;  // the helper is behind; the mark waits for the next cycle
                done_.Write(&record.seq, sizeof record.seq);
                finished = true;
            }
            events_.Read(nullptr, sizeof record);
            continue;
        }
        if (dropped || record.length == 0 || record.length > sizeof scratch_) {
            events_.Read(nullptr, sizeof record + record.length);
            continue;
        }
        if (jack_midi_max_event_size(buffer) < record.length)
            break;  // the port buffer is full: the rest goes out next cycle
        if (paced && wireCredit_ <= 0)
            break;  // the wire is still busy with what went before
        events_.Read(nullptr, sizeof record);
        events_.Read(scratch_, record.length);
        jack_midi_event_write(buffer, time, scratch_, record.length);
        if (paced)
            wireCredit_ -= record.length;
        if (time + 1 < frames)
            ++time;
        NoteWritten(scratch_, record.length);
        if (!sysExOpen_ && !keep && thruCount_ > 0)
            WriteHeldThru(buffer, time);
    }
    ++cycle_;
    jacksanitizer::BufferDone(buffer);
    return finished || backlogWaiting_.load(std::memory_order_acquire);
}
