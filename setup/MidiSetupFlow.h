// The MIDI Setup button's flow: the dialog shows the engine's current setup; OK gives the engine
// the chosen ports, the output's cable rate, block size and count and thru, and saves each to the
// settings file (the cable rate only when the user changed it, kept for the port's name).
#pragma once

class CMidi;
class CMidiDriver;
class CSettings;
class CUserMessages;
class wxWindow;

// UI thread. driver lists the port names (the engine's own driver). Cancel changes nothing.
// OK closes both ports even when nothing changed: a running transfer stops using them.
void RunMidiSetup(wxWindow* parent, CMidi& engine, CMidiDriver& driver, CSettings& settings, CUserMessages& messages);
