// The program's settings: the keys, defaults and value forms of its profile, on top of the INI
// file. Each key and its default are written here once. Read once at start; each write is saved
// to the file at once (atomically, into the file as it is then) and its failure returned for the
// caller to show.
#pragma once

#include "settings/CIniFile.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class CSettings {
public:
    static constexpr const char* kSetup = "SETUP";
    static constexpr const char* kMidiIn = "MIDIIN";
    static constexpr const char* kMidiOut = "MIDIOUT";
    // The names of the ports MIDIIN and MIDIOUT chose, as the port list showed them; absent or
    // empty: the numbers alone choose, as in files written before the names were kept.
    static constexpr const char* kMidiInName = "MIDIINNAME";
    static constexpr const char* kMidiOutName = "MIDIOUTNAME";
    static constexpr const char* kBlockSize = "BLOCKSIZE";
    static constexpr const char* kBlockCount = "BLOCKANZ";
    static constexpr const char* kThru = "ACTIVATEMIDITHRU";
    static constexpr const char* kMessagePause = "MESSAGEPAUSE";  // ms after each message sent
    static constexpr const char* kQuietStop = "QUIETSTOP";        // the Receive dialog's check box
    static constexpr const char* kQuietSeconds = "QUIETSECONDS";  // and its seconds
    // Whether sends to an output port go at the MIDI cable's rate, kept per port: PORT<i> names
    // the port, PACED<i> is 1 or 0. A port without an entry is sent to as its backend does
    // unless told (a hardware port at the cable's rate), as before the choice was kept.
    static constexpr const char* kCableRate = "CABLERATE";
    static constexpr const char* kCableRatePortPrefix = "PORT";
    static constexpr const char* kCableRatePacedPrefix = "PACED";
    static constexpr const char* kCommands = "DUMPCOMMANDS";
    static constexpr const char* kNamePrefix = "NAME";
    static constexpr const char* kCommandPrefix = "COMMAND";

    static constexpr int kDefaultMidiIn = 0;
    static constexpr int kDefaultMidiOut = 0;
    static constexpr int kDefaultBlockSize = 8192;
    static constexpr int kDefaultBlockCount = 64;
    static constexpr int kDefaultThru = 0;
    static constexpr int kDefaultMessagePause = 0;
    static constexpr int kDefaultQuietStop = 0;
    static constexpr int kDefaultQuietSeconds = 2;
    static constexpr const char* kDefaultPortName = "";

    struct MidiSetup {
        int midiIn = kDefaultMidiIn;
        int midiOut = kDefaultMidiOut;
        int blockSize = kDefaultBlockSize;
        int blockCount = kDefaultBlockCount;
        int thru = kDefaultThru;
        int messagePause = kDefaultMessagePause;
        int quietStop = kDefaultQuietStop;
        int quietSeconds = kDefaultQuietSeconds;
        std::string midiInName = kDefaultPortName;
        std::string midiOutName = kDefaultPortName;
    };
    struct Command {
        std::string name;
        std::string command;
    };

    // Loads the profile at path (see CIniFile for a file that cannot be read).
    explicit CSettings(std::string path);

    // Why the file could not be read, empty when it could.
    std::string LoadError() const;
    const std::string& Path() const;

    // Reads the file again (see CIniFile::Refresh), for what was written since it was loaded.
    CIniFile::Result Reload();

    MidiSetup ReadSetup() const;
    // NAME0/COMMAND0, NAME1/COMMAND1, ... up to the first missing NAME key; a present but empty
    // name is a command with an empty name.
    std::vector<Command> ReadCommands() const;
    // The kept cable rates by port name: PORT0/PACED0, PORT1/PACED1, ... up to the first missing
    // PORT key; an entry without its PACED key counts as none, and of two for one name the
    // first counts.
    std::map<std::string, bool> ReadCableRates() const;

    // Each writes one key of SETUP and saves the file.
    CIniFile::Result WriteSetupValue(const char* key, int value);
    // Writes MIDIIN and MIDIINNAME (input) or MIDIOUT and MIDIOUTNAME together, in one save.
    CIniFile::Result WriteSetupPort(bool input, int deviceId, const std::string& name);
    // Keeps the cable rate for the port of that name, in place of the one kept for it before (or
    // after the last entry), and saves the file.
    CIniFile::Result WriteCableRate(const std::string& portName, bool paced);
    // Writes NAME<i>/COMMAND<i> for every command, removes those keys at and beyond the new count
    // (as the file holds them when it is saved), and saves the file once.
    CIniFile::Result WriteCommands(const std::vector<Command>& commands);

private:
    CIniFile file_;
};
