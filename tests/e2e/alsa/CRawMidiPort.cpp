#include "tests/e2e/alsa/CRawMidiPort.h"

#include "tests/support/alsa/RawMidiIo.h"

#include <alsa/asoundlib.h>

CRawMidiPort::CRawMidiPort(const std::string& device)
{
    // Each direction on a descriptor of its own: reads do not wait, writes wait for room.
    if (snd_rawmidi_open(&in_, nullptr, device.c_str(), SND_RAWMIDI_NONBLOCK) < 0) {
        in_ = nullptr;
    } else {
        // The first read starts the input: until then the kernel's virtual port drops what comes.
        std::uint8_t byte = 0;
        snd_rawmidi_read(in_, &byte, 0);
    }
    if (snd_rawmidi_open(nullptr, &out_, device.c_str(), SND_RAWMIDI_NONBLOCK) < 0)
        out_ = nullptr;
    else
        snd_rawmidi_nonblock(out_, 0);
}

CRawMidiPort::~CRawMidiPort()
{
    if (in_)
        snd_rawmidi_close(in_);
    if (out_)
        snd_rawmidi_close(out_);
}

CRawMidiPort::Bytes CRawMidiPort::Read(std::size_t count, std::chrono::milliseconds timeout)
{
    return rawmidiio::Read(in_, count, timeout);
}

bool CRawMidiPort::Write(const Bytes& bytes)
{
    return rawmidiio::Write(out_, bytes);
}
