// "Check file..." and the summary after a receive: what System Exclusive data a file holds and
// whether its checksums are right, from a check that read it off the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CSysExFileCheck;
class CUserMessages;

// UI thread, once check is done: its summary as text (emptyText for a file of no bytes), or
// nothing when the file could not be read, which messages was told. bytesLostOnInput: what the
// receive that recorded the file lost on the way (SysExSummary).
std::optional<std::string> CheckedFileText(const CSysExFileCheck& check, CUserMessages& messages, const char* emptyText,
                                           std::uint64_t bytesLostOnInput = 0);
