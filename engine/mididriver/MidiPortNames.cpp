// Finding a remembered port by its name (rules in MidiPortNames.h).
#include "engine/mididriver/MidiPortNames.h"

#include "engine/mididriver/CMidiDriver.h"

#include <string_view>

namespace {

// name without a trailing " (<digits>:<digits>)".
std::string_view WithoutPortNumbers(std::string_view name)
{
    // The shortest suffix, such as " (0:0)", has six characters.
    if (name.size() < 6 || name.back() != ')')
        return name;
    const std::size_t open = name.rfind(" (");
    if (open == std::string_view::npos)
        return name;
    // Leaves off the space and both brackets: "Synth (20:0)" has 12 characters with open at 5, so
    // the 4 characters "20:0" remain.
    const std::string_view numbers = name.substr(open + 2, name.size() - open - 3);
    const std::size_t colon = numbers.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == numbers.size())
        return name;
    // A second colon fails here as well, so "Synth (1:2:3)" is returned whole.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i != colon && (numbers[i] < '0' || numbers[i] > '9'))
            return name;
    }
    return name.substr(0, open);
}

template <class Count, class Name>
std::vector<std::string> Names(Count count, Name nameOf)
{
    std::vector<std::string> names;
    const unsigned n = count();
    names.reserve(n);
    for (unsigned id = 0; id < n; ++id) {
        std::string name;
        // A port whose name cannot be had keeps its place with an empty name.
        nameOf(id, name);
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

std::string PortNameWithoutNumbers(const std::string& name)
{
    return std::string(WithoutPortNumbers(name));
}

std::vector<std::string> InputPortNames(CMidiDriver& driver)
{
    return Names([&driver] { return driver.InGetNumDevs(); },
                 [&driver](unsigned id, std::string& name) { driver.InGetDevName(id, name); });
}

std::vector<std::string> OutputPortNames(CMidiDriver& driver)
{
    return Names([&driver] { return driver.OutGetNumDevs(); },
                 [&driver](unsigned id, std::string& name) { driver.OutGetDevName(id, name); });
}

std::optional<unsigned> FindPortByName(const std::vector<std::string>& names, const std::string& wanted,
                                       unsigned preferred)
{
    // Ports without a readable name are listed with an empty one, which an empty wanted would
    // match.
    if (wanted.empty())
        return std::nullopt;
    // Runs one test over the names, the preferred position first, so that among equal names the
    // remembered port wins. The default preferred lies past the end of names and leaves just the
    // search from the front.
    const auto find = [&names, preferred](auto same) -> std::optional<unsigned> {
        if (preferred < names.size() && same(names[preferred]))
            return preferred;
        for (std::size_t id = 0; id < names.size(); ++id) {
            if (same(names[id]))
                return static_cast<unsigned>(id);
        }
        return std::nullopt;
    };
    if (const std::optional<unsigned> exact = find([&wanted](const std::string& name) { return name == wanted; }))
        return exact;
    const std::string_view base = WithoutPortNumbers(wanted);
    // Equal sizes mean that wanted had no numbers to leave off, so the search ends: "Synth" does
    // not find "Synth (20:0)".
    if (base.size() == wanted.size())
        return std::nullopt;
    // Here "Synth (20:0)" finds "Synth (24:0)", and a plain "Synth" too. This runs only after the
    // exact search has failed, so a port with the very name goes before one with other numbers,
    // even at the preferred position.
    return find([base](const std::string& name) { return WithoutPortNumbers(name) == base; });
}
