// The settings profile against real files in a temporary folder: reading hand-edited files,
// keeping their content on save, atomic replacement, failures and hostile input.
#include "settings/CIniFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Binary mode keeps CR bytes, so a test can tell CRLF from LF. A path that cannot be opened gives
// an empty string rather than an error, so comparing with non-empty content then fails.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Truncates and rewrites the file in place, so an existing file keeps its inode and mode. The
// ASSERT returns only from this helper; after a failed write the calling test still runs on with
// the failure recorded.
void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// Lists hidden names too, which is what lets a test prove that a save left no temporary file
// behind. The set makes the comparison independent of the order in which the folder is read.
std::set<std::string> Entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The mask drops the file type and the set-id bits, so the result compares directly with a literal
// such as 0644. stat() follows a symbolic link, so the mode would be that of its target.
mode_t ModeOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// A profile as someone edits it by hand: CRLF, blanks, comments, keys before any section,
// a line without '=', unknown sections.
const std::string kHandEdited =
    "; Varnholt settings\r\n"
    "Version=2\r\n"
    "\r\n"
    "[MIDI]\r\n"
    "  InPort = 3 \r\n"
    "; the port the dump goes to\r\n"
    "OutPort=5\r\n"
    "loose text without equals\r\n"
    "\r\n"
    "# next section\r\n"
    "[Requests]\r\n"
    "Name1=Dump all\r\n"
    "Command1 =\tF0 43 20 7A F7\r\n"
    "[Unknown]\r\n"
    "Foo = bar\r\n";

// Gives the text as a save is expected to write it. A CR is dropped only when an LF comes right
// after it: "a\r\r\nb" becomes "a\r\nb", and a lone CR or one at the very end of the text stays.
std::string WithLfLineEnds(std::string text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            result += text[i];
    }
    return result;
}

class CIniFileTest : public ::testing::Test {
protected:
    // mkdtemp writes the real name over the six X characters in place, so it needs the string's
    // own writable buffer, and pattern names the new folder afterwards. With a folder of its own,
    // no test sees the files of another.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "varnholt-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        folder_ = pattern;
        path_ = folder_ / "varnholt.INI";
    }
    // A test may stop while its folder is still read-only, and then the files inside could not be
    // deleted. The owner's rights are added back first, and the error_code overloads keep a failed
    // cleanup from throwing.
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
    // SetUp only composes this path and does not create the file, so each test begins without a
    // profile unless it writes one.
    fs::path path_;
};

TEST_F(CIniFileTest, MissingFileIsAnEmptyProfileAndIsCreatedWithItsFoldersOnSave)
{
    const fs::path path = folder_ / "config" / "deeper" / "varnholt.INI";
    CIniFile ini(path.string());
    // A missing file counts as a successful load of an empty profile. Only a file that is there
    // but cannot be used, or a path that cannot be followed, is expected to fail.
    EXPECT_TRUE(ini.LoadResult().ok) << ini.LoadResult().error;
    EXPECT_EQ(ini.GetProfileInt("MIDI", "InPort", 42), 42);
    EXPECT_EQ(ini.GetProfileString("MIDI", "Name", "none"), "none");
    EXPECT_FALSE(ini.HasKey("MIDI", "InPort"));

    // Writes change the profile in memory; the file and its two missing parent folders appear only
    // with Save().
    ASSERT_TRUE(ini.WriteProfileInt("MIDI", "InPort", -3));
    ASSERT_TRUE(ini.WriteProfileString("Requests", "Name1", "Dump all"));
    const CIniFile::Result saved = ini.Save();
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_TRUE(saved.error.empty());

    // A blank line separates a new section from what comes before it, but the first section of an
    // empty file gets none.
    EXPECT_EQ(ReadBytes(path), "[MIDI]\nInPort=-3\n\n[Requests]\nName1=Dump all\n");
    // mkstemp creates files with mode 0600, so a new profile that came from such a temporary file
    // has to be given the wider mode explicitly.
    EXPECT_EQ(ModeOf(path), 0644u);
    CIniFile reloaded(path.string());
    EXPECT_EQ(reloaded.GetProfileInt("midi", "inport", 0), -3);
}

TEST_F(CIniFileTest, ReadsHandEditedFile)
{
    WriteBytes(path_, kHandEdited);
    const CIniFile ini(path_.string());
    ASSERT_TRUE(ini.LoadResult().ok) << ini.LoadResult().error;

    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;  // nullopt: not a key
    };
    // Section and key names match without regard to case or surrounding blanks. The empty section
    // name reaches keys above the first header, which is why Version is found under "" and not
    // under MIDI. Comments and lines without '=' must not turn up as keys.
    const Case cases[] = {
        {"MIDI", "InPort", "3"},
        {"midi", "INPORT", "3"},
        {" MIDI ", "\tinport ", "3"},
        {"MIDI", "OutPort", "5"},
        {"Requests", "command1", "F0 43 20 7A F7"},
        {"REQUESTS", "Name1", "Dump all"},
        {"Unknown", "FOO", "bar"},
        {"", "version", "2"},
        {"MIDI", "Version", std::nullopt},
        {"MIDI", "Name1", std::nullopt},
        {"MIDI", "loose text without equals", std::nullopt},
        {"MIDI", "; the port the dump goes to", std::nullopt},
        {"Requests", "# next section", std::nullopt},
        {"Missing", "InPort", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("["s + c.section + "] " + c.key);
        EXPECT_EQ(ini.HasKey(c.section, c.key), c.value.has_value());
        // "<default>" occurs nowhere in the file, so getting it back can only mean that the key
        // was not found.
        EXPECT_EQ(ini.GetProfileString(c.section, c.key, "<default>"), c.value.value_or("<default>"));
    }
}

TEST_F(CIniFileTest, IntegersParseLikeTheClassicProfileFunction)
{
    struct Case {
        const char* text;
        int expected;
    };
    // Parsing takes an optional sign and the digits right after it, then stops: "12abc" gives 12,
    // "0x10" stops at the x and gives 0, and "- 5" has no digit after its sign and gives 0.
    // Numbers beyond the int range are clamped to INT_MAX or INT_MIN instead of wrapping.
    const Case cases[] = {
        {"12", 12},
        {"  -5", -5},
        {"+7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"007", 7},
        {"3.9", 3},
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999", INT_MIN},
    };
    std::string content = "[N]\n";
    // Each text gets a key named after its index, such as "k3 = 12abc", so one file serves the
    // whole table and the loop below finds each value by the same index.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        content += "k" + std::to_string(i) + " = " + cases[i].text + "\n";
    WriteBytes(path_, content);
    const CIniFile ini(path_.string());

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("value '"s + cases[i].text + "'");
        // The default of 77 is for a missing key only. A key that is present but holds no number,
        // even an empty value, reads as 0.
        EXPECT_EQ(ini.GetProfileInt("N", "k" + std::to_string(i), 77), cases[i].expected);
    }
    EXPECT_EQ(ini.GetProfileInt("N", "missing", 77), 77);
}

TEST_F(CIniFileTest, SaveKeepsEverythingElseAndPlacesChangesAndNewKeys)
{
    WriteBytes(path_, kHandEdited);
    CIniFile ini(path_.string());
    ASSERT_TRUE(ini.WriteProfileInt("midi", "INPORT", 7));     // changed in place
    ASSERT_TRUE(ini.WriteProfileString("Midi", "Thru", "1"));  // new key, existing section
    ASSERT_TRUE(ini.WriteProfileString("REQUESTS", "Name1", "Identity"));
    ASSERT_TRUE(ini.WriteProfileString("Window", "Width", "800"));  // new section
    const CIniFile::Result saved = ini.Save();
    ASSERT_TRUE(saved.ok) << saved.error;

    // The changed InPort line keeps its indentation, its spelling and the blanks around '=', and
    // loses only the trailing blank. Thru goes after the last text line of [MIDI], ahead of the
    // blank line and the comment that lead into [Requests], so that comment stays with its
    // section. Line ends become LF throughout, on untouched lines too.
    EXPECT_EQ(ReadBytes(path_),
              "; Varnholt settings\n"
              "Version=2\n"
              "\n"
              "[MIDI]\n"
              "  InPort = 7\n"
              "; the port the dump goes to\n"
              "OutPort=5\n"
              "loose text without equals\n"
              "Thru=1\n"
              "\n"
              "# next section\n"
              "[Requests]\n"
              "Name1=Identity\n"
              "Command1 =\tF0 43 20 7A F7\n"
              "[Unknown]\n"
              "Foo = bar\n"
              "\n"
              "[Window]\n"
              "Width=800\n");
}

TEST_F(CIniFileTest, RemoveKeyDropsOnlyThatLine)
{
    WriteBytes(path_, kHandEdited);
    CIniFile ini(path_.string());
    // The return value tells whether a line was removed, so the same call repeated below gives
    // false.
    EXPECT_TRUE(ini.RemoveKey("midi", "OUTPORT"));
    EXPECT_FALSE(ini.RemoveKey("MIDI", "OutPort"));
    EXPECT_FALSE(ini.RemoveKey("MIDI", "Name1"));  // lives in another section
    EXPECT_FALSE(ini.HasKey("MIDI", "OutPort"));
    EXPECT_EQ(ini.GetProfileInt("MIDI", "OutPort", -1), -1);
    ASSERT_TRUE(ini.Save().ok);

    // The expected text is derived from the input: convert the line ends, then cut out the single
    // OutPort line. That way the comparison covers the comments, the blanks and the other sections
    // as well.
    std::string expected = WithLfLineEnds(kHandEdited);
    const std::string removedLine = "OutPort=5\n";
    expected.erase(expected.find(removedLine), removedLine.size());
    EXPECT_EQ(ReadBytes(path_), expected);
    EXPECT_FALSE(CIniFile(path_.string()).HasKey("MIDI", "OutPort"));
}

TEST_F(CIniFileTest, FirstDuplicateWinsAndIsTheOneWritten)
{
    // [S] and [s] name the same section, so the file holds three entries for one key, spread over
    // two headers.
    WriteBytes(path_, "[S]\nk=first\nK = second\n[s]\nk=third\n");
    CIniFile ini(path_.string());
    EXPECT_EQ(ini.GetProfileString("S", "k", ""), "first");

    ASSERT_TRUE(ini.WriteProfileString("s", "K", "changed"));
    ASSERT_TRUE(ini.Save().ok);
    // Only the first entry changes, and it keeps the file's own lower-case k although the call
    // said "K". The later duplicates stay hidden behind it, as they were on load.
    EXPECT_EQ(ReadBytes(path_), "[S]\nk=changed\nK = second\n[s]\nk=third\n");

    // Removing takes every duplicate, so the key is gone rather than replaced by the next one.
    EXPECT_TRUE(ini.RemoveKey("S", "k"));
    EXPECT_FALSE(ini.HasKey("S", "k"));
    ASSERT_TRUE(ini.Save().ok);
    // All three entries go, the one under the second header included, while the two headers stay
    // even with nothing left below them.
    EXPECT_EQ(ReadBytes(path_), "[S]\n[s]\n");
}

TEST_F(CIniFileTest, SaveReplacesTheFileAndKeepsItsMode)
{
    WriteBytes(path_, "[MIDI]\nInPort=1\n");
    // 0640 differs both from the 0644 of a new profile and from mkstemp's 0600, so finding it
    // after the save proves that the mode was carried over from the old file.
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);

    CIniFile ini(path_.string());
    ASSERT_TRUE(ini.WriteProfileInt("MIDI", "InPort", 2));
    const CIniFile::Result saved = ini.Save();
    ASSERT_TRUE(saved.ok) << saved.error;

    struct stat after {};
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    // A rename puts a different inode at the path, while writing in place would keep the old one.
    // Replacing means a reader sees either the whole old file or the whole new one.
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced";
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadBytes(path_), "[MIDI]\nInPort=2\n");
    // The temporary file must have become the profile, so nothing else may remain in the folder.
    EXPECT_EQ(Entries(folder_), std::set<std::string>{"varnholt.INI"});
}

TEST_F(CIniFileTest, SaveThroughSymbolicLinkWritesItsTarget)
{
    fs::create_directory(folder_ / "dotfiles");
    const fs::path target = folder_ / "dotfiles" / "varnholt.INI";
    WriteBytes(target, "[MIDI]\nInPort=1\n");
    fs::create_symlink(target, path_);

    CIniFile ini(path_.string());
    ASSERT_TRUE(ini.WriteProfileInt("MIDI", "InPort", 2));
    ASSERT_TRUE(ini.Save().ok);

    // A rename onto path_ itself would swap the link for a plain file and leave the target stale,
    // so the save has to resolve the link first and replace the file it points to.
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(ReadBytes(target), "[MIDI]\nInPort=2\n");
    EXPECT_EQ(Entries(folder_ / "dotfiles"), std::set<std::string>{"varnholt.INI"});

    // A link to a file that is gone is refused, and left as it is.
    fs::remove(target);
    CIniFile dangling(path_.string());
    ASSERT_TRUE(dangling.WriteProfileInt("MIDI", "InPort", 3));
    // Here the refusal comes from Save(); changing a value through the dangling link is still
    // accepted in memory.
    const CIniFile::Result saved = dangling.Save();
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find("symbolic link to a file that does not exist"), std::string::npos) << saved.error;
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_TRUE(Entries(folder_ / "dotfiles").empty());
}

// The user made the file read-only (as root too: its mode says so): a save says it cannot
// write it, naming it, and leaves it, its mode and its folder as they were.
TEST_F(CIniFileTest, AReadOnlyFileIsNotReplaced)
{
    const std::string original = "[MIDI]\nInPort=1\n";
    WriteBytes(path_, original);
    // Replacing a file by rename needs write permission on the folder, not on the file, so the
    // system alone would let the save through. The refusal therefore has to come from looking at
    // the file's mode, and that also makes it hold for root.
    ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
    CIniFile ini(path_.string());
    ASSERT_TRUE(ini.LoadResult().ok);
    ASSERT_TRUE(ini.WriteProfileInt("MIDI", "InPort", 2));

    const CIniFile::Result saved = ini.Save();
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.error, "Cannot save the settings file '" + path_.string() +
                               "': it is read-only, so it is left as it is (make it writable to save the settings)");
    EXPECT_EQ(ReadBytes(path_), original);
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0444));
    EXPECT_EQ(Entries(folder_), std::set<std::string>{"varnholt.INI"});
    ::chmod(path_.c_str(), 0644);
}

TEST_F(CIniFileTest, FailedSaveIntoReadOnlyFolderKeepsTheOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where folder permissions do not bind; "
                        "SaveFailingMidwayKeepsTheOldFile covers a failing write";
    const std::string original = "[MIDI]\r\nInPort=1\r\n";
    WriteBytes(path_, original);
    CIniFile ini(path_.string());
    ASSERT_TRUE(ini.WriteProfileInt("MIDI", "InPort", 2));
    // Without write permission on the folder no temporary file can be created in it, although the
    // profile itself is still writable. The profile is loaded before this, so only the save meets
    // the obstacle.
    ASSERT_EQ(::chmod(folder_.c_str(), 0500), 0);

    const CIniFile::Result saved = ini.Save();
    ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
    EXPECT_FALSE(saved.ok);
    // The message has to carry both the path and the system's own reason, so that a user can tell
    // which file failed and why.
    EXPECT_NE(saved.error.find(path_.string()), std::string::npos) << saved.error;
    EXPECT_NE(saved.error.find(std::strerror(EACCES)), std::string::npos) << saved.error;
    EXPECT_EQ(ReadBytes(path_), original);
    EXPECT_EQ(Entries(folder_), std::set<std::string>{"varnholt.INI"});
}

// A file size limit makes write() fail part way, as a full disk does, and binds root too.
TEST_F(CIniFileTest, SaveFailingMidwayKeepsTheOldFile)
{
    const std::string original = "[MIDI]\r\nInPort=1\r\n";
    WriteBytes(path_, original);
    CIniFile ini(path_.string());
    // The value is 20000 bytes and the limit set below is 4096, so the save can write a first part
    // and then fails before the end.
    ASSERT_TRUE(ini.WriteProfileString("MIDI", "Name", std::string(20000, 'n')));

    rlimit saved_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, write() fails with EFBIG instead, and the save can report it.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_limit;
    // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
    // limit, which the restore after the save depends on.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const CIniFile::Result saved = ini.Save();
    // The limit applies to the whole process, so it is put back before anything is checked; later
    // writes, including those of other tests, would otherwise fail as well.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find(path_.string()), std::string::npos) << saved.error;
    EXPECT_NE(saved.error.find(std::strerror(EFBIG)), std::string::npos) << saved.error;
    EXPECT_EQ(ReadBytes(path_), original);
    EXPECT_EQ(Entries(folder_), std::set<std::string>{"varnholt.INI"});

    // The change was kept for the next save.
    ASSERT_TRUE(ini.Save().ok);
    EXPECT_EQ(CIniFile(path_.string()).GetProfileString("MIDI", "Name", ""), std::string(20000, 'n'));
}

TEST_F(CIniFileTest, PathUnderARegularFileFailsWithTheReason)
{
    WriteBytes(folder_ / "plain", "not a folder");
    const fs::path path = folder_ / "plain" / "varnholt.INI";
    CIniFile ini(path.string());
    // A path that runs through a regular file is not the same as a missing profile: the load
    // reports an error here, where a merely absent folder gives an empty profile.
    EXPECT_FALSE(ini.LoadResult().ok);
    // Changes are accepted in memory even after a failed load; it is Save() that refuses.
    ASSERT_TRUE(ini.WriteProfileInt("MIDI", "InPort", 2));

    const CIniFile::Result saved = ini.Save();
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find(path.string()), std::string::npos) << saved.error;
    EXPECT_EQ(ReadBytes(folder_ / "plain"), "not a folder");
}

TEST_F(CIniFileTest, UnreadableProfileIsReportedAndNotOverwritten)
{
    // A folder at the path cannot be read by anyone, root included.
    fs::create_directory(path_);
    CIniFile ini(path_.string());
    EXPECT_FALSE(ini.LoadResult().ok);
    EXPECT_NE(ini.LoadResult().error.find(path_.string()), std::string::npos) << ini.LoadResult().error;
    // After a failed load the profile acts as empty, so reads return the caller's default.
    EXPECT_EQ(ini.GetProfileInt("MIDI", "InPort", 9), 9);
    ASSERT_TRUE(ini.WriteProfileInt("MIDI", "InPort", 2));
    EXPECT_FALSE(ini.Save().ok);
    EXPECT_TRUE(fs::is_directory(path_));
}

TEST_F(CIniFileTest, FileWithoutReadPermissionIsReportedAndNotOverwritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where file permissions do not bind";
    WriteBytes(path_, "[MIDI]\nInPort=1\n");
    // Mode 0200 leaves the file writable but unreadable, so the check for a read-only file cannot
    // be what stops this save. Writing would lose content that was never read.
    ASSERT_EQ(::chmod(path_.c_str(), 0200), 0);
    CIniFile ini(path_.string());
    EXPECT_FALSE(ini.LoadResult().ok);
    EXPECT_NE(ini.LoadResult().error.find(std::strerror(EACCES)), std::string::npos) << ini.LoadResult().error;
    EXPECT_FALSE(ini.Save().ok);
    // The test itself needs read permission again before it can compare the content.
    ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
    EXPECT_EQ(ReadBytes(path_), "[MIDI]\nInPort=1\n");
}

TEST_F(CIniFileTest, LineBreaksInNamesAndValuesCannotAddKeys)
{
    struct Case {
        std::string section;
        std::string key;
        std::string value;
        std::string storedSection, storedKey, storedValue;
    };
    // Each control character except tab becomes one blank, so "\r\n" turns into two blanks and
    // "\n" into one. The s suffix keeps the text after the embedded NUL, which a plain literal
    // would cut off. Names are treated like values: "Name\nNAME5" is stored as the single key
    // "Name NAME5".
    const Case cases[] = {
        {"Requests", "Command1", "a\r\nNAME5=x", "Requests", "Command1", "a  NAME5=x"},
        {"Requests", "Command1", "a\nNAME5=x", "Requests", "Command1", "a NAME5=x"},
        {"Requests", "Command1", "a\rNAME5=x", "Requests", "Command1", "a NAME5=x"},
        {"Requests", "Command1", "x\n[Other]\nNAME5=1", "Requests", "Command1", "x [Other] NAME5=1"},
        {"Requests", "Command1", "a\0NAME5\x1b=x"s, "Requests", "Command1", "a NAME5 =x"},
        {"Requests", "Command1", "keeps\ttab", "Requests", "Command1", "keeps\ttab"},
        {"Requests", "Name\nNAME5", "x", "Requests", "Name NAME5", "x"},
        {"Requests\n[Other", "Name", "x", "Requests [Other", "Name", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("value '" + c.storedValue + "'");
        // Starting each case without a file makes the last check exact: one header and one key
        // line, with nothing carried over from the case before.
        fs::remove(path_);
        CIniFile ini(path_.string());
        ASSERT_TRUE(ini.WriteProfileString(c.section, c.key, c.value));
        ASSERT_TRUE(ini.Save().ok);

        const CIniFile reloaded(path_.string());
        EXPECT_EQ(reloaded.GetProfileString(c.storedSection, c.storedKey, "<default>"), c.storedValue);
        // NAME5 is looked up in each section that a split line could have put it in, including the
        // one whose stored name contains a bracket.
        for (const char* section : {"Requests", "Other", "Requests [Other"})
            EXPECT_FALSE(reloaded.HasKey(section, "NAME5")) << section;
        EXPECT_EQ(ReadBytes(path_), "[" + c.storedSection + "]\n" + c.storedKey + "=" + c.storedValue + "\n");
    }
}

TEST_F(CIniFileTest, NamesThatCannotBeStoredAreRefused)
{
    const std::string original = "Version=2\n[S]\nk=1\n";
    WriteBytes(path_, original);
    struct Case {
        std::string section;
        std::string key;
    };
    // These names would not read back as written: a ']' ends the header early, "a=b" would come
    // back as key a, and a leading ';', '#' or '[' makes the line a comment or a header. "\n[k" is
    // refused because the line break turns into a blank, and trimming that leaves "[k". Version
    // under "" can be read but not written, as there is no header to write it under.
    const Case cases[] = {
        {"", "Version"}, {" \t", "k"}, {"S", ""},   {"S", " \t "}, {"a]b", "k"},
        {"S", "a=b"},    {"S", ";k"},  {"S", "#k"}, {"S", "[k"},   {"S", "\n[k"},
    };
    CIniFile ini(path_.string());
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.section + "] " + c.key);
        EXPECT_FALSE(ini.WriteProfileString(c.section, c.key, "x"));
        EXPECT_FALSE(ini.WriteProfileInt(c.section, c.key, 5));
    }
    EXPECT_FALSE(ini.RemoveKey("", "Version"));
    // Refused calls must leave no trace, so this save has nothing to apply and writes the same
    // bytes again.
    ASSERT_TRUE(ini.Save().ok);
    EXPECT_EQ(ReadBytes(path_), original);
}

TEST_F(CIniFileTest, LongValuesAreNeverCut)
{
    // The first and last characters differ from the rest, so a value cut or shifted at either end
    // cannot pass for the right one.
    std::string value(100000, 'v');
    value[0] = 'F';
    value.back() = '7';
    {
        CIniFile ini(path_.string());
        ASSERT_TRUE(ini.WriteProfileString("Requests", "Command1", value));
        ASSERT_TRUE(ini.Save().ok);
    }
    EXPECT_EQ(CIniFile(path_.string()).GetProfileString("Requests", "Command1", ""), value);

    // The same long value as a hand-edited CRLF line with padding. Next checks that reading goes
    // on correctly on the line after it.
    WriteBytes(path_, "[Requests]\r\nCommand1 =  " + value + "  \r\nNext=1\r\n");
    const CIniFile edited(path_.string());
    EXPECT_EQ(edited.GetProfileString("Requests", "Command1", ""), value);
    EXPECT_EQ(edited.GetProfileInt("Requests", "Next", 0), 1);
}

TEST_F(CIniFileTest, GarbageBeforeASectionDoesNotDisturbIt)
{
    // Unclosed and empty headers, stray equals signs, NUL bytes, lone CRs and a line of 1 MiB. The
    // entry "k=v\0tail" also sets a k above the first header, which must not be taken for the k in
    // [S].
    const std::string garbage[] = {
        "",
        "\n\n\n",
        "=",
        "==x",
        "[",
        "[]",
        "]]]=[[[",
        "[[[[",
        std::string(1000, '\0'),
        "\r\r\r",
        "\xff\xfe\x00\x01\x80[S"s,
        "k=v\0tail"s,
        std::string(1 << 20, 'x'),
    };
    for (const std::string& prefix : garbage) {
        SCOPED_TRACE("garbage of " + std::to_string(prefix.size()) + " bytes");
        // The newline ends whatever line the garbage left open, so [S] starts a line of its own.
        // Without it a prefix such as "[" would run into the header.
        WriteBytes(path_, prefix + "\n[S]\nk=v\n");
        const CIniFile ini(path_.string());
        EXPECT_TRUE(ini.LoadResult().ok) << ini.LoadResult().error;
        EXPECT_EQ(ini.GetProfileString("S", "k", "<default>"), "v");
    }
}

TEST_F(CIniFileTest, BinaryFileLoadsAndIsKeptOnSave)
{
    // The standard fixes the output of mt19937 for a given seed, so each run tests the same bytes
    // and a failure can be repeated.
    std::mt19937 random(20240611u);
    std::string binary(1 << 20, '\0');
    for (char& c : binary)
        c = static_cast<char>(random() & 0xff);
    WriteBytes(path_, binary);

    CIniFile ini(path_.string());
    ASSERT_TRUE(ini.LoadResult().ok) << ini.LoadResult().error;
    ASSERT_TRUE(ini.WriteProfileString("Varnholt Test", "Key", "value"));
    ASSERT_TRUE(ini.Save().ok);

    // Line ends are the only change allowed to the original bytes: CRLF becomes LF, and a last
    // line without an end gets one so that the new section can follow. Lone CRs, NULs and other
    // bytes must survive.
    std::string kept = WithLfLineEnds(binary);
    if (kept.back() != '\n')
        kept += '\n';
    const std::string written = ReadBytes(path_);
    ASSERT_GE(written.size(), kept.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing a megabyte of binary data.
    EXPECT_TRUE(written.compare(0, kept.size(), kept) == 0) << "the original lines were changed";
    EXPECT_EQ(CIniFile(path_.string()).GetProfileString("Varnholt Test", "Key", ""), "value");
}

TEST_F(CIniFileTest, ProfileAtTheSizeLimitLoads)
{
    WriteBytes(path_, "[MIDI]\nInPort=4\n");
    // resize_file pads with zero bytes up to exactly kMaxFileSize, which shows that the limit
    // itself is still allowed. The padding forms one long line after InPort and must not hide that
    // key.
    fs::resize_file(path_, CIniFile::kMaxFileSize);
    const CIniFile ini(path_.string());
    EXPECT_TRUE(ini.LoadResult().ok) << ini.LoadResult().error;
    EXPECT_EQ(ini.GetProfileInt("MIDI", "InPort", 0), 4);
}

TEST_F(CIniFileTest, OversizedProfileIsRefusedAndNotOverwritten)
{
    WriteBytes(path_, "[MIDI]\nInPort=4\n");
    fs::resize_file(path_, 50u * 1024u * 1024u);
    const std::string original = ReadBytes(path_);

    CIniFile ini(path_.string());
    EXPECT_FALSE(ini.LoadResult().ok);
    EXPECT_NE(ini.LoadResult().error.find(path_.string()), std::string::npos) << ini.LoadResult().error;
    // InPort=4 stands at the very start of the file, so getting the default 0 shows that the load
    // keeps no part of an oversized profile.
    EXPECT_EQ(ini.GetProfileInt("MIDI", "InPort", 0), 0);
    ASSERT_TRUE(ini.WriteProfileInt("MIDI", "InPort", 5));
    const CIniFile::Result saved = ini.Save();
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find(path_.string()), std::string::npos) << saved.error;
    EXPECT_TRUE(ReadBytes(path_) == original) << "the oversized file was changed";
}

TEST_F(CIniFileTest, ProfileGrownPastTheLimitIsNotSaved)
{
    WriteBytes(path_, "[MIDI]\nInPort=4\n");
    CIniFile ini(path_.string());
    // The value alone is as long as the limit, so the header and key name push the file over it.
    // Setting it is accepted and the size is checked on saving, since a larger file would be
    // refused by the next load.
    ASSERT_TRUE(ini.WriteProfileString("Requests", "Command1", std::string(CIniFile::kMaxFileSize, 'F')));
    const CIniFile::Result saved = ini.Save();
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find(path_.string()), std::string::npos) << saved.error;
    EXPECT_EQ(ReadBytes(path_), "[MIDI]\nInPort=4\n");
    EXPECT_EQ(Entries(folder_), std::set<std::string>{"varnholt.INI"});

    // Without a file, none is left behind either.
    fs::remove(path_);
    CIniFile fresh(path_.string());
    ASSERT_TRUE(fresh.WriteProfileString("Requests", "Command1", std::string(CIniFile::kMaxFileSize, 'F')));
    EXPECT_FALSE(fresh.Save().ok);
    EXPECT_TRUE(Entries(folder_).empty());
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // The old value is copied before the variable is changed, because the pointer from getenv may
    // no longer be valid after setenv. A null value clears the variable.
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts the old value back, or removes the variable if it was not set before.
    ~ScopedEnvironment()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly after other code had changed it.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    // Empty means that the variable was unset, which is not the same as set to an empty string.
    std::optional<std::string> old_;
};

TEST(CIniFileDefaultPath, FollowsXdgConfigHomeThenHome)
{
    struct Case {
        const char* configHome;  // nullptr: unset
        const char* baseName;
        const char* expected;
    };
    // XDG_CONFIG_HOME counts only when it is an absolute path; empty, unset and relative values
    // fall back to .config under HOME. A trailing slash must not end up doubled in the result.
    const Case cases[] = {
        {"/srv/cfg", "varnholt", "/srv/cfg/varnholt.INI"},
        {"/srv/cfg/", "other", "/srv/cfg/other.INI"},
        {"", "varnholt", "/home/user/.config/varnholt.INI"},
        {nullptr, "varnholt", "/home/user/.config/varnholt.INI"},
        {"relative/cfg", "varnholt", "/home/user/.config/varnholt.INI"},
    };
    const ScopedEnvironment home("HOME", "/home/user");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configHome ? c.configHome : "(unset)");
        // Lives for one pass of the loop, so each case starts again from the variable's original
        // state.
        const ScopedEnvironment configHome("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(CIniFile::DefaultPath(c.baseName), c.expected);
    }
}

}  // namespace

namespace {

// A save cut short by a kill leaves its temporary file; the next save removes it, and nothing
// else that merely looks like one.
TEST_F(CIniFileTest, SaveRemovesTemporaryFilesOfSavesCutShort)
{
    // The shape of the save's own temporary names: a dot, the profile's file name, ".tmp" and six
    // letters or digits.
    const fs::path leftover = folder_ / ".varnholt.INI.tmpQ7x2Za";
    const std::vector<fs::path> kept = {
        folder_ / ".other.INI.tmpQ7x2Za",    // another profile's
        folder_ / ".varnholt.INI.tmpQ7x2",   // not mkstemp's six characters
        folder_ / ".varnholt.INI.tmp123-0",  // not mkstemp's characters
        folder_ / "varnholt.INI.tmpQ7x2Za",  // not hidden: the user's own
    };
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before the save looks for leftovers.
    std::ofstream(leftover) << "[SETUP]\nMIDIIN=9\n";
    for (const fs::path& path : kept)
        std::ofstream(path) << "[SETUP]\nMIDIIN=9\n";

    CIniFile ini(path_.string());
    ASSERT_TRUE(ini.WriteProfileInt("SETUP", "MIDIIN", 1));
    ASSERT_TRUE(ini.Save().ok);
    EXPECT_FALSE(fs::exists(leftover));
    for (const fs::path& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(ReadBytes(path_), "[SETUP]\nMIDIIN=1\n");
}

// Runs body in a child process; true when it exited with status 0.
bool InChild(const std::function<bool()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    // _exit ends the child at once, without running exit handlers or flushing output buffers
    // copied from the parent, and keeps it from going on with the remaining tests. Failures
    // recorded by gtest in the child would not reach the parent, which is why body reports through
    // its result.
    if (child == 0)
        ::_exit(body() ? 0 : 1);
    int status = 0;
    // A child killed by a signal counts as failed too, since WIFEXITED is then false.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(CIniFileTest, SaveKeepsWhatOthersWroteSinceTheLoad)
{
    WriteBytes(path_, "[SETUP]\nMIDIIN=1\nMIDIOUT=2\n[DUMPCOMMANDS]\nNAME0=a\nCOMMAND0=F0 F7\n");
    CIniFile ini(path_.string());

    // Meanwhile an editor adds a comment and a command, and another copy of the program saves.
    ASSERT_TRUE(InChild([this] {
        // The stream is closed before the other profile loads, so that profile already sees the
        // appended lines.
        std::ofstream(path_, std::ios::app) << "; added by hand\nNAME1=b\nCOMMAND1=F0 01 F7\n";
        CIniFile other(path_.string());
        return other.WriteProfileInt("SETUP", "BLOCKSIZE", 1024) && other.WriteProfileInt("SETUP", "MIDIIN", 5) &&
               other.Save().ok;
    }));

    ASSERT_TRUE(ini.WriteProfileInt("SETUP", "MIDIOUT", 7));
    ASSERT_TRUE(ini.RemoveKey("DUMPCOMMANDS", "COMMAND0"));
    const CIniFile::Result saved = ini.Save();
    ASSERT_TRUE(saved.ok) << saved.error;
    // MIDIIN=5 and BLOCKSIZE come from the other copy, MIDIOUT=7 and the missing COMMAND0 from
    // this one. This profile still held MIDIIN=1 from its load, so the save must apply only its
    // own changes to the file as it is now, not write back all it remembers.
    const std::string expected =
        "[SETUP]\nMIDIIN=5\nMIDIOUT=7\nBLOCKSIZE=1024\n[DUMPCOMMANDS]\nNAME0=a\n; added by hand\nNAME1=b\n"
        "COMMAND1=F0 01 F7\n";
    EXPECT_EQ(ReadBytes(path_), expected);
    // What is in memory is what was saved.
    EXPECT_EQ(ini.GetProfileInt("SETUP", "BLOCKSIZE", 0), 1024);
    EXPECT_EQ(ini.GetProfileString("DUMPCOMMANDS", "NAME1", ""), "b");

    // A save with no changes of its own writes the file as it is.
    ASSERT_TRUE(ini.Save().ok);
    EXPECT_EQ(ReadBytes(path_), expected);
}

TEST_F(CIniFileTest, NumberedKeysAreRemovedAsTheFileHoldsThemAtTheSave)
{
    WriteBytes(path_, "[L]\nNAME0=a\nCMD0=1\nNAME1=b\n");
    CIniFile ini(path_.string());
    // Removes keys made of one of the prefixes and a number, from 1 upwards. NAME0 and CMD0 lie
    // below the start and stay.
    EXPECT_TRUE(ini.RemoveNumberedKeys("L", {"NAME", "CMD"}, 1));
    EXPECT_FALSE(ini.HasKey("L", "NAME1"));
    EXPECT_FALSE(ini.RemoveNumberedKeys("L", {"NAME", "CMD"}, 1));

    // Another copy wrote a longer list meanwhile; a key past a gap is not part of the run.
    WriteBytes(path_, "[L]\nNAME0=a\nCMD0=1\nNAME1=b\nCMD2=3\nNAME3=d\nNAME5=f\n");
    ASSERT_TRUE(ini.Save().ok);
    // The removal is worked out again on the new content. Numbers 1 (NAME1), 2 (CMD2) and 3
    // (NAME3) each have at least one of the prefixes and go; 4 has neither, so the run ends there
    // and NAME5 stays.
    EXPECT_EQ(ReadBytes(path_), "[L]\nNAME0=a\nCMD0=1\nNAME5=f\n");
}

TEST_F(CIniFileTest, TwoProcessesSavingAtOnceKeepEachOthersKeys)
{
    constexpr int kRounds = 40;
    WriteBytes(path_, "; shared\n[SETUP]\nMIDIIN=1\n");
    // Both load first, then save round after round at the same time.
    int start[2];
    // The pipe is the starting gate: each child loads the profile and then blocks until it can
    // read a byte from it.
    ASSERT_EQ(::pipe(start), 0);
    const auto saver = [&](const std::string& section) {
        CIniFile ini(path_.string());
        char go = 0;
        if (::read(start[0], &go, 1) != 1)
            return false;
        for (int round = 0; round < kRounds; ++round) {
            // Each round adds one key and saves. Neither child has loaded the other's keys at the
            // start, so a save that wrote only its own view, or ran between the other's read and
            // replace, would lose some of them.
            if (!ini.WriteProfileInt(section, "K" + std::to_string(round), round) || !ini.Save().ok)
                return false;
        }
        return true;
    };
    std::vector<pid_t> children;
    for (const char* section : {"A", "B"}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            ::_exit(saver(section) ? 0 : 1);
        children.push_back(child);
    }
    ::usleep(50000);  // both have loaded the file
    // One byte for each child, as each reads exactly one.
    ASSERT_EQ(::write(start[1], "gg", 2), 2);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed: " << status;
    }
    ::close(start[0]);
    ::close(start[1]);

    const CIniFile ini(path_.string());
    int missing = 0;
    for (const char* section : {"A", "B"}) {
        // A lost key reads as -1, which equals no round number, so each one adds 1 to the count.
        for (int round = 0; round < kRounds; ++round)
            missing += ini.GetProfileInt(section, "K" + std::to_string(round), -1) != round;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(ini.GetProfileInt("SETUP", "MIDIIN", 0), 1);
    // rfind from position 0 can match only at the start, so this checks that the original lines
    // still open the file.
    EXPECT_EQ(ReadBytes(path_).rfind("; shared\n[SETUP]\nMIDIIN=1\n", 0), 0u);
    EXPECT_EQ(Entries(folder_), std::set<std::string>{"varnholt.INI"});
}

TEST_F(CIniFileTest, SaveWaitsForAnotherCopysLockAndGivesUpAfterAWhile)
{
    WriteBytes(path_, "[SETUP]\nMIDIIN=1\n");
    CIniFile ini(path_.string());
    ASSERT_TRUE(ini.WriteProfileInt("SETUP", "MIDIIN", 2));

    // Another process holds the lock, as a copy in the middle of its save does, then lets go.
    const auto holdLock = [this](int milliseconds, int ready) {
        // The child opens the file itself because an flock lock belongs to the open file, not to
        // the path. It reports through the pipe only once it has the lock, and leaving the process
        // releases it.
        const int fd = ::open(path_.c_str(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready, "r", 1) != 1)
            ::_exit(1);
        ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
        ::_exit(0);
    };
    // The first hold is shorter than the time a save waits, so the save must succeed late; the
    // second outlasts it by 1.5 s, so the save must give up.
    for (const int holdMs : {300, CIniFile::kLockWaitMs + 1500}) {
        SCOPED_TRACE("lock held for " + std::to_string(holdMs) + " ms");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0)
            holdLock(holdMs, ready[1]);
        char byte = 0;
        // Blocks until the holder has the lock; otherwise the save could get in first and prove
        // nothing.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        const auto before = std::chrono::steady_clock::now();
        const CIniFile::Result saved = ini.Save();
        const auto waited = std::chrono::steady_clock::now() - before;
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);

        if (holdMs < CIniFile::kLockWaitMs) {
            ASSERT_TRUE(saved.ok) << saved.error;
            // The holder's 300 ms begin a little before the clock is read here, so the bound is
            // 200 ms to leave room for scheduling delays.
            EXPECT_GE(waited, std::chrono::milliseconds(200)) << "saved while the other copy held the lock";
            EXPECT_EQ(ReadBytes(path_), "[SETUP]\nMIDIIN=2\n");
            // Leaves a change pending for the second pass, where the file must still say 2 after
            // the save has given up.
            ASSERT_TRUE(ini.WriteProfileInt("SETUP", "MIDIIN", 3));
        } else {
            EXPECT_FALSE(saved.ok);
            EXPECT_NE(saved.error.find(path_.string()), std::string::npos) << saved.error;
            EXPECT_NE(saved.error.find("another program has kept it locked for 5 s"), std::string::npos) << saved.error;
            EXPECT_EQ(ReadBytes(path_), "[SETUP]\nMIDIIN=2\n");
        }
    }
}

TEST_F(CIniFileTest, ByteOrderMarkIsSkippedOnLoadAndKeptOnSave)
{
    const std::string bom = "\xEF\xBB\xBF";
    WriteBytes(path_, bom + "[SETUP]\r\nMIDIIN=3\r\n");
    CIniFile ini(path_.string());
    // If the mark were taken as text, the first line would not begin with '[', no SETUP section
    // would be found and this would read -1.
    EXPECT_EQ(ini.GetProfileInt("SETUP", "MIDIIN", -1), 3);
    ASSERT_TRUE(ini.WriteProfileInt("SETUP", "MIDIOUT", 4));
    ASSERT_TRUE(ini.Save().ok);
    EXPECT_EQ(ReadBytes(path_), bom + "[SETUP]\nMIDIIN=3\nMIDIOUT=4\n");
    EXPECT_EQ(CIniFile(path_.string()).GetProfileInt("SETUP", "MIDIOUT", -1), 4);

    // Only at the very start is it a mark; elsewhere it is text.
    WriteBytes(path_, "\n" + bom + "[SETUP]\nMIDIIN=3\n");
    // With a blank line ahead of it the mark is part of the second line, so that line is no header
    // and MIDIIN does not belong to SETUP.
    EXPECT_EQ(CIniFile(path_.string()).GetProfileInt("SETUP", "MIDIIN", -1), -1);
}

}  // namespace
