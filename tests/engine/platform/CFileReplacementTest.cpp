// The replacement of a user's file by a receive: the target untouched until the commit, only the
// bytes kept reaching it, links replaced where they point, one replacement of a target at a
// time, and the temporaries of killed programs cleared.
#include "engine/platform/CFileReplacement.h"
#include "engine/platform/CFile.h"
#include "engine/platform/CFileException.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own and removes it with all it holds, so the counts of
// directory entries below see only what the test itself brought about.
class CFileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the six X characters in place, so it needs a string
        // that can be changed.
        std::string pattern = (fs::temp_directory_path() / "varnholt-replace.XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(dir); }

    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Rebuilds the name a replacement gives its temporary: a dot, the target's file name and
    // kSuffix, in the target's own folder. The tests use it to look at a temporary or to plant
    // one, so it must follow any change of that naming.
    static fs::path Temporary(const fs::path& target)
    {
        return target.parent_path() / ("." + target.filename().string() + CFileReplacement::kSuffix);
    }
    // The error a replacement of target fails with; nullopt when it is made.
    static std::optional<CFileException> Refusal(const fs::path& target)
    {
        try {
            // A replacement that is made ends again at once without a commit, so a successful try
            // neither changes the target nor keeps it busy.
            CFileReplacement replacement(target.string());
        } catch (const CFileException& error) {
            return error;
        }
        return std::nullopt;
    }

    fs::path dir;
};

TEST_F(CFileReplacementTest, TheTargetStaysAsItWasUntilTheCommitKeepsTheBytesAsked)
{
    const fs::path target = dir / "bank.syx";
    Write(target, "old backup");
    ::chmod(target.c_str(), 0600);
    // Fixed at 022 while the file is opened, so that the mode expected below is known: 0666
    // without 022 is 0644. The old file has 0600, which tells the two apart. The caller's mask is
    // put back straight after.
    const mode_t umask = ::umask(022);
    {
        CFile file(target.string(), CFile::modeWrite | CFile::modeReplace);
        ::umask(umask);
        // A whole SysEx of three bytes and the first two of another. Commit(3) keeps F0 01 F7 and
        // drops F0 02.
        file.Write("\xF0\x01\xF7\xF0\x02", 5);
        EXPECT_EQ(Read(target), "old backup");
        // Read while the file is still open, so the bytes must have reached the temporary without
        // waiting for a close.
        EXPECT_EQ(Read(Temporary(target)), "\xF0\x01\xF7\xF0\x02");
        file.Commit(3);
        file.Close();
    }
    EXPECT_EQ(Read(target), "\xF0\x01\xF7");
    EXPECT_FALSE(fs::exists(Temporary(target)));
    // As a new file there gets it, not the old file's.
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));

    for (const bool commitNothing : {true, false}) {
        SCOPED_TRACE(commitNothing ? "a commit of 0 bytes" : "closed without a commit");
        {
            // Neither case calls Close: leaving the scope has to end the replacement and remove
            // the temporary. A commit of 0 bytes must not empty the target either.
            CFile file(target.string(), CFile::modeWrite | CFile::modeReplace);
            file.Write("\xF0\x03", 2);
            if (commitNothing)
                file.Commit(0);
        }
        EXPECT_EQ(Read(target), "\xF0\x01\xF7");
        EXPECT_FALSE(fs::exists(Temporary(target)));
    }
}

TEST_F(CFileReplacementTest, ALinkIsReplacedWhereItPointsAndStays)
{
    fs::create_directory(dir / "real");
    Write(dir / "real" / "bank.syx", "old");
    fs::create_symlink("real/bank.syx", dir / "link.syx");
    // The file it names does not exist yet but its folder does, so the replacement can create it
    // there.
    fs::create_symlink("real/new.syx", dir / "dangling.syx");
    for (const char* name : {"link.syx", "dangling.syx"}) {
        CFileReplacement replacement((dir / name).string());
        // Written straight to the descriptor, without a CFile in between; the commit is told the
        // length.
        ASSERT_EQ(::write(replacement.Fd(), "\xF0\xF7", 2), 2);
        replacement.Commit(2);
    }
    EXPECT_EQ(Read(dir / "real" / "bank.syx"), "\xF0\xF7");
    EXPECT_EQ(Read(dir / "real" / "new.syx"), "\xF0\xF7");
    EXPECT_EQ(fs::read_symlink(dir / "link.syx"), "real/bank.syx");
    EXPECT_EQ(fs::read_symlink(dir / "dangling.syx"), "real/new.syx");
    // The two are bank.syx and new.syx; a temporary left beside either of them would make it
    // three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator{}), 2);
}

TEST_F(CFileReplacementTest, ASecondReplacementOfOneTargetIsRefusedUntilTheFirstEnds)
{
    const fs::path target = dir / "same.syx";
    Write(target, "backup");
    fs::create_symlink("same.syx", dir / "alias.syx");
    // Optional, so that the first replacement can be ended in the middle of the test.
    auto first = std::make_optional<CFileReplacement>(target.string());
    for (const fs::path& second : {target, dir / "alias.syx"}) {
        SCOPED_TRACE(second.string());
        const std::optional<CFileException> refusal = Refusal(second);
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refusal->m_busy);
        // The message has to name the path the caller gave, so for the alias it is the link and
        // not the file behind it.
        EXPECT_NE(std::string(refusal->what()).find(second.string()), std::string::npos) << refusal->what();
    }
    EXPECT_TRUE(fs::exists(Temporary(target))) << "the refused one removed the first one's file";
    first.reset();
    // Passes only when the first one's end has freed the target. This try also ends without a
    // commit, so the backup is still there.
    EXPECT_FALSE(Refusal(target));
    EXPECT_EQ(Read(target), "backup");
}

// A program killed while it recorded leaves its temporary, unlocked: the next replacement in the
// folder removes it, and leaves alone the one of a recording still under way.
TEST_F(CFileReplacementTest, TemporariesLeftByKilledProgramsGoWithTheNextReplacementInTheFolder)
{
    // These are written by a plain stream that locks nothing and is closed at once, so they look
    // like the files of a killed program.
    Write(Temporary(dir / "killed.syx"), "\xF0\x01");
    Write(Temporary(dir / "bank.syx"), "\xF0\x02");
    Write(dir / ".notes.txt", "the user's own");
    // Made first and alive until the test ends, so its temporary is in use while the next
    // replacement clears the folder.
    CFileReplacement running((dir / "running.syx").string());
    CFileReplacement next((dir / "bank.syx").string());
    EXPECT_FALSE(fs::exists(Temporary(dir / "killed.syx")));
    EXPECT_TRUE(fs::exists(Temporary(dir / "running.syx")));
    // The planted leftover held two bytes, so a size of 0 shows that the new replacement began
    // afresh.
    EXPECT_EQ(fs::file_size(Temporary(dir / "bank.syx")), 0u) << "a leftover of its own target is not written on";
    EXPECT_EQ(Read(dir / ".notes.txt"), "the user's own");
}

TEST_F(CFileReplacementTest, WhatCannotBeReplacedIsRefusedAndLeftAsItIs)
{
    fs::create_directory(dir / "folder.syx");
    ASSERT_EQ(::mkfifo((dir / "fifo.syx").c_str(), 0600), 0);
    // Here even the folder behind the link is missing, unlike a dangling link into an existing
    // folder, so there is nowhere to put the file.
    fs::create_symlink("missing/x.syx", dir / "nowhere.syx");
    Write(dir / "protected.syx", "a backup the user made read-only");
    ::chmod((dir / "protected.syx").c_str(), 0444);
    // The folder can be written to, so the refusal has to come from the file's own mode.
    const std::optional<CFileException> readOnly = Refusal(dir / "protected.syx");
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(readOnly->m_cause, CFileException::accessDenied);
    EXPECT_EQ(Read(dir / "protected.syx"), "a backup the user made read-only");
    const std::optional<CFileException> folder = Refusal(dir / "folder.syx");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->m_cause, CFileException::accessDenied);
    const std::optional<CFileException> fifo = Refusal(dir / "fifo.syx");
    ASSERT_TRUE(fifo);
    EXPECT_TRUE(fifo->m_notRegularFile);
    const std::optional<CFileException> nowhere = Refusal(dir / "nowhere.syx");
    ASSERT_TRUE(nowhere);
    EXPECT_EQ(nowhere->m_cause, CFileException::fileNotFound);
    EXPECT_TRUE(fs::is_directory(dir / "folder.syx"));
    // The four are folder.syx, fifo.syx, nowhere.syx and protected.syx, as set up above.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 4) << "a temporary was left";
}

}  // namespace
