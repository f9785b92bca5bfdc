// Ports by name: a port the user chose is remembered by its name as well as by its position, and
// found again by the name when other ports have come or gone in front of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

class CMidiDriver;

// The names of the driver's ports, a fresh list in device-id order.
std::vector<std::string> InputPortNames(CMidiDriver& driver);
std::vector<std::string> OutputPortNames(CMidiDriver& driver);

// name without a trailing " (client:port)" pair of numbers, which the ALSA sequencer gives a
// device anew when it is plugged in again: what stays of the name of the same device.
std::string PortNameWithoutNumbers(const std::string& name);

// The position of the port called wanted: preferred when that port has the very name (two alike
// devices have the same name), else the first of that very name, else, alike, the one whose name
// is the same once a trailing " (client:port)" pair of numbers is left off both, as the ALSA
// sequencer numbers a device's client anew when it is plugged in again. Nothing when no port is
// that one.
std::optional<unsigned> FindPortByName(const std::vector<std::string>& names, const std::string& wanted,
                                       unsigned preferred = static_cast<unsigned>(-1));
