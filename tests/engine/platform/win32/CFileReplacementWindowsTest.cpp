// A received file's replacement over the Windows calls: the target untouched until Commit, one
// replacement of a target at a time, leftovers of a killed program removed, a read-only target
// refused, and nothing left behind by a discard.
#include "engine/platform/CFile.h"
#include "engine/platform/CFileException.h"
#include "engine/platform/CFileReplacement.h"
#include "tests/support/CTempFolder.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class CFileReplacementWindowsTest : public ::testing::Test {
protected:
    std::size_t Temporaries() const
    {
        std::size_t count = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_.Folder()))
            count += entry.path().filename().string().find(CFileReplacement::kSuffix) != std::string::npos;
        return count;
    }

    CTempFolder folder_{"varnholt-replace"};
    std::string target_ = folder_.Write("bank.syx", std::string("old backup"));
};

TEST_F(CFileReplacementWindowsTest, TheTargetChangesOnlyAtTheCommitAndOnlyToWhatWasKept)
{
    {
        CFile file(target_, CFile::modeWrite | CFile::modeReplace);
        file.Write("complete+partial", 16);
        EXPECT_EQ(Contents(target_), "old backup");
        EXPECT_EQ(Temporaries(), 1u);
        file.Commit(8);
        file.Close();
    }
    EXPECT_EQ(Contents(target_), "complete");
    EXPECT_EQ(Temporaries(), 0u);

    // A close without a commit, and a commit of nothing, leave the target as it was.
    for (bool commitNothing : {false, true}) {
        CFile file(target_, CFile::modeWrite | CFile::modeReplace);
        file.Write("lost", 4);
        if (commitNothing)
            file.Commit(0);
        file.Close();
        EXPECT_EQ(Contents(target_), "complete");
        EXPECT_EQ(Temporaries(), 0u);
    }
}

TEST_F(CFileReplacementWindowsTest, ASecondReplacementOfTheSameTargetIsRefusedWhileTheFirstRuns)
{
    CFileReplacement first(target_);
    try {
        CFileReplacement second(target_);
        ADD_FAILURE() << "a second replacement was made";
    } catch (const CFileException& e) {
        EXPECT_TRUE(e.m_busy);
    }
    first.Discard();
    CFileReplacement third(target_);  // free again
    EXPECT_FALSE(third.Committed());
}

TEST_F(CFileReplacementWindowsTest, ALeftoverOfAKilledProgramIsRemovedAndAReadOnlyTargetRefused)
{
    const fs::path leftover = folder_.Folder() / (std::string(".other.syx") + CFileReplacement::kSuffix);
    {
        std::ofstream(leftover, std::ios::binary) << "left by a killed program";
    }
    {
        CFileReplacement replacement(target_);
    }
    EXPECT_FALSE(fs::exists(leftover));

    ASSERT_TRUE(SetFileAttributesW(fs::path(target_).c_str(), FILE_ATTRIBUTE_READONLY));
    try {
        CFileReplacement refused(target_);
        ADD_FAILURE() << "a read-only file was to be replaced";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    }
    SetFileAttributesW(fs::path(target_).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Contents(target_), "old backup");
    EXPECT_EQ(Temporaries(), 0u);
}

}  // namespace
