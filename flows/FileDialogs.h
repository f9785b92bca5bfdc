// The program's Open and Save dialogs for System Exclusive files.
#pragma once

#include <optional>
#include <string>

class wxWindow;

// The path the user chose, or nothing when the dialog was cancelled.
std::optional<std::string> AskOpenSysExFile(wxWindow* parent);
// Asks before an existing file is replaced; adds ".syx" when the name has no extension.
std::optional<std::string> AskSaveSysExFile(wxWindow* parent);
