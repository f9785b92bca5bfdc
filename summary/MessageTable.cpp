/*
 * Turns a list of decoded messages into table content: a heading for each column, a text for each
 * cell and a row order for a sorted column. MessageOrder leaves the list as it is and returns
 * indexes into it, so row r of the sorted table is list[order[r]]. Numeric columns are ordered by
 * SortValue, the others by the very text MessageCell gives, so a change to a cell's wording can
 * change its sort order too.
 */
#include "summary/MessageTable.h"

#include "summary/CManufacturerTable.h"
#include "summary/SysExMessageList.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>

namespace {

std::string Hex(std::uint8_t byte)
{
    // The braces make a one-byte ID, so a device is spelled in hex as a maker's ID is.
    return CManufacturerTable::IdText({byte});
}

// The value a numeric column sorts by; nothing for a message that does not have it.
std::optional<double> SortValue(const SysExSummary::Message& m, MessageColumn column)
{
    switch (column) {
    case MessageColumn::Number:
        return static_cast<double>(m.number);
    case MessageColumn::Offset:
        return static_cast<double>(m.offset);
    case MessageColumn::Size:
        return static_cast<double>(m.size);
    case MessageColumn::Device:
        return m.device ? std::optional<double>(*m.device) : std::nullopt;
    case MessageColumn::Time:
        // By ticks even where the cell shows seconds, because a message may have ticks and no
        // seconds.
        return m.ticks ? std::optional<double>(static_cast<double>(*m.ticks)) : std::nullopt;
    default:
        return std::nullopt;
    }
}

bool IsNumeric(MessageColumn column)
{
    // Must name the same columns as SortValue: one missing there would give every message an empty
    // key and leave the list unsorted, one missing here would sort as text, with 10 before 9.
    return column == MessageColumn::Number || column == MessageColumn::Offset || column == MessageColumn::Size ||
           column == MessageColumn::Device || column == MessageColumn::Time;
}

}  // namespace

const char* MessageColumnTitle(MessageColumn column)
{
    switch (column) {
    case MessageColumn::Number:
        return "#";
    case MessageColumn::Time:
        return "Time";
    case MessageColumn::Offset:
        return "Offset";
    case MessageColumn::Size:
        return "Size";
    case MessageColumn::Maker:
        return "Maker";
    case MessageColumn::Device:
        return "Device";
    case MessageColumn::Format:
        return "Format";
    case MessageColumn::Checksum:
        return "Checksum";
    case MessageColumn::Name:
        return "Name";
    case MessageColumn::Count:
        break;
    }
    return "";
}

std::string MessageCell(const SysExSummary::Message& m, MessageColumn column)
{
    switch (column) {
    case MessageColumn::Number:
        return std::to_string(m.number);
    case MessageColumn::Time: {
        if (m.seconds) {
            char text[32];
            std::snprintf(text, sizeof text, "%.3f s", *m.seconds);
            return text;
        }
        return m.ticks ? std::to_string(*m.ticks) + " ticks" : std::string();
    }
    case MessageColumn::Offset:
        return std::to_string(m.offset);
    case MessageColumn::Size:
        return std::to_string(m.size);
    case MessageColumn::Maker: {
        const std::string_view name = CManufacturerTable::Name(m.manufacturer);
        return name.empty() ? CManufacturerTable::IdText(m.manufacturer) : std::string(name);
    }
    case MessageColumn::Device:
        return m.device ? Hex(*m.device) : std::string();
    case MessageColumn::Format:
        return SysExFormatText(m);
    case MessageColumn::Checksum:
        return SysExVerdictText(m);
    case MessageColumn::Name:
        return SysExNamesText(m);
    case MessageColumn::Count:
        break;
    }
    return {};
}

std::vector<std::size_t> MessageOrder(const std::vector<SysExSummary::Message>& list, MessageColumn column,
                                      bool ascending)
{
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Each key is made once: a list of 100 000 messages sorts in a blink.
    if (IsNumeric(column)) {
        std::vector<std::optional<double>> keys(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            keys[i] = SortValue(list[i], column);
        // Descending swaps the operands instead of reversing the result, so equal keys stay in
        // list order: sizes 5, 9, 5 give 0, 2, 1 ascending and 1, 0, 2 descending. An empty key is
        // less than any value, so such rows come first ascending and last descending.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
        });
    } else {
        std::vector<std::string> keys(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            keys[i] = MessageCell(list[i], column);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
        });
    }
    return order;
}
