// CFile over the Windows file calls: the cause numbers and texts of the Linux program, binary
// data whole, names beyond ASCII, and what is not a file on a disk refused at once.
#include "engine/platform/CFile.h"
#include "engine/platform/CFileException.h"
#include "engine/platform/win32/UniqueHandle.h"
#include "tests/support/CTempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class CFileWindowsTest : public ::testing::Test {
protected:
    // The cause of opening path with flags, and the exception's text; none when it opened.
    static std::pair<int, std::string> Opening(const std::string& path, unsigned flags)
    {
        try {
            CFile file(path, flags);
        } catch (const CFileException& e) {
            return {e.m_cause, e.what()};
        }
        return {CFileException::none, ""};
    }

    CTempFolder folder{"varnholt-cfile"};
};

TEST_F(CFileWindowsTest, OpeningFailuresCarryTheCauseNumbersAndTextsOfTheLinuxProgram)
{
    const std::string plain = folder.Write("plain.syx", std::string("x"));
    // Another program holding the file without sharing it.
    const std::string held = folder.Write("held.syx", std::string("x"));
    const UniqueHandle holder(
        CreateFileW(fs::path(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder.Valid());

    struct Case {
        std::string path;
        unsigned flags;
        int cause;
        std::string text;  // after "<path>: "
    };
    const std::string folderPath = folder.Folder().string();
    const Case cases[] = {
        {folder.Path("missing.syx"), CFile::modeRead, 2, "No such file or directory"},
        {folderPath, CFile::modeRead, 5, "Permission denied"},
        {folderPath, CFile::modeCreate | CFile::modeWrite, 5, "Permission denied"},
        {held, CFile::modeRead, 5, "Permission denied"},
        {std::string("bad-\xFF-utf8.syx"), CFile::modeRead, 3, "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto [cause, text] = Opening(c.path, c.flags);
        EXPECT_EQ(cause, c.cause);
        EXPECT_EQ(text, c.path + ": " + c.text);
    }
    EXPECT_EQ(Opening(plain, CFile::modeRead).first, CFileException::none);
}

// Every byte value comes back as written: no CR added before LF, no end at Ctrl-Z (0x1A).
TEST_F(CFileWindowsTest, FilesAreBinaryAndCreatingEmptiesAnExistingOne)
{
    const std::string path = folder.Write("data.syx", std::string(5000, 'o'));
    Bytes written(1024);
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<std::uint8_t>(i * 7);
    written[10] = 0x0A;
    written[11] = 0x1A;
    written[12] = 0x0D;
    {
        CFile out(path, CFile::modeCreate | CFile::modeWrite);
        out.Write(written.data(), written.size());
        out.Close();
    }
    EXPECT_EQ(fs::file_size(path), written.size());
    CFile in(path, CFile::modeRead);
    EXPECT_EQ(in.GetLength(), written.size());
    Bytes read(2000);
    EXPECT_EQ(in.Read(read.data(), read.size()), written.size());
    read.resize(written.size());
    EXPECT_EQ(read, written);
    EXPECT_EQ(in.Read(read.data(), read.size()), 0u);
}

// UTF-8 paths reach the system as the same characters, not as bytes of a code page. (The path
// is put together as text: std::filesystem::path reads a narrow string in the ANSI code page.)
TEST_F(CFileWindowsTest, NamesBeyondAsciiAreTheSameFileForEveryWindowsProgram)
{
    const std::string name =
        "\xC3\x9C"
        "bung-\xE6\x97\xA5\xE6\x9C\xAC.syx";  // "Übung-日本.syx"
    const std::string path = folder.Folder().string() + "\\" + name;
    {
        CFile out(path, CFile::modeCreate | CFile::modeWrite);
        const std::uint8_t bytes[] = {0xF0, 0x7D, 0xF7};
        out.Write(bytes, sizeof bytes);
    }
    const fs::path wide = folder.Folder() / L"\u00DCbung-\u65E5\u672C.syx";
    ASSERT_TRUE(fs::exists(wide));
    EXPECT_EQ(fs::file_size(wide), 3u);
    EXPECT_EQ(CFile(path, CFile::modeRead).GetLength(), 3u);
}

// A pipe or a device could hold a send, a receive or a copy for ever: refused before any read,
// whether the pipe has an instance waiting for a client or all of its instances are busy.
TEST_F(CFileWindowsTest, WhatIsNotAFileOnADiskIsRefusedAtOnce)
{
    const std::string pipe = "\\\\.\\pipe\\varnholt-cfile-test-" + std::to_string(GetCurrentProcessId());
    const std::wstring widePipe(pipe.begin(), pipe.end());
    struct Case {
        std::string path;
        unsigned flags;
        bool pipeWaiting;  // a fresh instance of the pipe waits for this open
    };
    const Case cases[] = {{pipe, CFile::modeRead, true},
                          {pipe, CFile::modeCreate | CFile::modeWrite, true},
                          {pipe, CFile::modeRead, false},
                          {"NUL", CFile::modeRead, false},
                          {"NUL", CFile::modeCreate | CFile::modeWrite, false}};
    // The one instance, busy with a client of its own once the cases without a waiting one run.
    UniqueHandle busy;
    UniqueHandle busyClient;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.flags ? " for writing" : " for reading") + (c.pipeWaiting ? ", waiting" : ""));
        UniqueHandle server;
        if (c.pipeWaiting) {
            server.Reset(CreateNamedPipeW(widePipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                          4096, 0, nullptr));
            ASSERT_TRUE(server.Valid()) << GetLastError();
        } else if (!busy.Valid() && c.path == pipe) {
            busy.Reset(CreateNamedPipeW(widePipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                        0, nullptr));
            busyClient.Reset(CreateFileW(widePipe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(busyClient.Valid()) << GetLastError();
        }
        const auto start = std::chrono::steady_clock::now();
        try {
            CFile file(c.path, c.flags);
            ADD_FAILURE() << "opened";
        } catch (const CFileException& e) {
            EXPECT_TRUE(e.m_notRegularFile) << e.what();
            EXPECT_EQ(e.m_cause, CFileException::invalidFile);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

}  // namespace
