#include "tests/e2e/alsa/CRawMidiPort.h"

#include <alsa/asoundlib.h>

#include <thread>

using Clock = std::chrono::steady_clock;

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
    Bytes bytes;
    const auto deadline = Clock::now() + timeout;
    std::uint8_t buffer[256];
    while (bytes.size() < count && Clock::now() < deadline) {
        const ssize_t n = snd_rawmidi_read(in_, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (n > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return bytes;
}

bool CRawMidiPort::Write(const Bytes& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = snd_rawmidi_write(out_, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return snd_rawmidi_drain(out_) == 0;
}
