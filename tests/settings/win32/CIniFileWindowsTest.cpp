// The settings store over the Windows file calls: merge on save, the lock another copy holds,
// readers never blocked by it, leftovers of saves cut short, what is not a file, and the place
// of the profile under %APPDATA%.
#include "engine/platform/win32/UniqueHandle.h"
#include "settings/CIniFile.h"
#include "tests/support/CTempFolder.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

class CIniFileWindowsTest : public ::testing::Test {
protected:
    // Holds the save lock on the profile through a handle of its own, as another copy does.
    UniqueHandle HoldLock() const
    {
        UniqueHandle handle(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(handle.Valid());
        OVERLAPPED region{};
        region.OffsetHigh = 0x7FFFFFFF;
        EXPECT_TRUE(LockFileEx(handle.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region));
        return handle;
    }
    std::size_t TemporaryFiles() const
    {
        std::size_t count = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(path_.parent_path()))
            count += entry.path().filename().string().rfind(".varnholt.INI.tmp", 0) == 0;
        return count;
    }

    CTempFolder folder_{"varnholt-ini"};
    fs::path path_ = folder_.Folder() / "Roaming" / "Varnholt" / "varnholt.INI";
};

TEST_F(CIniFileWindowsTest, SavesMakeTheFoldersAndMergeWhatOtherCopiesSaved)
{
    CIniFile first(path_.string());
    CIniFile second(path_.string());
    ASSERT_TRUE(first.LoadResult().ok);
    ASSERT_TRUE(first.WriteProfileString("Midi", "Input", "VirMIDI 0-0"));
    ASSERT_TRUE(second.WriteProfileInt("Midi", "Pause", 150));
    ASSERT_TRUE(first.Save().ok);
    const CIniFile::Result saved = second.Save();
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(Contents(path_), "[Midi]\nInput=VirMIDI 0-0\nPause=150\n");
    EXPECT_EQ(CIniFile(path_.string()).GetProfileInt("Midi", "Pause", 0), 150);
    EXPECT_EQ(TemporaryFiles(), 0u);
}

TEST_F(CIniFileWindowsTest, ASaveWaitsForTheLockOfAnotherCopyAndGivesUpAfterAWhile)
{
    CIniFile profile(path_.string());
    fs::create_directories(path_.parent_path());
    {
        UniqueHandle held = HoldLock();
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            held.Reset();
        });
        ASSERT_TRUE(profile.WriteProfileInt("Midi", "Pause", 20));
        const auto start = std::chrono::steady_clock::now();
        const CIniFile::Result result = profile.Save();
        release.join();
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    }
    UniqueHandle held = HoldLock();
    ASSERT_TRUE(profile.WriteProfileInt("Midi", "Pause", 40));
    const CIniFile::Result result = profile.Save();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error,
              "Cannot save the settings file '" + path_.string() + "': another program has kept it locked for 5 s");
    EXPECT_EQ(Contents(path_), "[Midi]\nPause=20\n");
    EXPECT_EQ(TemporaryFiles(), 0u);
}

// Windows' byte-range locks stop other handles from reading what they cover: the save's lock
// must cover no data, or every other reader of the profile would fail while a save runs.
TEST_F(CIniFileWindowsTest, TheSaveLockNeverStopsAReader)
{
    fs::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << "[Midi]\nInput=VirMIDI 0-0\n";
    const UniqueHandle held = HoldLock();
    const CIniFile profile(path_.string());
    ASSERT_TRUE(profile.LoadResult().ok) << profile.LoadResult().error;
    EXPECT_EQ(profile.GetProfileString("Midi", "Input", ""), "VirMIDI 0-0");
}

TEST_F(CIniFileWindowsTest, ASaveRemovesTheTemporaryFilesOfSavesCutShort)
{
    fs::create_directories(path_.parent_path());
    for (const char* name : {".varnholt.INI.tmpAb12Cd", ".varnholt.INI.tmpZZZZZZ"})
        std::ofstream(path_.parent_path() / name) << "partial";
    std::ofstream(path_.parent_path() / ".varnholt.INI.tmp-not-ours") << "kept";
    CIniFile profile(path_.string());
    ASSERT_TRUE(profile.WriteProfileInt("Midi", "Pause", 1));
    ASSERT_TRUE(profile.Save().ok);
    EXPECT_EQ(TemporaryFiles(), 1u);
    EXPECT_TRUE(fs::exists(path_.parent_path() / ".varnholt.INI.tmp-not-ours"));
}

TEST_F(CIniFileWindowsTest, AFolderAtThePlaceOfTheProfileIsRefusedAndKept)
{
    fs::create_directories(path_);
    CIniFile profile(path_.string());
    EXPECT_FALSE(profile.LoadResult().ok);
    EXPECT_EQ(profile.LoadResult().error,
              "Cannot read the settings file '" + path_.string() + "': it is not a regular file");
    ASSERT_TRUE(profile.WriteProfileInt("Midi", "Pause", 1));
    EXPECT_FALSE(profile.Save().ok);
    EXPECT_TRUE(fs::is_directory(path_));
}

// The user made the file read-only: a save says so in the Linux program's words, naming the
// file, and leaves it and its attribute as they were (wine as root could write it all the same).
TEST_F(CIniFileWindowsTest, AReadOnlyFileIsNotReplaced)
{
    {
        CIniFile profile(path_.string());
        ASSERT_TRUE(profile.WriteProfileInt("Midi", "InPort", 1));
        ASSERT_TRUE(profile.Save().ok);
    }
    const std::string original = Contents(path_);
    ASSERT_TRUE(SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY));
    CIniFile profile(path_.string());
    ASSERT_TRUE(profile.LoadResult().ok);
    ASSERT_TRUE(profile.WriteProfileInt("Midi", "InPort", 2));

    const CIniFile::Result saved = profile.Save();
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.error, "Cannot save the settings file '" + path_.string() +
                               "': it is read-only, so it is left as it is (make it writable to save the settings)");
    EXPECT_EQ(Contents(path_), original);
    EXPECT_TRUE(GetFileAttributesW(path_.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(TemporaryFiles(), 0u);
    SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(CIniFileWindowsDefaultPath, IsInTheVarnholtFolderOfAppData)
{
    wchar_t saved[32768] = {};
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", saved, 32768);
    ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", L"C:\\Users\\\u00C5sa\\AppData\\Roaming"));
    EXPECT_EQ(CIniFile::DefaultPath("varnholt"), "C:\\Users\\\xC3\x85sa\\AppData\\Roaming\\Varnholt\\varnholt.INI");
    SetEnvironmentVariableW(L"APPDATA", length > 0 ? saved : nullptr);
}

}  // namespace
