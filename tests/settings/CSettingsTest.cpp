// The settings wrapper against real files: defaults, values read, the request command list and
// its rewriting.
#include "settings/CSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// Found by argument-dependent lookup, so in the namespace of CSettings::Command.
static bool operator==(const CSettings::Command& a, const CSettings::Command& b)
{
    // Both fields take part, so two lists of commands differ even where only the bytes of one
    // entry do. EXPECT_EQ on the vectors below compares their elements through this.
    return a.name == b.name && a.command == b.command;
}

// GoogleTest calls this when a comparison fails; without it the message would show the raw bytes
// of the struct instead of its two strings.
static void PrintTo(const CSettings::Command& command, std::ostream* out)
{
    *out << "{\"" << command.name << "\", \"" << command.command << "\"}";
}

namespace {

// GoogleTest builds a new fixture object for each test, so each one works in a fresh folder and
// cannot see a file another test wrote.
class CSettingsTest : public ::testing::Test {
protected:
    CSettingsTest()
    {
        // mkdtemp overwrites the six X in place, so the pattern has to be a writable string that
        // ends in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "varnholt-settings-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // This is just a path so far. The file comes into being when a test writes it or a save
        // creates it, which the tests of a missing file depend on.
        path_ = (folder_ / "varnholt.INI").string();
    }
    ~CSettingsTest() override
    {
        // With an error_code remove_all reports a failure instead of throwing it; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Opening truncates, so a second call replaces the whole file. The stream is a temporary,
    // closed at the end of the statement, so the text is on disk before the next line of a test
    // runs.
    void WriteFile(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
    std::string ReadFile() const
    {
        // Binary mode keeps line ends as they are, so tests can compare exact text. A missing file
        // gives an empty string.
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path folder_;
    std::string path_;
};

using Commands = std::vector<CSettings::Command>;

TEST_F(CSettingsTest, WithoutAFileEverythingHasItsDefault)
{
    const CSettings settings(path_);
    EXPECT_EQ(settings.LoadError(), "");
    EXPECT_EQ(settings.Path(), path_);
    const CSettings::MidiSetup setup = settings.ReadSetup();
    EXPECT_EQ(setup.midiIn, 0);
    EXPECT_EQ(setup.midiOut, 0);
    EXPECT_EQ(setup.blockSize, 8192);
    EXPECT_EQ(setup.blockCount, 64);
    EXPECT_EQ(setup.thru, 0);
    // Added keys whose defaults keep the program as it was: no pause, a receive runs until Stop.
    EXPECT_EQ(setup.messagePause, 0);
    EXPECT_EQ(setup.quietStop, 0);
    EXPECT_EQ(setup.quietSeconds, 2);
    EXPECT_TRUE(settings.ReadCommands().empty());
    EXPECT_FALSE(std::filesystem::exists(path_)) << "reading must not create the file";
}

TEST_F(CSettingsTest, ReadsTheSetupValues)
{
    // The section is written Setup and one key in lower case, so this also shows that names are
    // found whatever their case.
    WriteFile(
        "[Setup]\nMIDIIN=2\nmidiout=-1\nBLOCKSIZE=1024\nBLOCKANZ=16\nACTIVATEMIDITHRU=1\n"
        "MESSAGEPAUSE=150\nQUIETSTOP=1\nQUIETSECONDS=5\n");
    const CSettings::MidiSetup setup = CSettings(path_).ReadSetup();
    EXPECT_EQ(setup.messagePause, 150);
    EXPECT_EQ(setup.quietStop, 1);
    EXPECT_EQ(setup.quietSeconds, 5);
    EXPECT_EQ(setup.midiIn, 2);
    EXPECT_EQ(setup.midiOut, -1);
    EXPECT_EQ(setup.blockSize, 1024);
    EXPECT_EQ(setup.blockCount, 16);
    EXPECT_EQ(setup.thru, 1);
}

TEST_F(CSettingsTest, PortNamesAreReadAndWrittenWithTheirNumbers)
{
    // A file from before the names were kept has none.
    WriteFile("[SETUP]\nMIDIIN=2\nMIDIOUT=3\nBLOCKSIZE=1024\n");
    CSettings settings(path_);
    EXPECT_EQ(settings.ReadSetup().midiInName, "");
    EXPECT_EQ(settings.ReadSetup().midiOutName, "");

    // The first argument picks the direction: true writes MIDIIN and MIDIINNAME, false the two
    // keys of the output.
    ASSERT_TRUE(settings.WriteSetupPort(true, 1, "Virtual Raw MIDI 0-0:VirMIDI 0-0 (24:0)").ok);
    ASSERT_TRUE(settings.WriteSetupPort(false, 0, "system:midi_playback_1").ok);
    // Keys already present change in their place, 2 to 1 and 3 to 0, while the new name keys go to
    // the end of the section. Colons and brackets in a name are stored unchanged.
    EXPECT_EQ(ReadFile(),
              "[SETUP]\nMIDIIN=1\nMIDIOUT=0\nBLOCKSIZE=1024\n"
              "MIDIINNAME=Virtual Raw MIDI 0-0:VirMIDI 0-0 (24:0)\nMIDIOUTNAME=system:midi_playback_1\n");
    // A second object reads the file anew, so the values cannot come from what the first one holds
    // in memory.
    const CSettings::MidiSetup setup = CSettings(path_).ReadSetup();
    EXPECT_EQ(setup.midiIn, 1);
    EXPECT_EQ(setup.midiInName, "Virtual Raw MIDI 0-0:VirMIDI 0-0 (24:0)");
    EXPECT_EQ(setup.midiOut, 0);
    EXPECT_EQ(setup.midiOutName, "system:midi_playback_1");
}

// The cable rate kept per output port: a file without the section (every file written before it)
// has none; a write replaces the port's own entry, and another copy of the program reads them back.
TEST_F(CSettingsTest, CableRatesAreKeptPerPortNameAndAFileWithoutThemHasNone)
{
    WriteFile("[SETUP]\nMIDIOUT=1\nMIDIOUTNAME=USB MIDI Gadget:USB MIDI Gadget MIDI 1\n");
    CSettings settings(path_);
    EXPECT_TRUE(settings.ReadCableRates().empty());
    // The first name takes index 0 and the second index 1. The third write finds its name at index
    // 0 again and turns PACED0 from 0 to 1 rather than adding a PORT2.
    ASSERT_TRUE(settings.WriteCableRate("USB MIDI Gadget:USB MIDI Gadget MIDI 1", false).ok);
    ASSERT_TRUE(settings.WriteCableRate("Midi Through:Midi Through Port-0", true).ok);
    ASSERT_TRUE(settings.WriteCableRate("USB MIDI Gadget:USB MIDI Gadget MIDI 1", true).ok);
    const std::map<std::string, bool> expected{{"USB MIDI Gadget:USB MIDI Gadget MIDI 1", true},
                                               {"Midi Through:Midi Through Port-0", true}};
    EXPECT_EQ(settings.ReadCableRates(), expected);
    EXPECT_EQ(CSettings(path_).ReadCableRates(), expected);
    EXPECT_EQ(ReadFile(),
              "[SETUP]\nMIDIOUT=1\nMIDIOUTNAME=USB MIDI Gadget:USB MIDI Gadget MIDI 1\n\n"
              "[CABLERATE]\nPORT0=USB MIDI Gadget:USB MIDI Gadget MIDI 1\nPACED0=1\n"
              "PORT1=Midi Through:Midi Through Port-0\nPACED1=1\n");
}

// Hand-edited lists: an entry without its PACED key is none, of two for one name the first counts
// (and is the one a write changes), and the list ends at the first missing PORT key.
TEST_F(CSettingsTest, CableRatesReadAsFarAsTheListGoes)
{
    // A at 0 has no PACED0 and is left out, B at 1 gives false and its second entry at 2 is passed
    // over. With no PORT3 the reading stops, so C at 4 is not reached.
    WriteFile("[CABLERATE]\nPORT0=A\nPORT1=B\nPACED1=0\nPORT2=B\nPACED2=1\nPORT4=C\nPACED4=1\n");
    CSettings settings(path_);
    EXPECT_EQ(settings.ReadCableRates(), (std::map<std::string, bool>{{"B", false}}));
    // A already owns PORT0 although reading skipped it, so this write adds the missing PACED0
    // instead of a new pair.
    ASSERT_TRUE(settings.WriteCableRate("A", true).ok);
    ASSERT_TRUE(settings.WriteCableRate("B", true).ok);
    EXPECT_EQ(CSettings(path_).ReadCableRates(), (std::map<std::string, bool>{{"A", true}, {"B", true}}));
    // PACED0 is a new key and so lands at the end of the section, behind the entries past the gap.
    // PACED1 changes in place; the second B and C stay untouched.
    EXPECT_EQ(ReadFile(), "[CABLERATE]\nPORT0=A\nPORT1=B\nPACED1=1\nPORT2=B\nPACED2=1\nPORT4=C\nPACED4=1\nPACED0=1\n");
}

TEST_F(CSettingsTest, CommandsEndAtTheFirstMissingNameAndMayHaveEmptyNamesOrCommands)
{
    // NAME1 is present but empty and counts as an entry; the absent NAME3 ends the list before
    // NAME4. The blanks that end the commands here are gone from the values read.
    WriteFile(
        "[DUMPCOMMANDS]\n"
        "NAME0=Dump all\nCOMMAND0=F0 41 10 F7 \n"
        "NAME1=\nCOMMAND1=F0 7E F7 \n"
        "NAME2=No command\n"
        "NAME4=After the gap\nCOMMAND4=F0 F7 \n");
    EXPECT_EQ(CSettings(path_).ReadCommands(),
              (Commands{{"Dump all", "F0 41 10 F7"}, {"", "F0 7E F7"}, {"No command", ""}}));
}

TEST_F(CSettingsTest, WriteSetupValueSavesAtOnceAndKeepsTheRest)
{
    WriteFile("; my synthesizers\n[SETUP]\nMIDIIN=1\n");
    CSettings settings(path_);
    // No separate save is called: the file itself must have changed when this returns.
    const CIniFile::Result result = settings.WriteSetupValue(CSettings::kBlockSize, 4096);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(ReadFile(), "; my synthesizers\n[SETUP]\nMIDIIN=1\nBLOCKSIZE=4096\n");
    EXPECT_EQ(CSettings(path_).ReadSetup().blockSize, 4096);
}

TEST_F(CSettingsTest, ASaveKeepsCommandsAndCommentsAddedWhileTheProgramRuns)
{
    WriteFile("[SETUP]\nMIDIIN=1\n[DUMPCOMMANDS]\nNAME0=a\nCOMMAND0=F0 01 F7\n");
    CSettings settings(path_);
    std::ofstream(path_, std::ios::app) << "; by hand\nNAME1=b\nCOMMAND1=F0 02 F7\n";

    // The object loaded the file before NAME1 was appended. Writing out its own copy would drop
    // that entry, so the save has to merge its one change into what the file holds now.
    ASSERT_TRUE(settings.WriteSetupValue(CSettings::kMidiOut, 3).ok);
    EXPECT_EQ(ReadFile(),
              "[SETUP]\nMIDIIN=1\nMIDIOUT=3\n[DUMPCOMMANDS]\nNAME0=a\nCOMMAND0=F0 01 F7\n; by hand\n"
              "NAME1=b\nCOMMAND1=F0 02 F7\n");
    EXPECT_EQ(CSettings(path_).ReadCommands(), (Commands{{"a", "F0 01 F7"}, {"b", "F0 02 F7"}}));
}

TEST_F(CSettingsTest, TheEditedListReplacesTheListTheFileHoldsWhenSaved)
{
    WriteFile("[DUMPCOMMANDS]\nNAME0=a\nCOMMAND0=F0 01 F7\n");
    CSettings settings(path_);
    // Another copy of the program saved a longer list meanwhile.
    WriteFile(
        "[SETUP]\nMIDIIN=2\n[DUMPCOMMANDS]\nNAME0=a\nCOMMAND0=F0 01 F7\nNAME1=b\nCOMMAND1=F0 02 F7\n"
        "NAME2=c\nCOMMAND2=F0 03 F7\n");
    // Unlike a single value, the list is not merged. Entry 2 has to go as well, although this
    // object never loaded it, or c would follow x and y.
    ASSERT_TRUE(settings.WriteCommands({{"x", "F0 7D F7"}, {"y", ""}}).ok);
    const CSettings reread(path_);
    EXPECT_EQ(reread.ReadCommands(), (Commands{{"x", "F0 7D F7"}, {"y", ""}}));
    // The setup value saved by the other copy survives, since replacing the list touches its own
    // section alone.
    EXPECT_EQ(reread.ReadSetup().midiIn, 2);
    EXPECT_EQ(ReadFile().find("NAME2"), std::string::npos);
}

TEST_F(CSettingsTest, WrittenCommandsComeBackAndDeletedOnesDoNot)
{
    CSettings settings(path_);
    ASSERT_TRUE(settings.WriteCommands({{"a", "F0 01 F7"}, {"b", "F0 02 F7"}, {"c", "F0 03 F7"}}).ok);
    // Going from three entries to two must delete index 2, or the old c would come back as a
    // third. The empty name at index 1 does not end the list.
    ASSERT_TRUE(settings.WriteCommands({{"a", "F0 01 F7"}, {"", "F0 04 F7"}}).ok);
    EXPECT_EQ(CSettings(path_).ReadCommands(), (Commands{{"a", "F0 01 F7"}, {"", "F0 04 F7"}}));
    EXPECT_EQ(ReadFile().find("NAME2"), std::string::npos);
    EXPECT_EQ(ReadFile().find("COMMAND2"), std::string::npos);

    ASSERT_TRUE(settings.WriteCommands({}).ok);
    EXPECT_TRUE(CSettings(path_).ReadCommands().empty());
    // The bare prefix matches a name key of whatever index, so none is left.
    EXPECT_EQ(ReadFile().find("NAME"), std::string::npos);
}

TEST_F(CSettingsTest, ACommandWithoutANameStillIsRemoved)
{
    // A hand-edited file: COMMAND2 without NAME2, then NAME3; none of them were loaded.
    WriteFile("[DUMPCOMMANDS]\nNAME0=a\nCOMMAND0=F0 F7 \nNAME1=b\nCOMMAND1=F0 F7 \nCOMMAND2=F0 02 F7 \nNAME3=d\n");
    CSettings settings(path_);
    ASSERT_EQ(settings.ReadCommands().size(), 2u);
    // Two entries were loaded, yet the keys beyond the gap must vanish too. Otherwise a later,
    // longer list would close the gap and take up the stale COMMAND2 or NAME3.
    ASSERT_TRUE(settings.WriteCommands({{"a", "F0 F7"}}).ok);
    const std::string text = ReadFile();
    for (const char* key : {"NAME1", "COMMAND1", "COMMAND2", "NAME3"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    // Three new commands must not bring back a command of the old file either.
    ASSERT_TRUE(settings.WriteCommands({{"a", ""}, {"b", ""}, {"c", ""}}).ok);
    EXPECT_EQ(CSettings(path_).ReadCommands().size(), 3u);
}

TEST_F(CSettingsTest, ALineBreakInANameOrCommandCannotAddAKey)
{
    CSettings settings(path_);
    // Written as they are, these strings would start new lines: a NAME1 entry, then a second
    // [SETUP] section with MIDIIN=5.
    ASSERT_TRUE(settings.WriteCommands({{"x\nNAME1=injected", "F0 F7\r\n[SETUP]\r\nMIDIIN=5"}}).ok);
    const CSettings reread(path_);
    const Commands commands = reread.ReadCommands();
    ASSERT_EQ(commands.size(), 1u);
    // The line break has become a single space, so the rest stays part of the value of NAME0.
    EXPECT_EQ(commands[0].name, "x NAME1=injected");
    EXPECT_EQ(reread.ReadSetup().midiIn, 0);
}

TEST_F(CSettingsTest, AFileThatCannotBeReadIsReportedAndNotOverwritten)
{
    std::filesystem::create_directory(path_);  // a folder where the file should be
    CSettings settings(path_);
    EXPECT_NE(settings.LoadError(), "");
    // After a failed load the reads still work and give the defaults.
    EXPECT_EQ(settings.ReadSetup().blockSize, CSettings::kDefaultBlockSize);
    const CIniFile::Result result = settings.WriteSetupValue(CSettings::kMidiIn, 1);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error, "");
    EXPECT_FALSE(settings.WriteCommands({{"a", "F0 F7"}}).ok);
}

TEST_F(CSettingsTest, AKeyThatCannotBeStoredIsRefused)
{
    CSettings settings(path_);
    // The equals sign ends a key in the file, so this one would be read back as key A with a value
    // starting with B.
    const CIniFile::Result result = settings.WriteSetupValue("A=B", 1);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error, "");
    // The refusal comes before a save, so not even an empty file is made.
    EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
