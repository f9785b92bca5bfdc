// "Check file...": the user picks a file and sees what System Exclusive data it holds and
// whether its checksums are right.
#pragma once

#include <optional>
#include <string>

class CUserMessages;
class wxWindow;

// The summary text of the file at path; nothing when it cannot be read, which messages was told.
std::optional<std::string> SummariseFile(const std::string& path, CUserMessages& messages);

// UI thread: the Open dialog, then the summary, modally.
void RunCheckFile(wxWindow* parent, CUserMessages& messages);
