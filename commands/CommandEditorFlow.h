// Opens the command editor on the engine's request commands and, after OK, puts the edited list
// into the engine and the settings file.
#pragma once

class CMidi;
class CSettings;
class CUserMessages;
class wxWindow;

// UI thread only. Cancel changes neither the engine nor the file; a failed save is shown through
// messages.
void RunCommandEditor(wxWindow* parent, CMidi& engine, CSettings& settings, CUserMessages& messages);
