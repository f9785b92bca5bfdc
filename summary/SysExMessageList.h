// The message list of a summary as text for scripts: one tab-separated line per message, or one
// JSON document for a whole file.
#pragma once

#include "summary/SysExSummary.h"

#include <string>

// number, offset, size, manufacturer ID (hex), maker, format (with its header's detail), device
// ID (hex), checksum verdict and patch names (joined by " | "), tab-separated, "-" for what the
// message does not have; with the line end.
std::string SysExMessageLine(const SysExSummary::Message& message);

// The file's path, its size, the summary's text and every message of summary.list, as one JSON
// object on one line, with the line end.
std::string SysExMessagesJson(const std::string& path, const SysExSummary& summary);
