/*
 * Decodes along two paths: SysEx bytes are copied straight from the event, other events go through
 * the ALSA decoder and a stack buffer. Both append to the caller's vector and leave what it
 * already holds.
 */
#include "engine/mididriver/alsa/CAlsaInputDecoder.h"

namespace {

// The longest decoding of one event: a registered or non-registered parameter is four control
// changes of three bytes.
constexpr std::size_t kDecodeBuffer = 32;

}  // namespace

CAlsaInputDecoder::CAlsaInputDecoder()
{
    if (snd_midi_event_new(kDecodeBuffer, &decoder_) < 0) {
        decoder_ = nullptr;
        return;
    }
    // Turns running status off; otherwise a second note-on on the same channel would come out as
    // two data bytes without its status.
    snd_midi_event_no_status(decoder_, 1);
}

CAlsaInputDecoder::~CAlsaInputDecoder()
{
    if (decoder_)
        snd_midi_event_free(decoder_);
}

std::size_t CAlsaInputDecoder::Decode(const snd_seq_event_t& event, std::vector<std::uint8_t>& bytes)
{
    if (event.type == SND_SEQ_EVENT_SYSEX) {
        const auto* data = static_cast<const std::uint8_t*>(event.data.ext.ptr);
        if (!data)
            return 0;
        bytes.insert(bytes.end(), data, data + event.data.ext.len);
        return event.data.ext.len;
    }
    if (!decoder_)
        return 0;
    std::uint8_t buffer[kDecodeBuffer];
    const long n = snd_midi_event_decode(decoder_, buffer, static_cast<long>(sizeof buffer), &event);
    if (n <= 0)
        return 0;
    bytes.insert(bytes.end(), buffer, buffer + n);
    return static_cast<std::size_t>(n);
}
