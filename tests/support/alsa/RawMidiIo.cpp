/*
 * Moves bytes through ALSA raw MIDI handles that the caller opens and closes. Read polls until it
 * has enough bytes or runs out of time, while Write goes piece by piece and stops at the first
 * failure.
 */
#include "tests/support/alsa/RawMidiIo.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <thread>

namespace rawmidiio {

std::vector<std::uint8_t> Read(_snd_rawmidi* in, std::size_t count, std::chrono::milliseconds timeout)
{
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t buffer[4096];
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        // Never asks for more than is missing: for a count of 5000, full reads would bring 4096
        // and then 904.
        const ssize_t n = snd_rawmidi_read(in, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (n > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return bytes;
}

bool Write(_snd_rawmidi* out, const std::vector<std::uint8_t>& bytes, std::size_t piece,
           std::chrono::microseconds pause)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Ten bytes in pieces of 4 go out as 4, 4 and 2. piece must be at least 1, or done would
        // never advance.
        const std::size_t count = std::min(piece, bytes.size() - done);
        std::size_t written = 0;
        while (written < count) {
            const ssize_t n = snd_rawmidi_write(out, bytes.data() + done + written, count - written);
            if (n <= 0)
                return false;
            // A write may take only part of the piece; the inner loop sends the rest before any
            // pause.
            written += static_cast<std::size_t>(n);
        }
        done += count;
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
    }
    return snd_rawmidi_drain(out) == 0;
}

}  // namespace rawmidiio
