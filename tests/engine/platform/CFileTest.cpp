/*
 * Checks opening, reading and writing against real files, and that failures arrive as a
 * CFileException with the right cause. Each test works in a folder named after the process id,
 * made before it and removed after it, so test processes running side by side do not disturb each
 * other. Failures are provoked for real: missing paths, withdrawn permissions, a lowered file size
 * limit, pipes and devices.
 */
#include "engine/platform/CFile.h"
#include "engine/platform/CFileException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class CFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("varnholt-cfile-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Returns the cause a failed open carries, or none when it succeeds; a file that did open goes
    // again at the end of the try block.
    int CauseOfOpening(const fs::path& path, unsigned flags)
    {
        try {
            CFile file(path.string(), flags);
        } catch (const CFileException& e) {
            return e.m_cause;
        }
        return CFileException::none;
    }
    fs::path dir;
};

TEST_F(CFileTest, OpeningFailuresCarryTheFamiliarCauseNumbers)
{
    std::ofstream(dir / "plain") << "x";
    // Plain numbers instead of the enumerators, so that renumbering the enum fails here.
    EXPECT_EQ(CauseOfOpening(dir / "missing.syx", CFile::modeRead), 2);
    EXPECT_EQ(CauseOfOpening(dir / "plain" / "below", CFile::modeRead), 3);  // a file as a folder
    EXPECT_EQ(CauseOfOpening(dir, CFile::modeRead), 5);                      // a folder as a file
    EXPECT_EQ(CauseOfOpening(dir, CFile::modeCreate | CFile::modeWrite), 5);
    // Root may read a file whatever its permission bits say, so the case would fail for it.
    if (::geteuid() != 0) {
        fs::permissions(dir / "plain", fs::perms::none);
        EXPECT_EQ(CauseOfOpening(dir / "plain", CFile::modeRead), 5);
    }
}

TEST_F(CFileTest, CreatingEmptiesAnExistingFileAndReadsComeBackWhole)
{
    const auto path = (dir / "data.syx").string();
    // Longer than the three bytes written next, so a file that was not emptied would show in its
    // length.
    std::ofstream(path) << "old contents that are longer";
    {
        CFile out(path, CFile::modeCreate | CFile::modeWrite);
        const std::uint8_t bytes[] = {0xF0, 0x00, 0xF7};
        out.Write(bytes, sizeof bytes);
        out.Close();
    }
    CFile in(path, CFile::modeRead);
    EXPECT_EQ(in.GetLength(), 3u);
    std::uint8_t buffer[10] = {};
    // Asking for more than is left gives the count actually read, and at the end of the file 0
    // instead of an exception.
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(buffer[0], 0xF0);
    EXPECT_EQ(buffer[1], 0x00);
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 0u);
}

TEST_F(CFileTest, WritingPastTheFileSizeLimitReportsDiskFull)
{
    const auto path = (dir / "limited.syx").string();
    CFile out(path, CFile::modeCreate | CFile::modeWrite);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG, which can
    // then be reported.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // Only the soft limit is lowered. With the hard one as it was, the process may raise it again
    // without privileges.
    limited.rlim_cur = 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    int cause = CFileException::none;
    try {
        const std::uint8_t bytes[20] = {0xF0};
        // The limit lets 10 of the 20 bytes through, which the system reports as a short write.
        // The error comes only when the remaining 10 are tried, so Write must not stop at the
        // short count.
        out.Write(bytes, sizeof bytes);
    } catch (const CFileException& e) {
        cause = e.m_cause;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and signal handling belong to the whole process, so both are restored before the
    // check, whether or not the write threw.
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(cause, CFileException::diskFull);
}

// A pipe or a device could make a read, a write or the open itself wait for ever: each is
// refused at once, named as not a regular file.
TEST_F(CFileTest, WhatIsNotARegularFileIsRefusedAtOnce)
{
    const auto fifo = dir / "pipe.syx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<fs::path, unsigned> cases[] = {{fifo, CFile::modeRead},                       // no writer will come
                                                   {fifo, CFile::modeCreate | CFile::modeWrite},  // nor a reader
                                                   {"/dev/zero", CFile::modeRead},
                                                   {"/dev/null", CFile::modeCreate | CFile::modeWrite}};
    for (const auto& [path, flags] : cases) {
        SCOPED_TRACE(path.string() + (flags & CFile::modeWrite ? " for writing" : " for reading"));
        const auto start = std::chrono::steady_clock::now();
        try {
            CFile file(path.string(), flags);
            ADD_FAILURE() << "it opened";
        } catch (const CFileException& e) {
            EXPECT_TRUE(e.m_notRegularFile);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
}

}  // namespace
