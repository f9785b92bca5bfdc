/*
 * Turns a finished summary into plain text for people, and gives a one-call way to get that
 * summary from a buffer. SummariseSysEx runs a CSysExSummariser over the whole buffer.
 * SysExSummaryText then appends line after line in a fixed order: totals, manufacturers,
 * checksums, messages without their F7, stray and real-time bytes, lost bytes. The helpers in the
 * unnamed namespace return pieces of these lines and keep no state.
 */
#include "summary/SysExSummary.h"

#include "summary/CManufacturerTable.h"
#include "summary/CSysExSummariser.h"

#include <cstdio>

namespace {

// A message's sizes are listed one by one up to this many different sizes, as a range beyond.
constexpr std::size_t kSizesListed = 6;

std::string Hex(std::uint8_t byte)
{
    // Two digits and the ending null. %02X pads, so 7 becomes "07", and a byte cannot need a third
    // digit.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string Plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

std::string MakerName(const SysExSummary::ManufacturerId& id)
{
    // The messages too short to hold an ID share the empty key in the makers map, so they get a
    // line of their own.
    if (id.empty())
        return "No manufacturer ID";
    std::string text = "Manufacturer " + CManufacturerTable::IdText(id);
    if (const std::string_view name = CManufacturerTable::Name(id); !name.empty())
        text += " (" + std::string(name) + ")";
    return text;
}

// The sizes 10 (twice) and 20 (once) give ": 2 of 10 bytes, 1 of 20 bytes"; a single size gives "
// of 10 bytes", since the caller has already written the count.
std::string SizesText(const SysExSummary::Maker& maker)
{
    const auto& sizes = maker.sizes;
    if (sizes.size() == 1)
        return " of " + Plural(sizes.begin()->first, "byte", "bytes");
    // The map is ordered by size, so its first and last keys are the smallest and the largest.
    if (sizes.size() > kSizesListed)
        return " of " + std::to_string(sizes.begin()->first) + " to " + std::to_string(sizes.rbegin()->first) +
               " bytes";
    std::string text;
    for (const auto& [size, count] : sizes)
        text += (text.empty() ? ": " : ", ") + std::to_string(count) + " of " + Plural(size, "byte", "bytes");
    return text;
}

// With 130 problems and 100 listed this gives "... and 30 more."; with all listed it gives
// nothing. The comparison also keeps the unsigned subtraction from wrapping.
std::string MoreText(std::size_t all, std::size_t listed)
{
    return all > listed ? "... and " + std::to_string(all - listed) + " more.\n" : std::string();
}

}  // namespace

SysExSummary SummariseSysEx(const std::uint8_t* data, std::size_t size)
{
    CSysExSummariser summariser;
    summariser.Add(data, size);
    return summariser.Finish();
}

std::string SysExSummaryText(const SysExSummary& s, const char* emptyText)
{
    if (s.totalBytes == 0)
        return std::string(emptyText) + "\n";
    std::string text = Plural(s.totalBytes, "byte", "bytes") + ", " +
                       Plural(s.messages, "System Exclusive message", "System Exclusive messages");
    if (s.shortMessages != 0)
        text += ", " + Plural(s.shortMessages, "short message", "short messages");
    text += ".\n";
    for (const auto& [id, maker] : s.makers)
        text += MakerName(id) + ": " + Plural(maker.messages, "message", "messages") + SizesText(maker) + ".\n";

    // Malformed messages count in checksWrong, so one of them is enough to get the line with the
    // numbers.
    if (s.checksRight + s.checksWrong == 0) {
        text += "No message of a format with a known checksum.\n";
    } else {
        text +=
            "Checksums: " + std::to_string(s.checksRight) + " right, " + std::to_string(s.checksWrong) + " wrong.\n";
    }
    for (const SysExSummary::Check& check : s.badChecks) {
        text += "Message " + std::to_string(check.message) + " (at byte " + std::to_string(check.offset) + ", " +
                check.format + "): ";
        if (check.verdict == SysExSummary::Verdict::Wrong)
            text += "checksum " + Hex(check.found) + ", should be " + Hex(check.expected) + ".\n";
        else
            text += "its length does not fit the format (" + check.reason + ").\n";
    }
    text += MoreText(s.checksWrong, s.badChecks.size());

    for (const SysExSummary::Unterminated& u : s.unterminated) {
        text += "The System Exclusive message at byte " + std::to_string(u.offset) + " has no F7: ";
        if (u.atEnd)
            text += "the data ends inside it.\n";
        else
            text += "a " + Hex(u.cutBy) + " at byte " + std::to_string(u.end) + " cuts it short.\n";
    }
    text += MoreText(s.unterminatedCount, s.unterminated.size());

    if (s.strayBytes != 0)
        text += Plural(s.strayBytes, "byte", "bytes") + " outside any message, the first at byte " +
                std::to_string(s.firstStrayOffset) + ".\n";
    if (s.realTimeInSysEx != 0)
        text += Plural(s.realTimeInSysEx, "real-time byte", "real-time bytes") +
                " inside System Exclusive messages, the first at byte " + std::to_string(s.firstRealTimeOffset) + ".\n";
    if (s.bytesLostOnInput != 0)
        text += std::to_string(s.bytesLostOnInput) + (s.bytesLostOnInput == 1 ? " byte was" : " bytes were") +
                " lost in the kernel's MIDI input during the receive: the file lacks them.\n";
    // Clean() looks neither at short messages nor at how many checksums were known, so a stream of
    // nothing but notes gets this line too.
    if (s.Clean())
        text += "No problems found.\n";
    return text;
}
