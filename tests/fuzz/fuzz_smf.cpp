// A MIDI file a user checks may be anything: it is either refused with where it is malformed or
// summarised, and then every message it lists is a SysEx that begins with an F0 inside the file,
// with its time; what is not one is read as raw bytes.
#include "summary/CSysExFileCheck.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& Path()
{
    static const std::string path = "/tmp/varnholt-fuzz-smf-" + std::to_string(::getpid()) + ".mid";
    return path;
}

// The input's file, removed after each input (libFuzzer may end the process without exit).
struct InputFile {
    ~InputFile() { std::remove(Path().c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const InputFile removed;
    std::FILE* file = std::fopen(Path().c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    const CSysExFileCheck check(Path(), {}, {}, true);
    if (!check.Wait(std::chrono::seconds(30)))
        std::abort();
    const std::optional<SysExSummary> summary = check.Summary();
    if (!summary) {
        if (check.FailureText().empty())
            std::abort();
        return 0;
    }
    if (summary->totalBytes != size)
        std::abort();
    // What does not begin with MThd is read as raw bytes, whose messages have no time.
    const bool smf = size >= 4 && data[0] == 'M' && data[1] == 'T' && data[2] == 'h' && data[3] == 'd';
    for (const SysExSummary::Message& m : summary->list)
        if (m.offset >= size || data[m.offset] != 0xF0 || m.size < 2 || m.ticks.has_value() != smf)
            std::abort();
    return 0;
}
