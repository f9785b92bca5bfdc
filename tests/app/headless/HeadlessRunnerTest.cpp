// The modes without a window, from the parsed command line to the exit status, on the virtual
// instrument: what they print, what reaches the instrument and the files, and how they fail.
#include "app/CommandLine.h"
#include "app/headless/CHeadlessRunner.h"
#include "engine/mididriver/CMidiDriverList.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "summary/CSysExFileCheck.h"
#include "tests/app/headless/HeadlessRunnerFixture.h"
#include "tests/support/CTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string kBankRequest = "F0 7D 10 11 F7";

TEST_F(HeadlessRunnerTest, ListPrintsEveryInputThenEveryOutputWithItsNumber)
{
    UseInstruments(2);
    const Result result = Run({"--list"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "in 0 Varnholt Virtual Instrument\nin 1 Varnholt Virtual Instrument\n"
              "out 0 Varnholt Virtual Instrument\nout 1 Varnholt Virtual Instrument\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(HeadlessRunnerTest, ReceiveWithTheBankRequestRecordsTheBank)
{
    const Result result = Run(
        {"--receive", Path("bank.syx"), "--in", "Virtual", "--out", "virtual instrument", "--request", kBankRequest});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The summary of what was received.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "2104 bytes, 8 System Exclusive messages.");
    EXPECT_NE(result.out.find("Checksums: 8 right, 0 wrong.\n"), std::string::npos) << result.out;
    EXPECT_EQ(Read("bank.syx").size(), 2104u);
    EXPECT_EQ(Read("bank.syx"), CVirtualInstrument::DemoBank());
}

// A receive through a symbolic link replaces the file it points to and leaves the link; one
// that gets nothing leaves the old backup byte for byte, through a link or not.
TEST_F(HeadlessRunnerTest, AReceiveReplacesTheFileALinkPointsToAndOnlyWithCompleteMessages)
{
    std::filesystem::create_directory(folder_.Folder() / "banks");
    const std::vector<std::uint8_t> backup = OtherBank();
    Write("banks/keep.syx", backup);
    std::error_code linkError;
    std::filesystem::create_symlink("banks/keep.syx", Path("link.syx"), linkError);
    if (linkError == std::errc::function_not_supported)
        GTEST_SKIP() << "no symbolic links on this system (Windows: the file is replaced as named)";
    ASSERT_FALSE(linkError) << linkError.message();

    for (const std::string& name : {std::string("link.syx"), std::string("banks/keep.syx")}) {
        SCOPED_TRACE(name);
        const Result unanswered = Run({"--receive", Path(name), "--request", "F0 7D 10 99 F7", "--timeout", "0.3"});
        EXPECT_EQ(unanswered.status, 1);
        EXPECT_EQ(Read("banks/keep.syx"), backup);
        EXPECT_TRUE(std::filesystem::is_symlink(Path("link.syx")));
    }

    const Result result = Run({"--receive", Path("link.syx"), "--request", kBankRequest});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Read("banks/keep.syx"), CVirtualInstrument::DemoBank());
    ASSERT_TRUE(std::filesystem::is_symlink(Path("link.syx")));
    EXPECT_EQ(std::filesystem::read_symlink(Path("link.syx")), "banks/keep.syx");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Folder() / "banks"),
                            std::filesystem::directory_iterator{}),
              1)
        << "a temporary was left beside the file";
}

// The kernel's MIDI input dropped bytes of the answer: the whole-looking bank is no success.
TEST_F(HeadlessRunnerTest, AReceiveThatLostBytesInTheSystemSaysSoAndFails)
{
    Instrument().LoseInSystem(0);  // the input's system loss is known, as behind a USB port
    Instrument().SetListener([this](const std::uint8_t*, std::size_t) { Instrument().LoseInSystem(700); });
    const Result result = Run({"--receive", Path("bank.syx"), "--request", kBankRequest, "--quiet-stop", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "varnholt: The instrument sent faster than the kernel's MIDI input could take: 700 bytes from "
              "'Varnholt Virtual Instrument' were lost, and the file lacks them. Receive the dump again; if bytes are "
              "lost again, give the kernel's MIDI input a larger buffer (option input_buffer_size of the module "
              "snd_seq_midi, for example 65536).\n");
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "2104 bytes, 8 System Exclusive messages.");
    EXPECT_NE(result.out.find("700 bytes were lost in the kernel's MIDI input during the receive: the file lacks "
                              "them.\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("No problems found."), std::string::npos) << result.out;
    EXPECT_EQ(Read("bank.syx"), CVirtualInstrument::DemoBank());
}

TEST_F(HeadlessRunnerTest, ASendFollowedByAReceiveGivesBackWhatWasSent)
{
    const std::vector<std::uint8_t> bank = OtherBank();
    const Result sent = Run({"--send", Write("new bank.syx", bank), "--out", "0"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.err, "");
    EXPECT_EQ(Instrument().CapturedStream(), bank);
    EXPECT_FALSE(Instrument().IsOutputOpen());

    // The saved ports (none saved: the first of each) and a stored command by its name.
    WriteSettings("[DUMPCOMMANDS]\nNAME0=Whole bank\nCOMMAND0=" + kBankRequest + "\n");
    const Result received = Run({"--receive", Path("back.syx"), "--request", "Whole bank", "--quiet-stop", "1"});
    EXPECT_EQ(received.status, 0) << received.err;
    EXPECT_EQ(Read("back.syx"), bank);
    EXPECT_FALSE(Instrument().IsInputOpen());
}

// The temporary files of the sends made while it lives, in a folder of the test's own: none
// may be left when a send ends, whatever ended it.
class CSendTemporaries {
public:
    explicit CSendTemporaries(const std::string& folder) : folder_(folder)
    {
        std::filesystem::create_directory(folder_);
        if (const char* before = std::getenv(kVariable))
            before_ = before;
        Set(folder_.c_str());
    }
    ~CSendTemporaries() { Set(before_ ? before_->c_str() : nullptr); }
    CSendTemporaries(const CSendTemporaries&) = delete;
    CSendTemporaries& operator=(const CSendTemporaries&) = delete;
    std::ptrdiff_t Left() const { return std::distance(std::filesystem::directory_iterator(folder_), {}); }

private:
    // The variable the system's temporary folder is taken from first.
#ifdef _WIN32
    static constexpr const char* kVariable = "TMP";
    static void Set(const char* value)
    {
        _putenv_s(kVariable, value ? value : "");
    }
#else
    static constexpr const char* kVariable = "TMPDIR";
    static void Set(const char* value)
    {
        if (value)
            ::setenv(kVariable, value, 1);
        else
            ::unsetenv(kVariable);
    }
#endif

    std::string folder_;
    std::optional<std::string> before_;
};

// --send --messages sends those messages alone, in the file's order; a number the file does not
// hold sends nothing and says which.
TEST_F(HeadlessRunnerTest, ASendOfSomeMessagesSendsThoseAloneOrNothing)
{
    const CSendTemporaries temporaries(Path("tmp"));
    const std::vector<std::uint8_t> bank = OtherBank();
    const std::string path = Write("bank.syx", bank);
    const auto message = [&](std::size_t number) {
        const auto at = bank.begin() + static_cast<std::ptrdiff_t>((number - 1) * CVirtualInstrument::kMessageLength);
        return std::vector<std::uint8_t>(at, at + static_cast<std::ptrdiff_t>(CVirtualInstrument::kMessageLength));
    };
    std::vector<std::uint8_t> expected;
    for (const std::size_t number : {2, 4, 5, 8}) {
        const std::vector<std::uint8_t> bytes = message(number);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }

    const Result sent = Run({"--send", path, "--messages", "8,4-5,2,5"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.err, "");
    EXPECT_EQ(Instrument().CapturedStream(), expected);
    EXPECT_EQ(temporaries.Left(), 0);

    Instrument().ClearCapture();
    const Result beyond = Run({"--send", path, "--messages", "2,7-9"});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(beyond.err,
              "varnholt: --messages: message 9 is not in \"" + path + "\", which holds 8 messages; nothing was sent\n");
    EXPECT_EQ(Instrument().CapturedBytes(), 0u);
    EXPECT_EQ(temporaries.Left(), 0);

    const Result gone = Run({"--send", Path("gone.syx"), "--messages", "1"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("gone.syx"), std::string::npos) << gone.err;
    EXPECT_EQ(Instrument().CapturedBytes(), 0u);
    EXPECT_EQ(temporaries.Left(), 0);
}

// A MIDI file's big-endian length of four bytes.
void PutLength(std::vector<std::uint8_t>& out, std::size_t length)
{
    for (const int shift : {24, 16, 8, 0})
        out.push_back(static_cast<std::uint8_t>((length >> shift) & 0xFF));
}

// A format 1 file of two tracks: on the first, a message in an F0 packet and an F7 continuation
// (ticks 0 and 10) and one at tick 30; on the second, one at tick 20 and an escape packet (a
// real-time byte, which is no SysEx).
std::vector<std::uint8_t> TwoTrackSong()
{
    const std::vector<std::vector<std::uint8_t>> tracks = {
        {0x00, 0xF0, 0x03, 0x7D, 0x01, 0x02, 0x0A, 0xF7, 0x02, 0x03, 0xF7,
         0x14, 0xF0, 0x03, 0x7D, 0x03, 0xF7, 0x00, 0xFF, 0x2F, 0x00},
        {0x14, 0xF0, 0x04, 0x7D, 0x10, 0x11, 0xF7, 0x00, 0xF7, 0x01, 0xF8, 0x00, 0xFF, 0x2F, 0x00},
    };
    std::vector<std::uint8_t> song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
    for (const std::vector<std::uint8_t>& track : tracks) {
        song.insert(song.end(), {'M', 'T', 'r', 'k'});
        PutLength(song, track.size());
        song.insert(song.end(), track.begin(), track.end());
    }
    return song;
}

// A MIDI file sends its SysEx events in time order, packets joined, and nothing else; a
// malformed one sends nothing and says where it is malformed.
TEST_F(HeadlessRunnerTest, ASendOfAMidiFileSendsItsSysExInTimeOrderOrNothing)
{
    const CSendTemporaries temporaries(Path("tmp"));
    const std::vector<std::uint8_t> song = TwoTrackSong();
    const Result sent = Run({"--send", Write("song.mid", song)});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.err, "");
    EXPECT_EQ(Instrument().CapturedStream(), (std::vector<std::uint8_t>{0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7, 0xF0, 0x7D,
                                                                        0x10, 0x11, 0xF7, 0xF0, 0x7D, 0x03, 0xF7}));
    EXPECT_EQ(temporaries.Left(), 0);

    Instrument().ClearCapture();
    const Result some = Run({"--send", Path("song.mid"), "--messages", "3"});
    EXPECT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(Instrument().CapturedStream(), (std::vector<std::uint8_t>{0xF0, 0x7D, 0x03, 0xF7}));

    // The second track's length runs past the end: the first track's messages are not sent either.
    Instrument().ClearCapture();
    const std::vector<std::uint8_t> cut(song.begin(), song.end() - 3);
    const std::string bad = Write("cut.mid", cut);
    const Result malformed = Run({"--send", bad});
    EXPECT_EQ(malformed.status, 1);
    EXPECT_EQ(
        malformed.err.rfind("varnholt: \"" + bad + "\" is not a Standard MIDI File that can be read: track 2, ", 0), 0u)
        << malformed.err;
    EXPECT_NE(malformed.err.find("runs past the end of the file"), std::string::npos) << malformed.err;
    EXPECT_EQ(Instrument().CapturedBytes(), 0u);
    EXPECT_EQ(temporaries.Left(), 0);
}

// The virtual instrument cannot be paced at the cable's rate: asked to, the send does not begin;
// off is how it always sends.
TEST_F(HeadlessRunnerTest, TheCableRateIsRefusedWhereThePortCannotBePaced)
{
    const std::vector<std::uint8_t> bank = CVirtualInstrument::DemoBank();
    const std::string path = Write("bank.syx", bank);
    const Result on = Run({"--send", path, "--cable-rate", "on"});
    EXPECT_EQ(on.status, 1);
    EXPECT_EQ(on.err,
              "varnholt: --cable-rate on: the output 'Varnholt Virtual Instrument' cannot be paced at the "
              "MIDI cable's rate (ALSA sequencer ports can)\n");
    EXPECT_TRUE(Instrument().CapturedStream().empty());

    const Result off = Run({"--send", path, "--cable-rate", "off"});
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(Instrument().CapturedStream(), bank);
}

// As the window sends: at the cable rate kept for the port in MIDI Setup, unless --cable-rate
// says otherwise; without a kept one the port is left as its backend sends.
TEST_F(HeadlessRunnerTest, ASendTakesTheCableRateKeptForThePortUnlessTheOptionSays)
{
    const std::string path = Write("bank.syx", CVirtualInstrument::DemoBank());
    const struct {
        const char* settings;
        std::vector<std::string> option;
        std::optional<bool> told;
    } cases[] = {
        {"", {}, std::nullopt},
        {"[CABLERATE]\nPORT0=Varnholt Virtual Instrument\nPACED0=1\n", {}, true},
        {"[CABLERATE]\nPORT0=Varnholt Virtual Instrument\nPACED0=1\n", {"--cable-rate", "off"}, false},
        {"[CABLERATE]\nPORT0=Another Port\nPACED0=1\n", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        UseInstruments(1);
        Instrument().OfferCableRate(true);
        WriteSettings(c.settings);
        std::vector<std::string> arguments{"--send", path};
        arguments.insert(arguments.end(), c.option.begin(), c.option.end());
        const Result sent = Run(arguments);
        EXPECT_EQ(sent.status, 0) << sent.err;
        EXPECT_EQ(Instrument().LastCableRate(), c.told);
        EXPECT_EQ(Instrument().CapturedStream(), CVirtualInstrument::DemoBank());
    }
}

TEST_F(HeadlessRunnerTest, TheSavedPortIsFoundByItsNameBeforeItsNumber)
{
    UseInstruments(2);
    const std::vector<std::uint8_t> one = {0xF0, 0x7D, 0x01, 0xF7};
    WriteSettings("[SETUP]\nMIDIOUT=5\nMIDIOUTNAME=Varnholt Virtual Instrument\n");
    ASSERT_EQ(Run({"--send", Write("one.syx", one)}).status, 0);
    EXPECT_EQ(instruments_[0]->CapturedStream(), one);
    EXPECT_TRUE(instruments_[1]->CapturedStream().empty());
}

TEST_F(HeadlessRunnerTest, APauseMakesTheSenderEndAChunkAtEachMessage)
{
    // Two short messages: without a pause they go as one chunk; with one, a chunk ends at each F7.
    const std::vector<std::uint8_t> two = {0xF0, 0x7D, 0x01, 0x02, 0xF7, 0xF0, 0x7D, 0x03, 0xF7};
    const std::string file = Write("two.syx", two);
    ASSERT_EQ(Run({"--send", file, "--out", "0"}).status, 0);
    EXPECT_EQ(Instrument().CapturedBlocks().size(), 1u);
    Instrument().ClearCapture();
    const Result paused = Run({"--send", file, "--out", "0", "--pause", "20"});
    EXPECT_EQ(paused.status, 0) << paused.err;
    const std::vector<std::vector<std::uint8_t>> byMessage{{0xF0, 0x7D, 0x01, 0x02, 0xF7}, {0xF0, 0x7D, 0x03, 0xF7}};
    EXPECT_EQ(Instrument().CapturedBlocks(), byMessage);

    // The saved pause applies without --pause, and --pause 0 overrides it.
    WriteSettings("[SETUP]\nMESSAGEPAUSE=20\n");
    Instrument().ClearCapture();
    ASSERT_EQ(Run({"--send", file}).status, 0);
    EXPECT_EQ(Instrument().CapturedBlocks(), byMessage);
    Instrument().ClearCapture();
    ASSERT_EQ(Run({"--send", file, "--pause", "0"}).status, 0);
    EXPECT_EQ(Instrument().CapturedBlocks().size(), 1u);
}

// A pause in a hand-edited settings file beyond the longest is not taken as it is (it would
// overflow the wait, which then returns at once): the longest is used, and the user is told.
TEST_F(HeadlessRunnerTest, ASavedPauseBeyondTheLongestIsCutToItAndSaysSo)
{
    WriteSettings("[SETUP]\nMESSAGEPAUSE=999999999\n");
    const std::string file = Write("one.syx", {0xF0, 0x7D, 0x01, 0xF7});
    const Result result = Run({"--send", file, "--out", "0"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "varnholt: The settings' pause after each message, 999999999 ms, is too long. The pause "
              "after each message can be at most 60000 ms. That is used.\n");
    EXPECT_EQ(Instrument().CapturedStream(), (std::vector<std::uint8_t>{0xF0, 0x7D, 0x01, 0xF7}));
}

// With a pause, a message is taken long before the next count comes: the line shows each one
// while the sender waits, not only when the next message has gone.
TEST_F(HeadlessRunnerTest, TheProgressLineShowsEveryMessageTakenDuringThePause)
{
    const std::string file = Write("bank.syx", CVirtualInstrument::DemoBank());
    const Result sent = Run({"--send", file, "--out", "0", "--pause", "300"}, true);
    ASSERT_EQ(sent.status, 0) << sent.err;
    for (std::size_t taken = 263; taken < 2104; taken += 263)
        EXPECT_NE(sent.err.find("\rSent " + std::to_string(taken) + " of 2104 bytes"), std::string::npos)
            << taken << " bytes never shown: " << sent.err;
}

TEST_F(HeadlessRunnerTest, AReceiveWithoutACompleteMessageFails)
{
    // A request the instrument does not answer; no request and nobody playing: the empty file goes.
    const Result unanswered = Run({"--receive", Path("none.syx"), "--request", "f07d107ff7", "--timeout", "0.3"});
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_EQ(unanswered.err, "varnholt: No answer to the request 'f07d107ff7' after 0.3 s.\n");
    EXPECT_FALSE(std::filesystem::exists(Path("none.syx")));
    const Result silent = Run({"--receive", Path("silent.syx"), "--timeout", "0.3"});
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.err, "varnholt: Nothing was received after 0.3 s.\n");
}

TEST_F(HeadlessRunnerTest, AMessageCutShortEndsTheReceiveWithAFailure)
{
    // The instrument stops in the middle of its message, as when a cable is pulled: the quiet
    // stop never comes, and a script must not wait for ever.
    const std::vector<std::uint8_t> cut{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00};
    std::thread instrument([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Instrument().Play(cut) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const Result result = Run({"--receive", Path("cut.syx"), "--timeout", "2"});
    instrument.join();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "varnholt: The input has been silent for 2 s in the middle of a System Exclusive message, so the "
              "receive has ended without it: nothing complete was received, so \"" +
                  Path("cut.syx") +
                  "\" was not written, and the unfinished message of 7 bytes was left out. Check the cable "
                  "and the instrument, and receive again.\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(Path("cut.syx")));
}

TEST_F(HeadlessRunnerTest, CheckPrintsTheSummaryAndFailsOnAProblemOrNoMessage)
{
    std::vector<std::uint8_t> broken = CVirtualInstrument::DemoBank();
    broken[CVirtualInstrument::kMessageLength - 2] ^= 0x01;  // the first message's checksum
    struct Case {
        std::string file;
        int status;
        std::string firstLine;
        std::string alsoSays;
    };
    const Case cases[] = {
        {Write("bank.syx", CVirtualInstrument::DemoBank()), 0, "2104 bytes, 8 System Exclusive messages.",
         "No problems found.\n"},
        {Write("broken.syx", broken), 1, "2104 bytes, 8 System Exclusive messages.", "Checksums: 7 right, 1 wrong.\n"},
        {Write("empty.syx", {}), 1, "The file holds nothing.", "The file holds nothing.\n"},
    };
    for (const Case& c : cases) {
        const Result result = Run({"--check", c.file});
        EXPECT_EQ(result.status, c.status) << c.file;
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.firstLine);
        EXPECT_NE(result.out.find(c.alsoSays), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
    }
}

// Several files are checked in turn, each under its path; --messages prints a line per message
// and --json a document per file; the status is 0 only when every file is clean.
TEST_F(HeadlessRunnerTest, CheckPrintsSeveralFilesAsSummariesMessageLinesOrJson)
{
    const std::string bank = Write("bank.syx", CVirtualInstrument::DemoBank());
    const std::string yamaha = Write("yamaha.syx", {0xF0, 0x43, 0x00, 0x05, 0x00, 0x03, 0x01, 0x02, 0x03, 0x7A, 0xF7});
    const std::string broken = Write("broken.syx", {0xF0, 0x43, 0x00, 0x05, 0x00, 0x03, 0x01, 0x02, 0x03, 0x7B, 0xF7});
    const std::string yamahaLine = "1\t0\t11\t43\tYamaha\tYamaha bulk dump, format 5\t00\tright\t-\n";

    const Result summaries = Run({"--check", bank, yamaha});
    EXPECT_EQ(summaries.status, 0) << summaries.err;
    EXPECT_EQ(summaries.out.substr(0, bank.size() + 13), bank + ":\n2104 bytes,");
    EXPECT_NE(summaries.out.find("No problems found.\n\n" + yamaha +
                                 ":\n11 bytes, 1 System Exclusive message.\nManufacturer 43 (Yamaha): 1 message of "
                                 "11 bytes.\nChecksums: 1 right, 0 wrong.\nNo problems found.\n"),
              std::string::npos)
        << summaries.out;

    const Result one = Run({"--check", yamaha, "--messages"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, yamahaLine);

    const Result lines = Run({"--messages", "--check", bank, broken});
    EXPECT_EQ(lines.status, 1);
    EXPECT_EQ(lines.err, "");
    std::istringstream in(lines.out);
    std::vector<std::string> read;
    for (std::string line; std::getline(in, line);)
        read.push_back(line);
    ASSERT_EQ(read.size(), 9u) << lines.out;
    EXPECT_EQ(read[0], bank + "\t1\t0\t263\t7D\tnon-commercial\tvirtual instrument dump, program 0\t10\tright\t-");
    EXPECT_EQ(read[7].substr(0, bank.size() + 5), bank + "\t8\t18");
    EXPECT_EQ(read[8], broken + "\t1\t0\t11\t43\tYamaha\tYamaha bulk dump, format 5\t00\twrong: 7B, should be 7A\t-");

    const Result json = Run({"--check", bank, yamaha, "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    const std::size_t firstEnd = json.out.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    EXPECT_EQ(json.out.find('\n', firstEnd + 1), json.out.size() - 1) << "one document a line";
    EXPECT_EQ(json.out.rfind("{\"file\":", 0), 0u);
    EXPECT_NE(json.out.find("\"clean\":true", firstEnd), std::string::npos);
}

// A Roland data set at the start of a patch shows the patch's name in its line and its JSON.
TEST_F(HeadlessRunnerTest, CheckNamesTheRolandPatchADataSetHolds)
{
    // A JV-1080 user patch 6's common block: its 12-byte name, then 60 parameter bytes.
    std::vector<std::uint8_t> patch = {0xF0, 0x41, 0x10, 0x6A, 0x12, 0x11, 0x05, 0x00, 0x00};
    for (const char ch : std::string("Warm Pad    "))
        patch.push_back(static_cast<std::uint8_t>(ch));
    patch.resize(patch.size() + 60, 0x40);
    unsigned sum = 0;
    for (std::size_t i = 5; i < patch.size(); ++i)
        sum += patch[i];
    patch.push_back(static_cast<std::uint8_t>(-sum & 0x7F));
    patch.push_back(0xF7);
    const std::string file = Write("patch.syx", patch);

    const Result lines = Run({"--check", file, "--messages"});
    EXPECT_EQ(lines.status, 0) << lines.err;
    EXPECT_EQ(lines.out, "1\t0\t83\t41\tRoland\tRoland data set, model 6A, address 11 05 00 00\t10\tright\tWarm Pad\n");
    const Result json = Run({"--check", file, "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"checksum\":\"right\",\"names\":[\"Warm Pad\"]}"), std::string::npos) << json.out;
}

// A MIDI file lists its SysEx events with their time; a malformed one is named with where it is
// malformed, and the files after it are still checked.
TEST_F(HeadlessRunnerTest, CheckReadsMidiFilesWithTheTimeOfEachMessage)
{
    // Format 0, 96 ticks a quarter at the default 120 a minute; the message comes at tick 192.
    const std::vector<std::uint8_t> song = {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,    0,
                                            1,    0,    96,   'M',  'T',  'r',  'k',  0,    0,    0,    11,
                                            0x81, 0x40, 0xF0, 0x03, 0x7D, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00};
    const std::string mid = Write("song.mid", song);
    std::vector<std::uint8_t> cut(song.begin(), song.end() - 4);
    const std::string bad = Write("cut.mid", cut);

    const Result lines = Run({"--check", mid, "--messages"});
    EXPECT_EQ(lines.status, 0) << lines.err;
    EXPECT_EQ(lines.out, "1\t24\t4\t7D\tnon-commercial\t-\t-\t-\t-\t192\t1.000\n");

    const Result json = Run({"--check", mid, "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"names\":[],\"ticks\":192,\"seconds\":1.000}"), std::string::npos) << json.out;

    const Result malformed = Run({"--check", bad, mid});
    EXPECT_EQ(malformed.status, 1);
    EXPECT_EQ(malformed.err, "varnholt: \"" + bad +
                                 "\" is not a Standard MIDI File that can be read: track 1, offset 14: the chunk's "
                                 "length, 11 bytes, runs past the end of the file\n");
    EXPECT_EQ(malformed.out.rfind("\n" + mid + ":\n33 bytes, 1 System Exclusive message.\n", 0), 0u) << malformed.out;
}

// A DX7 single voice named name: its 155 data bytes, the name at 145..154, and their checksum.
std::vector<std::uint8_t> Dx7Voice(const std::string& name)
{
    std::vector<std::uint8_t> voice = {0xF0, 0x43, 0x00, 0x00, 0x01, 0x1B};
    std::vector<std::uint8_t> data(155, 0x10);
    for (std::size_t i = 0; i < 10; ++i)
        data[145 + i] = static_cast<std::uint8_t>(i < name.size() ? name[i] : ' ');
    unsigned sum = 0;
    for (const std::uint8_t byte : data)
        sum += byte;
    voice.insert(voice.end(), data.begin(), data.end());
    voice.push_back(static_cast<std::uint8_t>(-sum & 0x7F));
    voice.push_back(0xF7);
    return voice;
}

// Split writes each message as a file of its own, named by its patch name or its number, and
// never over a file that exists; join of those files in order gives back the same bytes.
TEST_F(HeadlessRunnerTest, SplitAndJoinRoundTripToTheSameBytesAndNeverOverwrite)
{
    std::vector<std::uint8_t> bank = CVirtualInstrument::DemoBank();
    bank.resize(2 * CVirtualInstrument::kMessageLength);
    for (const char* name : {"BRASS 1", "A/B:C", "BRASS 1"}) {
        const std::vector<std::uint8_t> voice = Dx7Voice(name);
        bank.insert(bank.end(), voice.begin(), voice.end());
    }
    const std::string source = Write("bank.syx", bank);
    const std::string into = Path("parts");
    std::filesystem::create_directory(into);
    const std::vector<std::string> names = {"bank-001.syx", "bank-002.syx", "BRASS 1.syx", "A_B_C.syx",
                                            "BRASS 1-005.syx"};

    const Result split = Run({"--split", source, "--into", into});
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(split.err, "");
    std::vector<std::string> arguments = {"--join", Path("joined.syx")};
    std::string listed;
    for (const std::string& name : names) {
        arguments.push_back((std::filesystem::path(into) / name).string());
        listed += arguments.back() + "\n";
    }
    EXPECT_EQ(split.out, listed);
    EXPECT_EQ(Read("parts/BRASS 1.syx"), Dx7Voice("BRASS 1"));

    const Result join = Run(arguments);
    EXPECT_EQ(join.status, 0) << join.err;
    EXPECT_EQ(join.out, Path("joined.syx") + ": 5 messages, " + std::to_string(bank.size()) + " bytes\n");
    EXPECT_EQ(Read("joined.syx"), bank);

    // Again into the same folder: every file exists, none is touched.
    Write("parts/A_B_C.syx", {0xF0, 0x7D, 0xF7});
    const Result again = Run({"--split", source, "--into", into});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("varnholt: \"" + (std::filesystem::path(into) / "A_B_C.syx").string() +
                             "\" exists; message 4 was not written\n"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 5);
    EXPECT_EQ(Read("parts/A_B_C.syx"), (std::vector<std::uint8_t>{0xF0, 0x7D, 0xF7}));

    const Result notAFolder = Run({"--split", source, "--into", source});
    EXPECT_EQ(notAFolder.status, 1);
    EXPECT_EQ(notAFolder.err, "varnholt: --into \"" + source + "\" is not a folder\n");
}

// An existing OUT is refused unless --force, and is left as it was by any failure; a file's
// bytes outside a complete message are left out and said.
TEST_F(HeadlessRunnerTest, JoinRefusesAnExistingOutAndKeepsItOnAnyFailure)
{
    const std::vector<std::uint8_t> old = {0xF0, 0x7D, 0x00, 0xF7};
    const std::string out = Write("out.syx", old);
    const std::string a = Write("a.syx", {0xF0, 0x7D, 0x01, 0xF7});
    const std::string messy = Write("messy.syx", {0x90, 0x3C, 0x40, 0xF0, 0x7D, 0x02, 0xF7, 0xF0, 0x7D});
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
        std::vector<std::uint8_t> after;
    };
    const Case cases[] = {
        {{"--join", out, a}, 1, "varnholt: \"" + out + "\" exists; give --force to replace it\n", old},
        {{"--join", out, a, Path("missing.syx"), "--force"},
         1,
         "varnholt: File could not be opened: 2 (" + Path("missing.syx") + ": No such file or directory); \"" + out +
             "\" was left as it was\n",
         old},
        {{"--join", out, Write("empty.syx", {}), "--force"},
         1,
         "varnholt: no complete System Exclusive message was found; \"" + out + "\" was not written\n",
         old},
        {{"--join", out, messy, a, "--force"},
         1,
         "varnholt: \"" + messy +
             "\" holds bytes that are not part of a complete System Exclusive message (see --check); they were left "
             "out\n",
         {0xF0, 0x7D, 0x02, 0xF7, 0xF0, 0x7D, 0x01, 0xF7}},
        {{"--join", out, out, a, "--force"},
         0,
         "",
         {0xF0, 0x7D, 0x02, 0xF7, 0xF0, 0x7D, 0x01, 0xF7, 0xF0, 0x7D, 0x01, 0xF7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(Read("out.syx"), c.after);
    }
    // A new OUT from a MIDI file's SysEx events.
    const std::vector<std::uint8_t> song = {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,
                                            0,    96,   'M',  'T',  'r',  'k',  0,    0,    0,    13,   0x00, 0x90,
                                            0x3C, 0x40, 0x00, 0xF0, 0x02, 0x7D, 0xF7, 0x00, 0xFF, 0x2F, 0x00};
    const Result midi = Run({"--join", Path("new.syx"), Write("song.mid", song)});
    EXPECT_EQ(midi.status, 0) << midi.err;
    EXPECT_EQ(Read("new.syx"), (std::vector<std::uint8_t>{0xF0, 0x7D, 0xF7}));
}

TEST_F(HeadlessRunnerTest, FailuresEndWithOneLineAndANonZeroStatus)
{
    UseInstruments(2);
    const std::string file = Write("one.syx", {0xF0, 0x7D, 0x01, 0xF7});
    const std::string both = "0 'Varnholt Virtual Instrument', 1 'Varnholt Virtual Instrument'";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"--send", Path("missing.syx"), "--out", "1"},
         1,
         "varnholt: File could not be opened: 2 (" + Path("missing.syx") + ": No such file or directory)\n"},
        {{"--send", file, "--out", "Virtual"}, 1, "varnholt: 'Virtual' matches several MIDI outputs: " + both + "\n"},
        {{"--send", file, "--out", "2"}, 1, "varnholt: there is no MIDI output 2; the outputs are: " + both + "\n"},
        {{"--receive", file, "--in", "Roland"},
         1,
         "varnholt: no MIDI input matches 'Roland'; the inputs are: " + both + "\n"},
        {{"--receive", Path("x.syx"), "--request", "F0 7"},
         2,
         "varnholt: --request 'F0 7' is neither hex bytes (such as 'F0 7D 10 11 F7') nor a stored command "
         "(there are none)\n"},
        {{"--send", file, "--out", "1", "--timeout", "3"},
         2,
         "varnholt: option '--timeout' needs --receive or --send --verify (try 'varnholt --help')\n"},
    };
    for (const Case& c : cases) {
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments[0] << ' ' << c.arguments[1];
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(Instrument().CapturedStream().empty());

    // A saved output that is gone, by number or by name, and an output that does not open.
    WriteSettings("[SETUP]\nMIDIOUT=7\n");
    EXPECT_EQ(Run({"--send", file}).err,
              "varnholt: the saved MIDI output (7) is not there; name one with --out. "
              "The outputs are: " +
                  both + "\n");
    WriteSettings("[SETUP]\nMIDIOUT=1\nMIDIOUTNAME=VirMIDI 0-0\n");
    EXPECT_EQ(Run({"--send", file}).err,
              "varnholt: the saved MIDI output ('VirMIDI 0-0') is not there; name one "
              "with --out. The outputs are: " +
                  both + "\n");
    Instrument().FailAfter(CVirtualDriver::Operation::OutOpen);
    const Result refused = Run({"--send", file, "--out", "1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "varnholt: Error opening MIDI Out Device.\n");
}

}  // namespace
