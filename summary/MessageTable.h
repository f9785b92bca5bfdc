// The message list as the summary window shows it: its columns, the text of each cell, and the
// order of the rows when a column is sorted. Pure byte logic, no GUI toolkit.
#pragma once

#include "summary/SysExSummary.h"

#include <cstddef>
#include <string>
#include <vector>

enum class MessageColumn { Number, Time, Offset, Size, Maker, Device, Format, Checksum, Name, Count };

// The column's heading: "#", "Time", "Offset", "Size", "Maker", "Device", "Format", "Checksum",
// "Name".
const char* MessageColumnTitle(MessageColumn column);

// What the cell shows: numbers in decimal, the device ID in hex, the maker's name (its ID in hex
// when the table does not know it), the format with its header's detail, the checksum verdict
// ("right", "wrong: 12, should be 34", "malformed: ..."), the patch names joined by " | ", the
// time in seconds (three decimals) or, where the file does not tell them, in ticks. Empty for
// what the message does not have.
std::string MessageCell(const SysExSummary::Message& message, MessageColumn column);

// The indexes of list in the order of column: numbers, offsets, sizes, devices and times by
// value, the rest by their text; a message without the value sorts below every value. Ties keep the
// messages' own order whichever way the column is sorted.
std::vector<std::size_t> MessageOrder(const std::vector<SysExSummary::Message>& list, MessageColumn column,
                                      bool ascending);
