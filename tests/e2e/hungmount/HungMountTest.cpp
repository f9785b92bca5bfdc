// The engine against a real mount that stops answering: a FUSE file system (hanging_fs) whose
// server holds the kernel's reads or writes unanswered, so that the engine's file calls block in
// the kernel exactly as on a network share whose server has gone. Stop and the end of the
// engine still come at once, and a received file is finished when the share answers again, or
// reported when it never does. Needs /dev/fuse, and root or fusermount3.
#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "tests/e2e/CChildProcess.h"
#include "tests/e2e/HeadlessProgram.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/mount.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

class HungMountTest : public EngineFixture {
protected:
    ~HungMountTest() override
    {
        engine.reset();  // its files go before the share
        Unmount();
        std::error_code error;
        std::filesystem::remove(share_, error);
    }

    // Answers what is held and unmounts, which ends the server (a signal may reach one of its
    // threads that does not end its loop); a server killed before leaves its mount behind.
    void Unmount()
    {
        if (server_ && server_->Running())
            ::kill(server_->Pid(), SIGUSR1);
        if (Mounted() && ::umount2(share_.c_str(), MNT_DETACH) != 0) {
            CChildProcess fusermount({"fusermount3", "-u", "-z", share_}, CChildProcess::Pipes::None, true);
            fusermount.Wait(10s);
        }
        if (server_ && server_->Wait(10s) < 0)
            server_->Stop(SIGKILL, 10s);
        server_.reset();
    }

    // Mounts the share with hanging_fs's settings; false (with a failure) when it cannot.
    bool Mount(const std::vector<std::string>& settings)
    {
        std::filesystem::create_directory(share_);
        std::vector<std::string> argv{"/usr/bin/env"};
        argv.insert(argv.end(), settings.begin(), settings.end());
        argv.push_back(VARNHOLT_HANGING_FS);
        argv.push_back(share_);
        server_ = std::make_unique<CChildProcess>(argv, CChildProcess::Pipes::None, true);
        const auto deadline = Clock::now() + 10s;
        while (!Mounted()) {
            if (!server_->Running() || Clock::now() > deadline) {
                ADD_FAILURE() << "hanging_fs did not mount " << share_ << " (FUSE needs /dev/fuse, and root or "
                              << "fusermount3 from the fuse3 package)";
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // From the mount table: a share whose server was killed cannot even be looked at.
    bool Mounted() const
    {
        std::ifstream mounts("/proc/self/mounts");
        std::string device, point, rest;
        while (mounts >> device >> point && std::getline(mounts, rest))
            if (point == share_)
                return true;
        return false;
    }
    std::string OnShare(const std::string& name) const { return share_ + "/" + name; }
#ifdef VARNHOLT_PROGRAM
    // The program with these arguments, without a display or a JACK server, in folders of the
    // test's own; its messages come on the one pipe the test reads, with what it prints.
    std::unique_ptr<CChildProcess> StartProgram(const std::vector<std::string>& arguments)
    {
        const std::vector<std::string> argv =
            HeadlessProgramCommand(folder, VARNHOLT_PROGRAM, {}, "exec \"$0\" \"$@\" 2>&1", arguments);
        return std::make_unique<CChildProcess>(argv, CChildProcess::Pipes::InAndOut, true);
    }
#endif
    void ShareAnswersAgain()
    {
        ::kill(server_->Pid(), SIGUSR1);
    }
    void ShareGoesForGood()
    {
        server_->Stop(SIGKILL, 10s);
    }

    const std::string share_ = folder.Path("share");
    std::unique_ptr<CChildProcess> server_;
};

TEST_F(HungMountTest, StopAndTheEndOfTheEngineComeAtOnceWhileASendsReadHangs)
{
    const std::string source = TempPath("source.syx");
    WriteFile(source, SysEx(4 * CMidi::kReadAheadPiece));
    ASSERT_TRUE(
        Mount({"HANGING_FS_PRELOAD=" + source, "HANGING_FS_READS_AFTER=" + std::to_string(CMidi::kReadAheadPiece)}));
    for (const bool endTheEngine : {false, true}) {
        SCOPED_TRACE(endTheEngine ? "the engine ends" : "Stop");
        MakeEngine();
        owner.received.clear();
        engine->SetFileName(OnShare("dump.syx"));
        engine->StartSend();
        // The first piece goes out whole; the second is held by the share.
        ASSERT_TRUE(PumpUntil([&] { return engine->SentTotal() == static_cast<long>(CMidi::kReadAheadPiece); }));
        PumpFor(200ms);
        EXPECT_EQ(engine->SentTotal(), static_cast<long>(CMidi::kReadAheadPiece));
        ASSERT_TRUE(engine->IsTransferRunning());
        if (endTheEngine) {
            EXPECT_LT(Timed([&] { engine.reset(); }), 1s);
            continue;
        }
        EXPECT_LT(Timed([&] { engine->StopTransfer(); }), 1s);
        PumpAll();
        EXPECT_FALSE(engine->IsTransferRunning());
        EXPECT_FALSE(virtualDriver->IsOutputOpen());
        EXPECT_EQ(owner.Count(WM_TRANSFERDONE), 1);
    }
    ShareAnswersAgain();
    PumpFor(200ms);
    EXPECT_TRUE(messages.shown.empty()) << MessageTexts().front();
}

// The share holds a look at the file (stat, and the lookup of its name) or its open: a send then
// waits for its file, and Stop and the end of the engine still come at once; a receive's file
// that does not open is refused within the bound, the window's thread never held longer.
TEST_F(HungMountTest, StopComesAtOnceWhileTheStatOrTheOpenOfTheFileHangs)
{
    const std::string source = TempPath("source.syx");
    WriteFile(source, SysEx(3000));
    for (const char* hold : {"HANGING_FS_HOLD_STAT=1", "HANGING_FS_HOLD_OPEN=1"}) {
        SCOPED_TRACE(hold);
        ASSERT_TRUE(Mount({"HANGING_FS_PRELOAD=" + source, hold}));
        MakeEngine();
        messages.shown.clear();
        owner.received.clear();
        engine->SetFileName(OnShare("dump.syx"));
        EXPECT_LT(Timed([&] { engine->StartSend(); }), 1s);
        PumpFor(300ms);
        EXPECT_TRUE(engine->IsTransferRunning());
        EXPECT_EQ(engine->SentTotal(), 0);
        EXPECT_LT(Timed([&] { engine->StopTransfer(); }), 1s);
        PumpAll();
        EXPECT_FALSE(engine->IsTransferRunning());
        EXPECT_TRUE(messages.shown.empty()) << MessageTexts().front();

        const std::string path = OnShare("in.syx");
        engine->SetFileName(path);
        EXPECT_LT(Timed([&] { engine->StartReceive({}); }), CMidi::kFileAnswerTime + 500ms);
        PumpAll();
        EXPECT_FALSE(engine->IsTransferRunning());
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{CMidi::FileNotAnsweringText(path)});
        EXPECT_LT(Timed([&] { engine.reset(); }), 1s);
        Unmount();
    }
}

// The received file's writes are held after its first two blocks. The dump goes on being
// received, Stop ends the receive at once, and the file is finished in the background: whole
// once the share answers again, and reported when the share has gone for good.
TEST_F(HungMountTest, AReceivedFileIsFinishedWhenTheShareAnswersAgainOrReportedWhenItIsGone)
{
    struct Case {
        const char* name;
        bool comesBack;
    };
    const Bytes dump = SysExMessages(6, 500);
    for (const Case c : {Case{"answers again", true}, Case{"gone for good", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Mount({"HANGING_FS_WRITES_AFTER=1000"}));
        MakeEngine(0, 0, 500, 4);
        messages.shown.clear();
        const std::string path = OnShare("in.syx");
        engine->SetFileName(path);
        engine->StartReceive({});
        ASSERT_TRUE(engine->IsFileOpen());
        virtualDriver->Play(dump);
        ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == static_cast<long>(dump.size()); }));

        EXPECT_LT(Timed([&] { engine->StopTransfer(); }), 1s);
        PumpAll();
        EXPECT_FALSE(engine->IsTransferRunning());
        ASSERT_TRUE(engine->IsFileFinishing());
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text.rfind("\"" + path + "\" is still being written", 0), 0u)
            << messages.shown[0].text;

        if (c.comesBack)
            ShareAnswersAgain();
        else
            ShareGoesForGood();
        ASSERT_TRUE(PumpUntil([&] { return !engine->IsFileFinishing(); }));
        PumpAll();
        ASSERT_EQ(messages.shown.size(), 2u);
        if (c.comesBack) {
            EXPECT_EQ(messages.shown[1].text, "\"" + path + "\" is complete now.");
            EXPECT_EQ(ReadFile(path), dump) << "read back through the share";
        } else {
            EXPECT_EQ(messages.shown[1].text.rfind("\"" + path + "\" could not be written to the end: ", 0), 0u)
                << messages.shown[1].text;
            EXPECT_EQ(messages.shown[1].type, MB_ICONHAND);
        }
        engine.reset();
        Unmount();
    }
}

#ifdef VARNHOLT_PROGRAM
// --check of a file on a share that holds its stat, its open or its reads: the program says
// within a moment that the file does not answer, waits for it, and prints the whole summary
// once the share answers again.
TEST_F(HungMountTest, CheckWaitsForAFileThatDoesNotAnswerAndSaysSo)
{
    const std::string source = TempPath("bank.syx");
    WriteFile(source, CVirtualInstrument::DemoBank());
    for (const char* hold : {"HANGING_FS_HOLD_STAT=1", "HANGING_FS_HOLD_OPEN=1", "HANGING_FS_READS_AFTER=0"}) {
        SCOPED_TRACE(hold);
        ASSERT_TRUE(Mount({"HANGING_FS_PRELOAD=" + source, hold}));
        const std::string path = OnShare("dump.syx");
        const std::unique_ptr<CChildProcess> program = StartProgram({"--check", path});
        ASSERT_TRUE(program->Started());
        std::string line;
        ASSERT_TRUE(program->ReadLine(line, 2s)) << "nothing said while the file hangs";
        EXPECT_EQ(line,
                  "varnholt: \"" + path + "\" does not answer (a network folder that hangs, say); waiting for it");
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(program->Running());

        ShareAnswersAgain();
        EXPECT_EQ(program->Wait(30s), 0);
        std::string rest;
        while (program->ReadLine(line, 1s))
            rest += line + "\n";
        EXPECT_EQ(rest.rfind("2104 bytes, 8 System Exclusive messages.\n", 0), 0u) << rest;
        EXPECT_NE(rest.find("No problems found.\n"), std::string::npos) << rest;
        Unmount();
    }
}

// The real program from a script: a recording into a share that stops answering is waited for,
// so the program ends only once the file is whole; then it has done its work and says so with
// the summary and status 0.
TEST_F(HungMountTest, TheCommandLineEndsOnlyOnceTheFileIsWhole)
{
    ASSERT_TRUE(Mount({"HANGING_FS_WRITES_AFTER=1000"}));
    const std::string path = OnShare("bank.syx");
    const std::unique_ptr<CChildProcess> started =
        StartProgram({"--receive", path, "--in", "Virtual Instrument", "--out", "virtual", "--request",
                      "F0 7D 10 11 F7", "--quiet-stop", "1"});
    CChildProcess& program = *started;
    ASSERT_TRUE(program.Started());
    std::string line;
    bool waiting = false;
    while (!waiting && program.ReadLine(line, 30s))
        waiting = line.find("\"" + path + "\" is still being written") != std::string::npos;
    ASSERT_TRUE(waiting) << "the last line: " << line;
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(program.Running()) << "the program ended before its file was whole";

    ShareAnswersAgain();
    EXPECT_EQ(program.Wait(30s), 0);
    std::string rest;
    while (program.ReadLine(line, 1s))
        rest += line + "\n";
    EXPECT_NE(rest.find("\"" + path + "\" is complete now."), std::string::npos) << rest;
    EXPECT_NE(rest.find("2104 bytes, 8 System Exclusive messages."), std::string::npos) << rest;
    const Bytes bank = ReadFile(path);
    EXPECT_EQ(bank.size(), 2104u);
    EXPECT_EQ(std::count(bank.begin(), bank.end(), std::uint8_t{0xF7}), 8);
}

// The same wait, and the user presses Ctrl+C twice: the first ends nothing more than Stop has
// ended already, the second ends the program at once, and the old file on the share is as it was.
// Only the thread whose write the share holds stays until the share answers: the kernel lets no
// process go that is inside a FUSE request its server has taken (not even for SIGKILL).
TEST_F(HungMountTest, ASecondSignalEndsTheCommandLineAtOnceAndLeavesTheOldFile)
{
    const Bytes backup = SysEx(1500, 4);
    const std::string source = TempPath("backup.syx");
    WriteFile(source, backup);
    ASSERT_TRUE(Mount({"HANGING_FS_PRELOAD=" + source, "HANGING_FS_WRITES_AFTER=1000"}));
    const std::string path = OnShare("dump.syx");
    CChildProcess program(HeadlessProgramCommand(folder, VARNHOLT_PROGRAM, {}, "exec \"$0\" \"$@\" 2>&1",
                                                 {"--receive", path, "--in", "Virtual Instrument", "--out", "virtual",
                                                  "--request", "F0 7D 10 11 F7", "--quiet-stop", "1"}),
                          CChildProcess::Pipes::InAndOut, true);
    ASSERT_TRUE(program.Started());
    std::string line;
    bool waiting = false;
    while (!waiting && program.ReadLine(line, 30s))
        waiting = line.find("\"" + path + "\" is still being written") != std::string::npos;
    ASSERT_TRUE(waiting) << "the last line: " << line;

    // The main thread's state: 'Z' once the program has called exit.
    const auto mainThreadState = [&] {
        std::ifstream stat("/proc/" + std::to_string(program.Pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t nameEnd = text.rfind(')');
        return nameEnd == std::string::npos || nameEnd + 2 >= text.size() ? 'Z' : text[nameEnd + 2];
    };
    EXPECT_FALSE(program.Stop(SIGINT, 500ms)) << "the first signal ended the wait for the file";
    EXPECT_NE(mainThreadState(), 'Z');
    ::kill(program.Pid(), SIGINT);
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (mainThreadState() != 'Z' && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(mainThreadState(), 'Z') << "the second signal did not end the program at once";
    ShareAnswersAgain();
    EXPECT_EQ(program.Wait(10s), 130);
    EXPECT_TRUE(ReadFile(path) == backup) << "the old file was changed";
}
#endif

}  // namespace
