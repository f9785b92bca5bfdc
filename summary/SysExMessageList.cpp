/*
 * Writes decoded messages as text: a tab-separated line for each, or one JSON object for a whole
 * file. The JSON comes in three parts, head, messages and tail, so a caller can write each message
 * as it arrives without holding the list; SysExMessagesJson joins them for a summary that has its
 * list. The parts are valid JSON only together and in that order, with first true for the first
 * message alone.
 */
#include "summary/SysExMessageList.h"

#include "summary/CManufacturerTable.h"

#include <cstdio>

namespace {

// Stands in a field without a value, so that no column of a line is left empty.
const char* const kNone = "-";

std::string Hex(std::uint8_t byte)
{
    return CManufacturerTable::IdText({byte});
}

std::string OrNone(const std::string& text)
{
    return text.empty() ? kNone : text;
}

// A JSON string: quotes, backslashes and control characters escaped; other bytes as they are.
std::string Json(std::string_view text)
{
    std::string out = "\"";
    for (const char ch : text) {
        // char may be signed: without the cast, bytes of 0x80 and above could be negative and be
        // escaped as control characters.
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20) {
            // Room for a backslash, u, four hex digits and the closing zero: a tab becomes a
            // backslash followed by u0009.
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + '"';
}

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::string JsonOrNull(std::string_view text)
{
    return text.empty() ? "null" : Json(text);
}

std::string MessageJson(const SysExSummary::Message& m)
{
    std::string out = "{\"number\":" + std::to_string(m.number) + ",\"offset\":" + std::to_string(m.offset) +
                      ",\"size\":" + std::to_string(m.size) +
                      ",\"manufacturer\":" + JsonOrNull(CManufacturerTable::IdText(m.manufacturer)) +
                      ",\"maker\":" + JsonOrNull(CManufacturerTable::Name(m.manufacturer)) +
                      ",\"format\":" + JsonOrNull(m.format) + ",\"detail\":" + JsonOrNull(m.detail) +
                      ",\"device\":" + (m.device ? Json(Hex(*m.device)) : "null") + ",\"checksum\":";
    // The keys found and expected appear only with a wrong checksum, reason only with a malformed
    // message; a message without a verdict gets null.
    if (!m.verdict) {
        out += "null";
    } else if (*m.verdict == SysExSummary::Verdict::Right) {
        out += "\"right\"";
    } else if (*m.verdict == SysExSummary::Verdict::Wrong) {
        out += "\"wrong\",\"found\":" + Json(Hex(m.found)) + ",\"expected\":" + Json(Hex(m.expected));
    } else {
        out += "\"malformed\",\"reason\":" + Json(m.reason);
    }
    out += ",\"names\":[";
    for (std::size_t i = 0; i < m.names.size(); ++i)
        out += (i == 0 ? "" : ",") + Json(m.names[i]);
    out += "]";
    // Both keys are left out for a message without ticks; with ticks but no known seconds, seconds
    // is null.
    if (m.ticks)
        out += ",\"ticks\":" + std::to_string(*m.ticks) + ",\"seconds\":" + (m.seconds ? Seconds(*m.seconds) : "null");
    return out + "}";
}

}  // namespace

std::string SysExFormatText(const SysExSummary::Message& m)
{
    // A detail without a format is dropped, so the text does not start with a comma.
    return m.detail.empty() || m.format.empty() ? m.format : m.format + ", " + m.detail;
}

std::string SysExVerdictText(const SysExSummary::Message& m)
{
    if (!m.verdict)
        return {};
    switch (*m.verdict) {
    case SysExSummary::Verdict::Right:
        return "right";
    case SysExSummary::Verdict::Wrong:
        return "wrong: " + Hex(m.found) + ", should be " + Hex(m.expected);
    case SysExSummary::Verdict::Malformed:
        return "malformed: " + m.reason;
    }
    return {};
}

std::string SysExNamesText(const SysExSummary::Message& m)
{
    std::string names;
    for (const std::string& name : m.names)
        names += (names.empty() ? "" : " | ") + name;
    return names;
}

std::string SysExMessageLine(const SysExSummary::Message& m)
{
    const std::string id = CManufacturerTable::IdText(m.manufacturer);
    const std::string_view maker = CManufacturerTable::Name(m.manufacturer);
    // Nine columns, and two more, ticks and seconds, for a message that has ticks.
    std::string line = std::to_string(m.number) + '\t' + std::to_string(m.offset) + '\t' + std::to_string(m.size) +
                       '\t' + (id.empty() ? kNone : id) + '\t' + (maker.empty() ? kNone : std::string(maker)) + '\t' +
                       OrNone(SysExFormatText(m)) + '\t' + (m.device ? Hex(*m.device) : kNone) + '\t' +
                       OrNone(SysExVerdictText(m)) + '\t' + (m.names.empty() ? kNone : SysExNamesText(m));
    if (m.ticks)
        line += '\t' + std::to_string(*m.ticks) + '\t' + (m.seconds ? Seconds(*m.seconds) : kNone);
    return line + '\n';
}

std::string SysExJsonHead(const std::string& path)
{
    return "{\"file\":" + Json(path) + ",\"messages\":[";
}

std::string SysExJsonMessage(const SysExSummary::Message& message, bool first)
{
    return (first ? "" : ",") + MessageJson(message);
}

std::string SysExJsonTail(const SysExSummary& summary)
{
    std::string out = "],\"bytes\":" + std::to_string(summary.totalBytes) +
                      ",\"clean\":" + (summary.Clean() ? "true" : "false") + ",\"summary\":[";
    const std::string text = SysExSummaryText(summary);
    bool first = true;
    // Each line of the text becomes a string of its own, without its line end: the lines a and b
    // give "a","b". The loop relies on a line end after the last line too.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        out += (first ? "" : ",") + Json(text.substr(at, end - at));
        first = false;
        at = end + 1;
    }
    return out + "]}\n";
}

std::string SysExMessagesJson(const std::string& path, const SysExSummary& summary)
{
    std::string out = SysExJsonHead(path);
    // For a summary made without listing its messages the array is empty, though the tail still
    // gives the totals of the whole file.
    for (std::size_t i = 0; i < summary.list.size(); ++i)
        out += SysExJsonMessage(summary.list[i], i == 0);
    return out + SysExJsonTail(summary);
}
