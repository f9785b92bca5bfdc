#include "engine/mididriver/alsa/CAlsaEventBuilder.h"

#include <cstring>

namespace {

// Room for the longest message the encoder is given whole: a status and two data bytes.
constexpr std::size_t kEncoderBuffer = 16;

}  // namespace

CAlsaEventBuilder::CAlsaEventBuilder(int sourcePort) : sourcePort_(sourcePort), splitter_(kSysExPiece)
{
    if (snd_midi_event_new(kEncoderBuffer, &encoder_) < 0)
        encoder_ = nullptr;
}

CAlsaEventBuilder::~CAlsaEventBuilder()
{
    if (encoder_)
        snd_midi_event_free(encoder_);
}

void CAlsaEventBuilder::Address(snd_seq_event_t& event) const
{
    snd_seq_ev_set_source(&event, sourcePort_);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
}

void CAlsaEventBuilder::AddRaw(const std::uint8_t* bytes, std::size_t count, CAlsaEventBlock& out)
{
    // A hardware port's driver writes a SysEx event's bytes to the wire as they are.
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_sysex(&event, static_cast<unsigned>(count), const_cast<std::uint8_t*>(bytes));
    Address(event);
    out.AddVariable(event, bytes, count);
}

void CAlsaEventBuilder::AddBytes(const std::uint8_t* bytes, std::size_t count, CAlsaEventBlock& out)
{
    splitter_.Feed(bytes, count, [&](const std::uint8_t* piece, std::size_t n, CMidiOutputSplitter::EventKind kind) {
        if (kind == CMidiOutputSplitter::EventKind::SysEx)
            AddRaw(piece, n, out);
        else
            AddMessage(piece, n, out);
    });
}

void CAlsaEventBuilder::AddMessage(const std::uint8_t* bytes, std::size_t count, CAlsaEventBlock& out)
{
    if (count == 0)
        return;
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    event.type = SND_SEQ_EVENT_NONE;
    if (encoder_) {
        // Each message comes whole, with its status: the encoder starts afresh for it.
        snd_midi_event_reset_encode(encoder_);
        const long used = snd_midi_event_encode(encoder_, bytes, static_cast<long>(count), &event);
        if (used != static_cast<long>(count))
            event.type = SND_SEQ_EVENT_NONE;
    }
    if (event.type == SND_SEQ_EVENT_NONE || snd_seq_ev_is_variable(&event)) {
        AddRaw(bytes, count, out);
        return;
    }
    Address(event);
    out.AddFixed(event, static_cast<std::uint32_t>(count));
}

void CAlsaEventBuilder::Reset()
{
    splitter_.Reset();
    if (encoder_)
        snd_midi_event_reset_encode(encoder_);
}
