/*
 * Finds the pacing choice kept for an output port, reducing its name with PortNameWithoutNumbers
 * before the lookup.
 */
#include "settings/CableRateSetting.h"

#include "engine/mididriver/MidiPortNames.h"
#include "settings/CSettings.h"

std::string CableRateKey(const std::string& portName)
{
    return PortNameWithoutNumbers(portName);
}

std::optional<bool> KeptCableRate(const std::map<std::string, bool>& kept, const std::string& portName)
{
    if (portName.empty())
        return std::nullopt;
    const auto it = kept.find(CableRateKey(portName));
    if (it == kept.end())
        return std::nullopt;
    return it->second;
}

// Reads every kept rate anew on each call; for many ports, read the map once.
std::optional<bool> KeptCableRate(const CSettings& settings, const std::string& portName)
{
    return KeptCableRate(settings.ReadCableRates(), portName);
}
