/*
 * Turns a sequencer port into the path of a proc entry and a subdevice number, and reads single
 * figures from that entry. Behind builds the object without touching the file. Each getter goes
 * through Read, which loads the text afresh, and Parse, which picks one line of one section.
 * Nothing is cached, so two getters may show different moments.
 */
#include "engine/mididriver/alsa/CRawMidiStatus.h"

#include <alsa/asoundlib.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace {

// The ports snd-seq-midi gives one raw MIDI device: SNDRV_RAWMIDI_DEVICES (8) devices share a
// client's 256 port numbers.
constexpr int kPortsPerDevice = 32;

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}  // namespace

std::optional<CRawMidiStatus> CRawMidiStatus::Behind(const CAlsaPortList::Port& port, const std::string& procRoot)
{
    if (port.card < 0 || !(port.type & SND_SEQ_PORT_TYPE_HARDWARE) || port.port < 0)
        return std::nullopt;
    const int device = port.port / kPortsPerDevice;
    // Port 34 of card 3 gives device 1 and subdevice 2: with the default root,
    // /proc/asound/card3/midi1.
    return CRawMidiStatus(procRoot + "/card" + std::to_string(port.card) + "/midi" + std::to_string(device),
                          port.port % kPortsPerDevice);
}

std::optional<std::uint64_t> CRawMidiStatus::InputOverruns() const
{
    return Read("Input", "Overruns");
}

std::optional<std::uint64_t> CRawMidiStatus::OutputRoom() const
{
    return Read("Output", "Avail");
}

std::optional<std::uint64_t> CRawMidiStatus::OutputBufferSize() const
{
    return Read("Output", "Buffer size");
}

std::optional<std::uint64_t> CRawMidiStatus::Read(const std::string& direction, const std::string& field) const
{
    std::ifstream in(path_);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), direction, subdevice_, field);
}

std::optional<std::uint64_t> CRawMidiStatus::Parse(const std::string& text, const std::string& direction, int subdevice,
                                                   const std::string& field)
{
    const std::string section = direction + " " + std::to_string(subdevice);
    std::istringstream lines(text);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        // A line without indentation is a heading and begins or ends the section. It is compared
        // whole, so "Input 1" does not match "Input 10".
        if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
            inSection = Trimmed(line) == section;
            continue;
        }
        if (!inSection)
            continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos || Trimmed(line.substr(0, colon)) != field)
            continue;
        const std::string value = Trimmed(line.substr(colon + 1));
        std::uint64_t count = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
        // The whole value must be a decimal number: "12 bytes", a negative number or one beyond 64
        // bits gives nothing, not a partial figure.
        if (error != std::errc() || end != value.data() + value.size() || value.empty())
            return std::nullopt;
        return count;
    }
    return std::nullopt;
}
