// Random bytes in random chunkings into the input logic: the complete SysEx messages that come
// out in the input blocks are exactly the complete SysEx messages given, in order, without the
// real-time bytes inside them; nothing crashes, and no block overflows.
#include "engine/mididriver/CMidiInputAssembler.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The complete messages (F0 data... F7) of a stream of SysEx bytes, joined.
Bytes CompleteMessages(const Bytes& stream, bool dropRealTime)
{
    Bytes out;
    Bytes current;
    bool open = false;
    for (std::uint8_t b : stream) {
        if (dropRealTime && b >= 0xF8)
            continue;
        if (b == 0xF0) {
            current = {b};
            open = true;
        } else if (b == 0xF7) {
            if (open) {
                current.push_back(b);
                out.insert(out.end(), current.begin(), current.end());
            }
            open = false;
        } else if (b >= 0x80) {
            open = false;
        } else if (open) {
            current.push_back(b);
        }
    }
    return out;
}

class Sink : public CMidiInputAssembler::Sink {
public:
    void OnShortMessage(std::uint32_t) override {}
    void OnBlockDone(MidiHeader* header) override
    {
        if (header->dwBytesRecorded > header->dwBufferLength)
            std::abort();
        given.insert(given.end(), header->lpData, header->lpData + header->dwBytesRecorded);
    }
    Bytes given;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint32_t blockSize = 1 + data[0] % 64;
    const std::size_t maxPiece = 1 + data[1] % 32;
    const Bytes stream(data + 2, data + size);

    Sink sink;
    CMidiInputAssembler assembler(sink);
    std::vector<std::unique_ptr<std::uint8_t[]>> areas;
    std::vector<std::unique_ptr<MidiHeader>> headers;
    for (std::size_t i = 0; i < stream.size() + 1; ++i) {
        areas.push_back(std::make_unique<std::uint8_t[]>(blockSize));
        headers.push_back(std::make_unique<MidiHeader>());
        headers.back()->lpData = areas.back().get();
        headers.back()->dwBufferLength = blockSize;
        assembler.AddBlock(headers.back().get());
    }
    // Piece sizes come from the stream itself, so the fuzzer explores chunkings too.
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min(stream.size() - at, 1 + stream[at] % maxPiece);
        assembler.Feed(stream.data() + at, n);
        at += n;
    }
    assembler.Reset();
    if (CompleteMessages(sink.given, false) != CompleteMessages(stream, true))
        std::abort();
    if (assembler.DroppedSysExBytes() != 0)
        std::abort();
    return 0;
}
