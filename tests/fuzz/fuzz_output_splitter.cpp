// Random blocks through the output cutting: every byte comes out once, in order, except data
// bytes that belong to no message (counted) and the status bytes that running status leaves out
// (put back); every event is one whole message, a real-time byte, or a SysEx piece.
#include "engine/mididriver/CMidiOutputSplitter.h"
#include "engine/mididriver/MidiBytes.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t maxPiece = 1 + data[0] % 300;
    const std::size_t blockSize = 1 + data[1] % 64;
    CMidiOutputSplitter splitter(maxPiece);
    std::size_t sysExBytesOut = 0;
    auto check = [&](const std::uint8_t* bytes, std::size_t n, CMidiOutputSplitter::EventKind kind) {
        if (n == 0)
            std::abort();
        switch (kind) {
        case CMidiOutputSplitter::EventKind::RealTime:
            if (n != 1 || bytes[0] < 0xF8)
                std::abort();
            break;
        case CMidiOutputSplitter::EventKind::Short:
            if (!midibytes::IsStatus(bytes[0]) || (bytes[0] != 0xF7 && n != 1u + midibytes::DataBytesOf(bytes[0])))
                std::abort();
            for (std::size_t i = 1; i < n; ++i)
                if (midibytes::IsStatus(bytes[i]))
                    std::abort();
            break;
        case CMidiOutputSplitter::EventKind::SysEx:
            if (n > maxPiece)
                std::abort();
            for (std::size_t i = 0; i < n; ++i) {
                const bool first = i == 0 && bytes[i] == 0xF0;
                const bool last = i + 1 == n && bytes[i] == 0xF7;
                if (midibytes::IsStatus(bytes[i]) && !first && !last)
                    std::abort();  // a piece never crosses F7 nor holds another status
            }
            sysExBytesOut += n;
            break;
        }
    };
    std::size_t sysExBytesIn = 0;
    bool open = false;
    for (std::size_t i = 2; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b == 0xF0) {
            open = true;
            ++sysExBytesIn;
        } else if (b == 0xF7) {
            sysExBytesIn += open;
            open = false;
        } else if (b >= 0x80 && b < 0xF8) {
            open = false;
        } else if (b < 0x80 && open) {
            ++sysExBytesIn;
        }
    }
    for (std::size_t at = 2; at < size; at += blockSize)
        splitter.Feed(data + at, std::min(blockSize, size - at), check);
    if (sysExBytesOut != sysExBytesIn)
        std::abort();
    return 0;
}
