// The program's Open and Save dialogs for System Exclusive files.
#pragma once

#include <optional>
#include <string>

class wxWindow;

// The path the user chose, or nothing when the dialog was cancelled.
std::optional<std::string> AskOpenSysExFile(wxWindow* parent);
// "Split into files": a folder and a name in it, the name's stem the start of the parts' names
// (bank.syx: bank-001.syx, ...); defaultName is offered. Nothing is asked about existing files
// here: the split asks about each part.
std::optional<std::string> AskSplitFiles(wxWindow* parent, const std::string& defaultName);
// Asks before an existing file is replaced; adds ".syx" when the name has no extension.
std::optional<std::string> AskSaveSysExFile(wxWindow* parent);
// The dialogs' filters in wxFileDialog's form: "System Exclusive Data (*.syx)", matching .syx in
// any case, and "All Files (*.*)", matching every file. withMidiFiles (the Open dialog, whose
// files may be sent or checked): the first filter shows Standard MIDI Files (.mid) too.
const char* SysExFileWildcard(bool withMidiFiles = false);
