/*
 * Resolves what a user typed for a MIDI port to one index in a list of names, or to an error text
 * that lists the candidates. Decimal digits are taken as an index and not tried as a name; other
 * text is compared for equality first and as a case-insensitive part second. The choice succeeds
 * just when one candidate is left.
 */
#include "app/headless/PortChoice.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace {

bool ContainsIgnoringCase(std::string_view text, std::string_view part)
{
    // tolower is undefined for negative values, which a plain char of a UTF-8 name can hold.
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

std::vector<unsigned> AllIds(std::size_t count)
{
    std::vector<unsigned> ids(count);
    std::iota(ids.begin(), ids.end(), 0u);
    return ids;
}

}  // namespace

// The ids index names and must lie within it.
std::string ListPorts(const std::vector<std::string>& names, const std::vector<unsigned>& ids)
{
    if (ids.empty())
        return "none";
    std::string text;
    for (const unsigned id : ids) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(id) + " '" + names[id] + "'";
    }
    return text;
}

PortChoice ChoosePort(std::string_view wanted, const std::vector<std::string>& names, std::string_view kind)
{
    const std::string what(kind);
    PortChoice choice;
    const bool number = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
    if (number) {
        // Longer than any list could be: no port, rather than an overflow.
        const unsigned long id = wanted.size() > 9 ? names.size() : std::stoul(std::string(wanted));
        // With three ports, 2 is found and 3 goes on to the error.
        if (id < names.size()) {
            choice.deviceId = static_cast<unsigned>(id);
            return choice;
        }
        choice.error = "there is no MIDI " + what + " " + std::string(wanted) + "; the " + what +
                       "s are: " + ListPorts(names, AllIds(names.size()));
        return choice;
    }
    // Ports of the very name, else ports whose names contain it.
    std::vector<unsigned> exact;
    std::vector<unsigned> matches;
    for (unsigned id = 0; id < names.size(); ++id) {
        if (names[id] == wanted)
            exact.push_back(id);
        // An empty text would be found in every name, so it is kept from matching by part.
        if (!wanted.empty() && ContainsIgnoringCase(names[id], wanted))
            matches.push_back(id);
    }
    // Equality beats containment: 'Synth' picks that port although 'Synth 2' contains it too.
    if (!exact.empty())
        matches = exact;
    if (matches.size() == 1) {
        choice.deviceId = matches.front();
        return choice;
    }
    if (matches.empty())
        choice.error = "no MIDI " + what + " matches '" + std::string(wanted) + "'; the " + what +
                       "s are: " + ListPorts(names, AllIds(names.size()));
    else
        choice.error = "'" + std::string(wanted) + "' matches several MIDI " + what + "s: " + ListPorts(names, matches);
    return choice;
}
