// Sending at the MIDI cable's rate as the user chose it for an output port (MIDI Setup): kept in
// the settings by the port's name without its sequencer numbers, so that a device plugged in again
// keeps its choice. Used by the window's sends and by --send without --cable-rate. No GUI toolkit.
#pragma once

#include <map>
#include <optional>
#include <string>

class CSettings;

// The name the choice for the port called portName is kept under.
std::string CableRateKey(const std::string& portName);
// The kept choice for the port called portName; none when there is none (the backend's own
// pacing applies) or the name is empty.
std::optional<bool> KeptCableRate(const std::map<std::string, bool>& kept, const std::string& portName);
std::optional<bool> KeptCableRate(const CSettings& settings, const std::string& portName);
