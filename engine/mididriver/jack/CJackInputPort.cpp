#include "engine/mididriver/jack/CJackInputPort.h"

#include "engine/mididriver/jack/CJackOutputPort.h"
#include "engine/mididriver/jack/JackSanitizer.h"

#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"

#include <jack/midiport.h>

namespace {

// A port buffer brings up to 32 KiB a cycle; this holds many cycles while the helper catches up.
constexpr std::size_t kInputRingBytes = std::size_t{1024} * 1024;

}  // namespace

CJackInputPort::CJackInputPort(CMidiDriver* owner, MidiCallback callback, jack_port_t* port)
    : MidiPort(owner), port_(port), callback_(callback), bytes_(kInputRingBytes), assembler_(*this)
{
    event_.reserve(std::size_t{64} * 1024);
}

void CJackInputPort::Start()
{
    started_ = true;
    state_.store(kListening, std::memory_order_release);
}

void CJackInputPort::Stop()
{
    // A port that was never started keeps what came since its connection for its first start.
    if (state_.load(std::memory_order_relaxed) == kListening)
        state_.store(kStopped, std::memory_order_release);
    // What had arrived before the stop goes to the assembler, whole: into the blocks queued, or
    // into its backlog, which a reset counts as lost. Only what comes after the stop is dropped.
    if (started_)
        Drain(true, SIZE_MAX, true);
    started_ = false;
}

void CJackInputPort::Reset()
{
    Stop();
    if (state_.load(std::memory_order_relaxed) == kStopped)
        Drain(false, SIZE_MAX, false);  // only what came after the stop
    assembler_.Reset();
}

std::size_t CJackInputPort::Collect(std::size_t budget)
{
    if (state_.load(std::memory_order_relaxed) == kOpening)
        return 0;  // kept in the ring until the port starts
    return Drain(started_, budget, false);
}

std::size_t CJackInputPort::Drain(bool handOn, std::size_t budget, bool evenWhenWaiting)
{
    std::size_t taken = 0;
    std::uint32_t length = 0;
    while (taken < budget && !(handOn && !evenWhenWaiting && assembler_.Waiting()) &&
           bytes_.Peek(&length, sizeof length)) {
        // The length and the bytes are written one after the other: wait for the bytes.
        if (bytes_.ReadSpace() < sizeof length + (length & ~kForwardedBit))
            break;
        bytes_.Read(nullptr, sizeof length);
        const bool forwarded = (length & kForwardedBit) != 0;
        length &= ~kForwardedBit;
        event_.resize(length);
        bytes_.Read(event_.data(), length);
        taken += sizeof length + length;
        if (handOn) {
            // A whole short message: the assembler hands it on within the feed.
            feedingForwarded_ = forwarded;
            assembler_.Feed(event_.data(), event_.size());
            feedingForwarded_ = false;
        }
    }
    return taken;
}

bool CJackInputPort::Process(jack_nframes_t frames)
{
    if (state_.load(std::memory_order_acquire) == kStopped)
        return false;
    void* buffer = jack_port_get_buffer(port_, frames);
    jacksanitizer::BufferTaken(buffer);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    // Thru only once the engine listens: before the first start, events wait for it.
    CJackOutputPort* thru =
        state_.load(std::memory_order_relaxed) == kListening ? thruTo_.load(std::memory_order_acquire) : nullptr;
    bool copied = false;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
            continue;
        auto length = static_cast<std::uint32_t>(event.size);
        // Forwarded even when the ring has no room: the player's note is not lost on the way.
        const bool forwarded = thru && thru->ForwardThru(event.buffer, event.size, event.time);
        if (bytes_.WriteSpace() < sizeof length + length) {
            overflowBytes_.fetch_add(length, std::memory_order_relaxed);
            continue;
        }
        if (forwarded)
            length |= kForwardedBit;
        bytes_.Write(&length, sizeof length);
        bytes_.Write(event.buffer, event.size);
        copied = true;
    }
    jacksanitizer::BufferDone(buffer);
    return copied;
}

void CJackInputPort::OnShortMessage(std::uint32_t packed)
{
    if (!feedingForwarded_)  // thru has sent it: the engine must not send it again
        Post(MM_MIM_DATA, static_cast<std::intptr_t>(packed));
}

void CJackInputPort::OnBlockDone(MidiHeader* header)
{
    Post(MM_MIM_LONGDATA, HeaderParam(header));
}

void CJackInputPort::Post(unsigned message, std::intptr_t lParam)
{
    callback_.dispatcher->Post(callback_.target, message,
                               reinterpret_cast<std::uintptr_t>(static_cast<MidiPort*>(this)), lParam);
}
