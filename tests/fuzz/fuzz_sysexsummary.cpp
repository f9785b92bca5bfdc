// The summary takes any file a user checks: its counts must add up to the bytes it was given,
// its text must be whole lines, and the message list must agree with the counts, whatever the
// bytes and whatever pieces they arrive in.
#include "summary/CSysExSummariser.h"
#include "summary/SysExMessageList.h"
#include "summary/SysExSummary.h"

#include <cstdlib>

namespace {

// Each message decoded alike from the stream whole and in pieces cut where the first byte says.
void CheckTheList(const std::uint8_t* data, std::size_t size, const SysExSummary& whole)
{
    // Pieces are 1 to 16 bytes long: a first byte of 0x25 gives 5 + 1 = 6. Empty input has no
    // first byte to read, and its loop below does not run.
    const std::size_t piece = size == 0 ? 1 : data[0] % 16 + 1;
    // With true the summariser keeps the message list; the summary of the whole input is made
    // without it.
    CSysExSummariser summariser(true);
    for (std::size_t at = 0; at < size; at += piece)
        summariser.Add(data + at, std::min(piece, size - at));
    const SysExSummary s = summariser.Finish();
    if (s.list.size() != whole.messages || s.checksRight != whole.checksRight || s.checksWrong != whole.checksWrong)
        std::abort();
    std::size_t right = 0;
    // Wrong and malformed checks are counted together, as checksWrong does. A message without a
    // verdict counts in neither sum.
    std::size_t notRight = 0;
    std::size_t previousEnd = 0;
    for (std::size_t i = 0; i < s.list.size(); ++i) {
        const SysExSummary::Message& m = s.list[i];
        // Numbers start at 1, and messages stand in stream order without overlap, though other
        // bytes may lie between them. The range test on offset comes before data is read at it.
        if (m.number != i + 1 || m.offset < previousEnd || m.offset >= size || data[m.offset] != 0xF0 || m.size < 2)
            std::abort();
        previousEnd = m.offset + m.size;
        if (m.verdict == SysExSummary::Verdict::Right)
            ++right;
        else if (m.verdict)
            ++notRight;
        if (m.verdict == SysExSummary::Verdict::Wrong && m.found == m.expected)
            std::abort();
        if (m.verdict == SysExSummary::Verdict::Malformed && m.reason.empty())
            std::abort();
        if (m.names.size() > 32)
            std::abort();
        // Names may hold only printable ASCII, so none can bring a tab or line break into the line
        // checked below.
        for (const std::string& name : m.names)
            for (const char ch : name)
                if (ch < 0x20 || ch >= 0x7F)
                    std::abort();
        const std::string line = SysExMessageLine(m);
        std::size_t tabs = 0;
        for (const char ch : line)
            tabs += ch == '\t';
        // Eight tabs make nine columns, and the only line break is the last character. The tab
        // count is tested first, so back() is not called on an empty line.
        if (tabs != 8 || line.back() != '\n' || line.find('\n') != line.size() - 1)
            std::abort();
    }
    if (right != s.checksRight || notRight != s.checksWrong)
        std::abort();
    const std::string json = SysExMessagesJson("fuzz.syx", s);
    if (json.find('\n') != json.size() - 1)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SysExSummary s = SummariseSysEx(data, size);
    std::size_t starts = 0;
    // Each F0 begins a message that is either completed or left unterminated. F0 01 F0 02 F7 has
    // two starts: one unterminated, one complete.
    for (std::size_t i = 0; i < size; ++i)
        starts += data[i] == 0xF0;
    if (s.totalBytes != size || s.messages + s.unterminatedCount != starts)
        std::abort();
    std::size_t byMakers = 0;
    std::size_t bytesInMessages = 0;
    for (const auto& [id, maker] : s.makers) {
        std::size_t counted = 0;
        // The map goes from message length to how often it occurred: two messages of 10 bytes and
        // one of 5 give 3 messages and 25 bytes.
        for (const auto& [length, count] : maker.sizes) {
            counted += count;
            bytesInMessages += length * count;
        }
        if (counted != maker.messages || (id.size() != 0 && id.size() != 1 && id.size() != 3))
            std::abort();
        byMakers += maker.messages;
    }
    // This is an upper limit and not an equality, since bytes outside complete messages belong to
    // neither sum. Real-time bytes inside SysEx are counted apart from the message lengths.
    if (byMakers != s.messages || bytesInMessages + s.realTimeInSysEx > size)
        std::abort();
    // The detail lists stop at kDetailLimit while the counts go on, so their sizes must not be
    // compared with the counts.
    if (s.checksRight + s.checksWrong > s.messages || s.badChecks.size() > SysExSummary::kDetailLimit ||
        s.unterminated.size() > SysExSummary::kDetailLimit || !s.list.empty())
        std::abort();
    const std::string text = SysExSummaryText(s);
    if (text.empty() || text.back() != '\n')
        std::abort();
    CheckTheList(data, size, s);
    return 0;
}
