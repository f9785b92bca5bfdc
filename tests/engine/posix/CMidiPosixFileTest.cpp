// The engine's file messages for what only POSIX systems have: a file without read rights, a
// FIFO, a device, a read that fails in the kernel.
#include "tests/support/CRecordingClipboard.h"
#include "tests/support/EngineFixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

class CMidiPosixFileTest : public EngineFixture {};

TEST_F(CMidiPosixFileTest, FileMessagesCarryTheCauseNumber)
{
    struct Case {
        std::string path;
        std::string expected;
    };
    WriteFile(TempPath("locked.syx"), {0xF0, 0xF7});
    ::chmod(TempPath("locked.syx").c_str(), 0);
    // The number as it always was, then the file and the cause in words.
    std::vector<Case> cases{
        {TempPath("missing.syx"),
         "File could not be opened: 2 (" + TempPath("missing.syx") + ": No such file or directory)"},
        {folder.Folder().string(), "File could not be opened: 5 (" + folder.Folder().string() + ": Is a directory)"}};
    if (::geteuid() != 0)  // root reads any file
        cases.push_back({TempPath("locked.syx"),
                         "File could not be opened: 5 (" + TempPath("locked.syx") + ": Permission denied)"});
    for (const auto& c : cases) {
        messages.shown.clear();
        EXPECT_EQ(engine->OpenFile(c.path, true), 0) << c.path;
        PumpAll();
        EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{c.expected, MB_ICONHAND}})) << c.path;
        EXPECT_FALSE(engine->IsFileOpen());
    }
}

// A pipe with no writer, or a device without end, could hold the sender, Stop and the
// teardown for ever, or the window itself in Copy To Clipboard: each is refused at once, named.
TEST_F(CMidiPosixFileTest, WhatIsNotARegularFileIsRefusedAtOnceByEveryFunction)
{
    const std::string fifo = TempPath("pipe.syx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CRecordingClipboard clipboard;
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        const std::vector<ShownMessage> refused{
            {"File could not be opened: \"" + path +
                 "\" is not a regular file (a pipe or a device, say), whose data may never end or come.",
             MB_ICONHAND}};
        const auto start = std::chrono::steady_clock::now();
        messages.shown.clear();
        engine->SetFileName(path);
        engine->StartSend();
        ASSERT_TRUE(PumpUntil([&] { return !engine->IsTransferRunning(); }, std::chrono::seconds(1)));
        PumpAll();
        EXPECT_EQ(messages.shown, refused) << "send";
        engine->StopTransfer();

        messages.shown.clear();
        engine->CopyFileToClipboard(path, clipboard);
        PumpAll();
        EXPECT_EQ(messages.shown, refused) << "copy";
        EXPECT_EQ(clipboard.texts, 0);

        messages.shown.clear();
        engine->StartReceive({});
        PumpAll();
        EXPECT_EQ(messages.shown, refused) << "receive";
        EXPECT_FALSE(engine->IsTransferRunning());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

TEST_F(CMidiPosixFileTest, ReadErrorIsShownWithItsCause)
{
    // Reading a process's memory at address 0 fails with EIO, a hard I/O error.
    ASSERT_EQ(engine->OpenFile("/proc/self/mem", true), 1);
    std::uint8_t buffer[16];
    EXPECT_EQ(engine->ReadBlock(buffer, sizeof buffer), -1);
    PumpAll();
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{
                                  {"Error reading from File 10 (/proc/self/mem: Input/output error)", MB_ICONHAND}}));
    engine->CloseFile();
}

}  // namespace
