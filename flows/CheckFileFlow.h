// "Check file..." and the summary after a receive: what System Exclusive data a file holds and
// whether its checksums are right, from a check that read it off the UI thread.
#pragma once

#include <optional>
#include <string>

class CSysExFileCheck;
class CUserMessages;

// UI thread, once check is done: its summary as text (emptyText for a file of no bytes), or
// nothing when the file could not be read, which messages was told.
std::optional<std::string> CheckedFileText(const CSysExFileCheck& check, CUserMessages& messages,
                                           const char* emptyText);
