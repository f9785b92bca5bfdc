// The message list of a summary as text for scripts: one tab-separated line per message, or one
// JSON document for a whole file.
#pragma once

#include "summary/SysExSummary.h"

#include <string>

// The texts a message's format, checksum and names have wherever the list is shown or written;
// each is empty for what the message does not have. The format with its header's detail
// ("Roland data set, model 42, address 40 00 7F"); the verdict ("right", "wrong: 12, should be
// 34", "malformed: REASON"); the patch names joined by " | ".
std::string SysExFormatText(const SysExSummary::Message& message);
std::string SysExVerdictText(const SysExSummary::Message& message);
std::string SysExNamesText(const SysExSummary::Message& message);

// number, offset, size, manufacturer ID (hex), maker, format (with its header's detail), device
// ID (hex), checksum verdict and patch names (joined by " | "), tab-separated, "-" for what the
// message does not have; a message of a MIDI file then has its ticks and its seconds (three
// decimals, "-" where the file does not tell them); with the line end.
std::string SysExMessageLine(const SysExSummary::Message& message);

// The file's path, every message of summary.list, its size and the summary's text, as one JSON
// object on one line, with the line end. The same object in the three parts below, so that the
// messages can be written as they are read: the head, each message with the separator before
// it (first: the first one), then the tail.
std::string SysExMessagesJson(const std::string& path, const SysExSummary& summary);
std::string SysExJsonHead(const std::string& path);
std::string SysExJsonMessage(const SysExSummary::Message& message, bool first);
std::string SysExJsonTail(const SysExSummary& summary);
