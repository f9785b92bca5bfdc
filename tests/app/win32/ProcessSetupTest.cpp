// The first start on Windows: the profile of the earlier program (<executable name>.INI in the
// Windows folder, here this test's own name) is copied to the new place once, never over a
// profile that is there, and is itself left as it was.
#include "app/ProcessSetup.h"
#include "tests/support/CTempFolder.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class AdoptEarlierProfileTest : public ::testing::Test {
protected:
    AdoptEarlierProfileTest()
    {
        wchar_t windows[MAX_PATH] = {};
        GetWindowsDirectoryW(windows, MAX_PATH);
        wchar_t module[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, module, MAX_PATH);
        earlier_ = fs::path(windows) / (fs::path(module).stem().native() + L".INI");
    }
    ~AdoptEarlierProfileTest() override { fs::remove(earlier_); }

    CTempFolder folder_{"varnholt-adopt"};
    fs::path earlier_;
    fs::path target_ = folder_.Folder() / "Roaming" / "Varnholt" / "varnholt.INI";
    const std::string kEarlier = "[Midi]\r\nOutput=3\r\n[Commands]\r\nCommand1=F0 41 10 42 11 F7\r\n";
};

TEST_F(AdoptEarlierProfileTest, TheEarlierProfileIsCopiedOnceToTheNewPlace)
{
    {
        std::ofstream(earlier_, std::ios::binary) << kEarlier;
    }
    std::string reason;
    ASSERT_TRUE(processsetup::AdoptEarlierProfile(target_.string(), reason)) << reason;
    EXPECT_EQ(Contents(target_), kEarlier);
    EXPECT_EQ(Contents(earlier_), kEarlier);

    // Once there, the new profile is the program's: a later start copies nothing over it.
    {
        std::ofstream(target_, std::ios::binary) << "[Midi]\nOutput=0\n";
    }
    ASSERT_TRUE(processsetup::AdoptEarlierProfile(target_.string(), reason)) << reason;
    EXPECT_EQ(Contents(target_), "[Midi]\nOutput=0\n");
}

TEST_F(AdoptEarlierProfileTest, WithoutAnEarlierProfileNothingIsMade)
{
    fs::remove(earlier_);
    std::string reason;
    EXPECT_TRUE(processsetup::AdoptEarlierProfile(target_.string(), reason));
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_FALSE(fs::exists(target_.parent_path()));
}

TEST_F(AdoptEarlierProfileTest, ACopyThatFailsSaysWhy)
{
    {
        std::ofstream(earlier_, std::ios::binary) << kEarlier;
    }
    // A file where the new profile's folder would be made.
    fs::create_directories(target_.parent_path().parent_path());
    {
        std::ofstream(target_.parent_path(), std::ios::binary) << "x";
    }
    std::string reason;
    EXPECT_FALSE(processsetup::AdoptEarlierProfile(target_.string(), reason));
    EXPECT_NE(reason.find("Cannot copy the earlier settings '"), std::string::npos) << reason;
    EXPECT_NE(reason.find(target_.string()), std::string::npos) << reason;
}

}  // namespace
