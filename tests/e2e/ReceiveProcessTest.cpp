// The program's --receive as a script runs it, a real process with real signals, against a JACK
// peer of the test's own and the built-in virtual instrument: an existing file is replaced only
// by complete messages, whatever ends the receive (no answer, a signal, SIGKILL), and two copies
// of the program never write one file.
#include "tests/e2e/CChildProcess.h"
#include "tests/e2e/CJackPeer.h"
#include "tests/e2e/HeadlessProgram.h"
#include "tests/e2e/JackEngineFixture.h"
#include "tests/e2e/MidiTestData.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#ifdef VARNHOLT_PROGRAM

using namespace std::chrono_literals;
using miditestdata::Bytes;
namespace fs = std::filesystem;

namespace {

class ReceiveProcessTest : public JackEngineFixture {
protected:
    // The program with these arguments, its output into out.txt and its messages into err.txt;
    // the settings, home and runtime folders of its own, and no display.
    std::unique_ptr<CChildProcess> Start(const std::vector<std::string>& arguments, const std::string& tag = "")
    {
        const std::vector<std::string> argv =
            HeadlessProgramCommand(folder, VARNHOLT_PROGRAM,
                                   {"OUT=" + TempPath("out" + tag + ".txt"), "ERR=" + TempPath("err" + tag + ".txt")},
                                   "exec \"$0\" \"$@\" >\"$OUT\" 2>\"$ERR\"", arguments);
        auto program = std::make_unique<CChildProcess>(argv, CChildProcess::Pipes::None, true);
        EXPECT_TRUE(program->Started());
        return program;
    }
    std::string Text(const std::string& name) const
    {
        std::ifstream in(TempPath(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The hidden file a receive into name writes until it ends.
    std::string Temporary(const std::string& name) const { return TempPath("." + name + ".varnholt-receiving"); }
    // True once path exists with at least size bytes, within timeout.
    bool WaitForFile(const std::string& path, std::uintmax_t size, std::chrono::milliseconds timeout = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::error_code error;
        while (!(fs::exists(path, error) && fs::file_size(path, error) >= size)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // Plays message until the program has written it to its temporary: what a peer plays before
    // the program's input has started is dropped, as on any MIDI input. How many copies of it the
    // file holds then; 0 when none arrived within 10 s.
    std::size_t PlayUntilListening(CJackPeer& peer, const Bytes& message, const std::string& temporary)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!peer.Play({message}))
                return 0;
            while (!peer.Played())
                std::this_thread::sleep_for(5ms);
            if (WaitForFile(temporary, message.size(), 200ms)) {
                std::this_thread::sleep_for(300ms);  // a copy still on its way arrives
                return static_cast<std::size_t>(fs::file_size(temporary) / message.size());
            }
        }
        return 0;
    }
    static Bytes Backup() { return miditestdata::Concat(miditestdata::SysExDump(3000, 100, 500, 77)); }
};

TEST_F(ReceiveProcessTest, ARequestWithoutAnswerLeavesTheOldFileAsItWas)
{
    const std::string path = TempPath("keep.syx");
    const Bytes backup = Backup();
    WriteFile(path, backup);
    auto program = Start(
        {"--receive", path, "--in", "virtual", "--out", "virtual", "--request", "F0 7D 10 99 F7", "--timeout", "1"});
    EXPECT_EQ(program->Wait(20s), 1);
    EXPECT_EQ(Text("err.txt"), "varnholt: No answer to the request 'F0 7D 10 99 F7' after 1 s.\n");
    EXPECT_TRUE(ReadFile(path) == backup) << "the old file was changed";
    EXPECT_FALSE(fs::exists(Temporary("keep.syx")));
}

// Ctrl+C before anything came: the old file stays, and the program says that nothing was
// received, not that a message was incomplete.
TEST_F(ReceiveProcessTest, ASignalBeforeAnythingCameSaysNothingWasReceived)
{
    const std::string path = TempPath("keep.syx");
    const Bytes backup = Backup();
    WriteFile(path, backup);
    auto program = Start({"--receive", path, "--in", "virtual"});
    ASSERT_TRUE(WaitForFile(Temporary("keep.syx"), 0));
    ::kill(program->Pid(), SIGINT);
    EXPECT_EQ(program->Wait(20s), 128 + SIGINT);
    EXPECT_EQ(Text("err.txt"), "varnholt: Nothing was received. '" + path + "' was not written\n");
    EXPECT_EQ(Text("out.txt"), "");
    EXPECT_TRUE(ReadFile(path) == backup) << "the old file was changed";
}

// SIGKILL cannot be caught: the old file stays whole, the program's hidden file stays beside it,
// and the next receive into the folder removes it.
TEST_F(ReceiveProcessTest, AKilledReceiveLeavesTheOldFileAndTheNextReceiveClearsItsTemporary)
{
    const std::string path = TempPath("keep.syx");
    const Bytes backup = Backup();
    WriteFile(path, backup);
    auto killed = Start({"--receive", path, "--in", "virtual"});
    ASSERT_TRUE(WaitForFile(Temporary("keep.syx"), 0)) << Text("err.txt");
    ASSERT_TRUE(killed->Stop(SIGKILL, 5s));
    EXPECT_TRUE(ReadFile(path) == backup) << "the old file was changed";
    EXPECT_TRUE(fs::exists(Temporary("keep.syx")));

    auto next = Start({"--receive", TempPath("other.syx"), "--in", "virtual", "--out", "virtual", "--request",
                       "F0 7D 10 11 F7", "--quiet-stop", "1"});
    EXPECT_EQ(next->Wait(30s), 0) << Text("err.txt");
    EXPECT_FALSE(fs::exists(Temporary("keep.syx"))) << "the killed program's temporary is still there";
    EXPECT_EQ(ReadFile(TempPath("other.syx")).size(), 2104u);
    EXPECT_TRUE(ReadFile(path) == backup);
}

// A peer plays three 5000-byte messages and 2560 bytes of a fourth, then falls silent, and the
// program gets a signal: it ends as Stop does, the file holds exactly the three messages, the
// summary and the message say so, and the status names the signal.
TEST_F(ReceiveProcessTest, ASignalInTheMiddleOfAMessageKeepsExactlyTheCompleteMessages)
{
    CJackPeer peer("varnholt-signal-peer");
    ASSERT_TRUE(peer.Ok()) << "no JACK server: run under scripts/with-jackd";
    const std::vector<Bytes> played = miditestdata::SysExDump(15000, 5000, 5000, 11);
    ASSERT_EQ(played.size(), 3u);
    const Bytes fourth = miditestdata::SysEx(5000, 12);
    const Bytes unfinished(fourth.begin(), fourth.begin() + 2560);

    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string path = TempPath("stall.syx");
        WriteFile(path, Backup());
        auto program = Start({"--receive", path, "--in", peer.OutputName()});
        ASSERT_TRUE(WaitForFile(Temporary("stall.syx"), 0)) << Text("err.txt");
        const std::size_t copies = PlayUntilListening(peer, played[0], Temporary("stall.syx"));
        ASSERT_GT(copies, 0u) << Text("err.txt");
        ASSERT_TRUE(peer.Play({played[1], played[2], unfinished}));
        Bytes complete;
        for (std::size_t i = 0; i < copies; ++i)
            complete.insert(complete.end(), played[0].begin(), played[0].end());
        complete.insert(complete.end(), played[1].begin(), played[1].end());
        complete.insert(complete.end(), played[2].begin(), played[2].end());
        ASSERT_TRUE(WaitForFile(Temporary("stall.syx"), complete.size())) << Text("err.txt");
        while (!peer.Played())
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);  // the unfinished message reaches the program
        ASSERT_TRUE(program->Stop(signal, 10s));
        EXPECT_EQ(program->Wait(0ms), 128 + signal);
        EXPECT_TRUE(ReadFile(path) == complete) << "the file holds " << ReadFile(path).size() << " bytes";
        EXPECT_EQ(Text("err.txt"), "varnholt: The unfinished message of 2560 bytes at the end was left out.\n");
        EXPECT_EQ(Text("out.txt").rfind(std::to_string(complete.size()) + " bytes, " + std::to_string(copies + 2) +
                                            " System Exclusive messages.",
                                        0),
                  0u)
            << Text("out.txt");
        EXPECT_FALSE(fs::exists(Temporary("stall.syx")));
    }
}

// While one copy records from a peer into a file, a second copy asked to receive into it is
// refused at once, naming the file; the first then puts exactly what it received there.
TEST_F(ReceiveProcessTest, ASecondCopyReceivingIntoTheSameFileIsRefused)
{
    CJackPeer peer("varnholt-first-peer");
    ASSERT_TRUE(peer.Ok()) << "no JACK server: run under scripts/with-jackd";
    const std::string path = TempPath("same.syx");
    const Bytes backup = Backup();
    WriteFile(path, backup);
    auto first = Start({"--receive", path, "--in", peer.OutputName(), "--quiet-stop", "1"}, "1");
    ASSERT_TRUE(WaitForFile(Temporary("same.syx"), 0)) << Text("err1.txt");
    const Bytes probe = miditestdata::SysEx(100, 3);
    const std::size_t copies = PlayUntilListening(peer, probe, Temporary("same.syx"));
    ASSERT_GT(copies, 0u) << Text("err1.txt");

    auto second = Start({"--receive", path, "--in", "virtual", "--out", "virtual", "--request", "F0 7D 10 11 F7"}, "2");
    EXPECT_EQ(second->Wait(10s), 1);
    EXPECT_EQ(Text("err2.txt"), "varnholt: File could not be opened: \"" + path +
                                    "\" is being received into by another copy of the program. Wait until that "
                                    "receive has ended, or choose another file.\n");
    EXPECT_TRUE(ReadFile(path) == backup);

    const std::vector<Bytes> dump = miditestdata::SysExDump(20000, 1000, 4000, 5);
    ASSERT_TRUE(peer.Play(dump));
    EXPECT_EQ(first->Wait(30s), 0) << Text("err1.txt");
    Bytes expected;
    for (std::size_t i = 0; i < copies; ++i)
        expected.insert(expected.end(), probe.begin(), probe.end());
    const Bytes played = miditestdata::Concat(dump);
    expected.insert(expected.end(), played.begin(), played.end());
    EXPECT_TRUE(ReadFile(path) == expected) << "the file holds " << ReadFile(path).size() << " bytes";
}

}  // namespace

#endif
