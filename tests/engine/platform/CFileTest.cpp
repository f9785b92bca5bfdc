#include "engine/platform/CFile.h"
#include "engine/platform/CFileException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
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
    EXPECT_EQ(CauseOfOpening(dir / "missing.syx", CFile::modeRead), 2);
    EXPECT_EQ(CauseOfOpening(dir / "plain" / "below", CFile::modeRead), 3);  // a file as a folder
    EXPECT_EQ(CauseOfOpening(dir, CFile::modeRead), 5);                      // a folder as a file
    EXPECT_EQ(CauseOfOpening(dir, CFile::modeCreate | CFile::modeWrite), 5);
    if (::geteuid() != 0) {
        fs::permissions(dir / "plain", fs::perms::none);
        EXPECT_EQ(CauseOfOpening(dir / "plain", CFile::modeRead), 5);
    }
}

TEST(CFileException, ErrnoMapping)
{
    const std::pair<int, int> cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3}, {EMFILE, 4},
                                         {ENFILE, 4}, {EACCES, 5},  {EPERM, 5},        {EROFS, 5}, {EISDIR, 5},
                                         {EIO, 10},   {ENOSPC, 13}, {EDQUOT, 13},      {EFBIG, 13}, {EINVAL, 1}};
    for (auto [error, cause] : cases)
        EXPECT_EQ(CFileException::CauseFromErrno(error), cause) << "errno " << error;
}

TEST_F(CFileTest, CreatingEmptiesAnExistingFileAndReadsComeBackWhole)
{
    const auto path = (dir / "data.syx").string();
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
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(buffer[0], 0xF0);
    EXPECT_EQ(buffer[1], 0x00);
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 0u);
}

TEST_F(CFileTest, WritingToAFullDeviceReportsDiskFull)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is missing";
    CFile out("/dev/full", CFile::modeWrite);
    const std::uint8_t byte = 0xF0;
    try {
        out.Write(&byte, 1);
        FAIL() << "a write to /dev/full succeeded";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::diskFull);
    }
}

} // namespace
