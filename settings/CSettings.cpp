// The program's settings on top of the INI profile (keys and defaults in CSettings.h).
#include "settings/CSettings.h"

#include <string>

namespace {

// The index is appended in decimal without padding, so "PORT" and 3 give "PORT3". Readers and
// writers both build their keys here, which keeps them in step.
std::string IndexedKey(const char* prefix, std::size_t index)
{
    return prefix + std::to_string(index);
}

}  // namespace

// CIniFile reads the file while it is constructed. If that fails, the profile is empty: the Read
// methods give defaults or empty lists, and the Write methods return the failure from Save().
CSettings::CSettings(std::string path) : file_(std::move(path)) {}

std::string CSettings::LoadError() const
{
    return file_.LoadResult().error;
}

const std::string& CSettings::Path() const
{
    return file_.Path();
}

CIniFile::Result CSettings::Reload()
{
    return file_.Refresh();
}

// Defaults stand in for missing keys only, and no range is checked here: without a BLOCKSIZE key
// blockSize is 8192, but "BLOCKSIZE=abc" gives 0. Callers must cope with any int.
CSettings::MidiSetup CSettings::ReadSetup() const
{
    MidiSetup setup;
    setup.midiIn = file_.GetProfileInt(kSetup, kMidiIn, kDefaultMidiIn);
    setup.midiOut = file_.GetProfileInt(kSetup, kMidiOut, kDefaultMidiOut);
    setup.blockSize = file_.GetProfileInt(kSetup, kBlockSize, kDefaultBlockSize);
    setup.blockCount = file_.GetProfileInt(kSetup, kBlockCount, kDefaultBlockCount);
    setup.thru = file_.GetProfileInt(kSetup, kThru, kDefaultThru);
    setup.messagePause = file_.GetProfileInt(kSetup, kMessagePause, kDefaultMessagePause);
    setup.quietStop = file_.GetProfileInt(kSetup, kQuietStop, kDefaultQuietStop);
    setup.quietSeconds = file_.GetProfileInt(kSetup, kQuietSeconds, kDefaultQuietSeconds);
    setup.midiInName = file_.GetProfileString(kSetup, kMidiInName, kDefaultPortName);
    setup.midiOutName = file_.GetProfileString(kSetup, kMidiOutName, kDefaultPortName);
    return setup;
}

std::vector<CSettings::Command> CSettings::ReadCommands() const
{
    std::vector<Command> commands;
    for (std::size_t i = 0;; ++i) {
        const std::string nameKey = IndexedKey(kNamePrefix, i);
        if (!file_.HasKey(kCommands, nameKey))
            break;
        // A name without its COMMAND key still makes an entry, with an empty command. With NAME0,
        // NAME1 and NAME3 present, the list has two entries.
        commands.push_back({file_.GetProfileString(kCommands, nameKey, ""),
                            file_.GetProfileString(kCommands, IndexedKey(kCommandPrefix, i), "")});
    }
    return commands;
}

std::map<std::string, bool> CSettings::ReadCableRates() const
{
    std::map<std::string, bool> rates;
    for (std::size_t i = 0;; ++i) {
        const std::string portKey = IndexedKey(kCableRatePortPrefix, i);
        if (!file_.HasKey(kCableRate, portKey))
            break;
        const std::string pacedKey = IndexedKey(kCableRatePacedPrefix, i);
        // An entry without PACED is skipped, but the scan goes on, since PORT keys alone mark the
        // end of the run. emplace leaves an earlier entry of the same name in place.
        if (file_.HasKey(kCableRate, pacedKey))
            rates.emplace(file_.GetProfileString(kCableRate, portKey, ""),
                          file_.GetProfileInt(kCableRate, pacedKey, 0) != 0);
    }
    return rates;
}

// The name is stored as given, while KeptCableRate looks up the CableRateKey() form, so callers
// must pass that form for the choice to be found again.
CIniFile::Result CSettings::WriteCableRate(const std::string& portName, bool paced)
{
    std::size_t i = 0;
    // Stops at the first entry with this name or at the first free index, and the same two writes
    // serve both cases. With PORT0=A and PORT1=B, writing B reuses 1 and writing C takes 2.
    for (;; ++i) {
        const std::string portKey = IndexedKey(kCableRatePortPrefix, i);
        if (!file_.HasKey(kCableRate, portKey) || file_.GetProfileString(kCableRate, portKey, "") == portName)
            break;
    }
    file_.WriteProfileString(kCableRate, IndexedKey(kCableRatePortPrefix, i), portName);
    file_.WriteProfileInt(kCableRate, IndexedKey(kCableRatePacedPrefix, i), paced ? 1 : 0);
    return file_.Save();
}

CIniFile::Result CSettings::WriteSetupValue(const char* key, int value)
{
    // The key comes from the caller, so it may be one the file cannot hold, such as one with '='.
    // Nothing is saved then. The other writers build their keys from constants.
    if (!file_.WriteProfileInt(kSetup, key, value))
        return {false, std::string("The key '") + key + "' cannot be stored in the settings file."};
    return file_.Save();
}

CIniFile::Result CSettings::WriteSetupPort(bool input, int deviceId, const std::string& name)
{
    // Number and name are both changed before the one Save(), so no saved file pairs a new number
    // with an old name.
    file_.WriteProfileInt(kSetup, input ? kMidiIn : kMidiOut, deviceId);
    file_.WriteProfileString(kSetup, input ? kMidiInName : kMidiOutName, name);
    return file_.Save();
}

// An empty list writes nothing and removes the run from NAME0 and COMMAND0 on.
CIniFile::Result CSettings::WriteCommands(const std::vector<Command>& commands)
{
    for (std::size_t i = 0; i < commands.size(); ++i) {
        file_.WriteProfileString(kCommands, IndexedKey(kNamePrefix, i), commands[i].name);
        file_.WriteProfileString(kCommands, IndexedKey(kCommandPrefix, i), commands[i].command);
    }
    // The keys that follow the list, up to the first index holding neither. Keys past such a gap
    // were never loaded (ReadCommands stops at the first missing name) and, with NAME<count>
    // gone, cannot be reached: a later, longer list overwrites them before it gets there.
    file_.RemoveNumberedKeys(kCommands, {kNamePrefix, kCommandPrefix}, commands.size());
    return file_.Save();
}
