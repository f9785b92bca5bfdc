// The summary takes any file a user checks: its counts must add up to the bytes it was given,
// and its text must be whole lines, whatever the bytes.
#include "summary/SysExSummary.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SysExSummary s = SummariseSysEx(data, size);
    std::size_t starts = 0;
    for (std::size_t i = 0; i < size; ++i)
        starts += data[i] == 0xF0;
    if (s.totalBytes != size || s.messages + s.unterminatedCount != starts)
        std::abort();
    std::size_t byMakers = 0;
    std::size_t bytesInMessages = 0;
    for (const auto& [id, maker] : s.makers) {
        std::size_t counted = 0;
        for (const auto& [length, count] : maker.sizes) {
            counted += count;
            bytesInMessages += length * count;
        }
        if (counted != maker.messages || (id.size() != 0 && id.size() != 1 && id.size() != 3))
            std::abort();
        byMakers += maker.messages;
    }
    if (byMakers != s.messages || bytesInMessages + s.realTimeInSysEx > size)
        std::abort();
    if (s.checksRight + s.checksWrong > s.messages || s.badChecks.size() > SysExSummary::kDetailLimit ||
        s.unterminated.size() > SysExSummary::kDetailLimit)
        std::abort();
    const std::string text = SysExSummaryText(s);
    if (text.empty() || text.back() != '\n')
        std::abort();
    return 0;
}
