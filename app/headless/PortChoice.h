// Finding the MIDI port a script names: by its number in the list, by its name, or by a part of
// its name that no other port has. No GUI toolkit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PortChoice {
    std::optional<unsigned> deviceId;  // set when exactly one port was found
    std::string error;                 // otherwise: why not, naming the candidates
};

// names: the device ids' names, in order. kind: "input" or "output", for the error text.
// Wanted as decimal digits is a device id. Otherwise the one port whose name equals wanted;
// else the one port whose name contains wanted, ignoring ASCII case.
PortChoice ChoosePort(std::string_view wanted, const std::vector<std::string>& names, std::string_view kind);

// "0 'First', 1 'Second'": the ports for an error text; "none" for an empty list.
std::string ListPorts(const std::vector<std::string>& names, const std::vector<unsigned>& ids);
