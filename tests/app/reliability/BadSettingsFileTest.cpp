// The program started with a settings file it cannot use: unreadable, a folder, binary, over the
// size limit, with duplicate keys, in a folder it may not write. It starts with the defaults (or,
// for a file it can read, with the file's first values), shows why the file could not be read
// once, and leaves the file as it is until the user saves a setting, which then either succeeds or
// is refused with "Settings could not be saved: ..." and the file still untouched.
#include "app/CTransferDlg.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "settings/CIniFile.h"
#include "settings/CSettings.h"
#include "setup/CMidiSetupDlg.h"
#include "tests/support/CTempFolder.h"
#include "tests/support/gui/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Differs from the block sizes the cases write (1024, 2048, 4000), so reading it back cannot be
// satisfied by the old text of a file.
constexpr int kSavedBlockSize = 4096;
// Valid settings, used where the obstacle lies outside the text. Whether the engine starts with
// 1024 then tells if the file was read.
const std::string kReadable = "[SETUP]\nBLOCKSIZE=1024\n";

// Reads unformatted, so blanks and NUL bytes are kept. A file that cannot be opened gives an empty
// string, which is why Take sees to the read permission first.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What must not change: a file's bytes and mode, or a folder's entries.
struct Snapshot {
    // Selects what Take fills: entries for a folder, bytes for a file. The other one stays empty
    // in both snapshots and so compares equal.
    bool folder = false;
    std::string bytes;
    unsigned mode = 0;
    std::set<std::string> entries;
    // Compares the four fields only. Times are not among them, so a rewrite with the same bytes
    // and mode would go unnoticed.
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const fs::path& path)
{
    Snapshot snapshot;
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Drops the file type and keeps the permission bits: 0100444 becomes 0444.
    snapshot.mode = st.st_mode & 07777;
    snapshot.folder = S_ISDIR(st.st_mode);
    if (snapshot.folder) {
        for (const auto& entry : fs::directory_iterator(path))
            snapshot.entries.insert(entry.path().filename().string());
    } else if (snapshot.mode & S_IRUSR) {
        // The owner's read bit is set, so the bytes can be read without touching the mode.
        snapshot.bytes = ReadText(path);
    } else {
        ::chmod(path.c_str(), 0600);  // to compare the bytes; the mode is already taken
        snapshot.bytes = ReadText(path);
        ::chmod(path.c_str(), snapshot.mode);
    }
    return snapshot;
}

// Names only, not contents: enough to show a temporary file left behind or an entry gone.
std::set<std::string> Entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string CannotRead(const std::string& path, const std::string& reason)
{
    return "Cannot read the settings file '" + path + "': " + reason;
}

std::string NotSaved(const std::string& path, const std::string& reason)
{
    return "Settings could not be saved: Cannot save the settings file '" + path + "': " + reason;
}

const char* const kNotOverwritten = "it could not be read, so it is not overwritten";

// The settings path exists only once make has run in the test's own folder, so the expected
// messages are functions of that path rather than fixed strings.
struct BadFile {
    const char* name;
    bool bindsRootToo;  // false: file permissions, which root ignores
    // Makes the file in folder; returns the settings path, and what must stay as it is.
    std::function<std::string(const CTempFolder& folder, std::string& kept)> make;
    std::function<std::string(const std::string& path)> loadError;  // empty: the file loads
    int startBlockSize;
    std::function<std::string(const std::string& path)> saveError;  // empty: the save succeeds
};

std::vector<BadFile> BadFiles()
{
    const auto none = [](const std::string&) { return std::string(); };
    const auto notOverwritten = [](const std::string& path) { return NotSaved(path, kNotOverwritten); };
    const int defaults = CSettings::kDefaultBlockSize;
    return {
        {"Unreadable", false,
         [](const CTempFolder& folder, std::string& kept) {
             // Valid text, written before the rights are taken away, so the missing permission is
             // the only reason for the failure.
             kept = folder.Write("varnholt.INI", kReadable);
             ::chmod(kept.c_str(), 0);
             return kept;
         },
         [](const std::string& path) { return CannotRead(path, std::strerror(EACCES)); }, defaults, notOverwritten},
        {"AFolderAtItsPlace", true,
         [](const CTempFolder& folder, std::string& kept) {
             kept = folder.Path("varnholt.INI");
             fs::create_directory(kept);
             // Gives the folder an entry, so that emptying or replacing it would show in the
             // snapshot.
             folder.Write("varnholt.INI/inside", kReadable);
             return kept;
         },
         [](const std::string& path) { return CannotRead(path, "it is not a regular file"); }, defaults,
         notOverwritten},
        {"Binary", true,
         [](const CTempFolder& folder, std::string& kept) {
             // The fixed seed gives the same bytes on every run. They are expected to load without
             // an error but to set nothing, hence the default block size, and a save may replace
             // them.
             std::mt19937 random(20250101u);
             std::string bytes(64 * 1024, '\0');
             for (std::size_t i = 0; i < bytes.size(); i += 2)
                 bytes[i] = static_cast<char>(random() & 0xFF);  // every other byte NUL
             kept = folder.Write("varnholt.INI", bytes);
             return kept;
         },
         none, defaults, none},
        {"LargerThan16MiB", true,
         [](const CTempFolder& folder, std::string& kept) {
             kept = folder.Write("varnholt.INI", kReadable);
             // Growing the file fills it with NUL bytes up to one byte past the limit. The valid
             // text at its start must not be used: the defaults are expected, not 1024.
             fs::resize_file(kept, CIniFile::kMaxFileSize + 1);
             return kept;
         },
         [](const std::string& path) { return CannotRead(path, "it is larger than 16 MiB"); }, defaults,
         notOverwritten},
        {"DuplicateKeys", true,
         [](const CTempFolder& folder, std::string& kept) {
             // The first value wins: 1024, not the 2048 after it nor the 4000 under the section
             // spelled in small letters. After the save a reread must give the new value, so the
             // later duplicates must not win then either.
             kept = folder.Write("varnholt.INI", "[SETUP]\nBLOCKSIZE=1024\nBLOCKSIZE=2048\n[setup]\nblocksize=4000\n");
             return kept;
         },
         none, 1024, none},
        {"InAFolderWithoutWriteRights", false,
         [](const CTempFolder& folder, std::string& kept) {
             fs::create_directory(folder.Path("locked"));
             // Has to be written before the folder loses its write permission. Mode 0500 still
             // lets the file be found and read, so the start gets 1024 and only the save fails.
             kept = folder.Write("locked/varnholt.INI", kReadable);
             ::chmod(folder.Path("locked").c_str(), 0500);
             return kept;
         },
         none, 1024, [](const std::string& path) { return NotSaved(path, std::strerror(EACCES)); }},
        {"ReadOnly", true,
         [](const CTempFolder& folder, std::string& kept) {
             // This case runs as root too, whom mode 0444 would not stop from writing, so the
             // refusal cannot depend on a failed open.
             kept = folder.Write("varnholt.INI", kReadable);
             ::chmod(kept.c_str(), 0444);
             return kept;
         },
         none, 1024,
         [](const std::string& path) {
             return NotSaved(path, "it is read-only, so it is left as it is (make it writable to save the settings)");
         }},
        {"UnderARegularFile", true,
         [](const CTempFolder& folder, std::string& kept) {
             kept = folder.Write("plain", std::string("not a folder"));
             // The settings path leads through a regular file, so the system reports ENOTDIR. What
             // must stay unchanged is that file, which is why kept and the returned path differ
             // here.
             return kept + "/varnholt.INI";
         },
         [](const std::string& path) { return CannotRead(path, std::strerror(ENOTDIR)); }, defaults, notOverwritten},
    };
}

class BadSettingsFileTest : public ::testing::TestWithParam<BadFile> {
protected:
    void TearDown() override
    {
        // A failed ASSERT can leave the test with the window still open, so it is closed here
        // while the folder exists. For cases without a "locked" folder the chmod below fails and
        // its result is ignored.
        window.reset();
        ::chmod(folder.Path("locked").c_str(), 0700);  // so that the folder can be removed
    }

    void MakeWindow(const std::string& settingsPath)
    {
        auto drivers = std::make_unique<CMidiDriverList>();
        drivers->Add(std::make_unique<CVirtualDriver>());
        CTransferDlg::Parts parts;
        parts.drivers = std::move(drivers);
        parts.settingsPath = settingsPath;  // messages: the window's own message boxes
        window = std::make_unique<CTransferDlg>(nullptr, std::move(parts));
    }

    // Declared before the window, so it is destroyed after it.
    CTempFolder folder;
    std::unique_ptr<CTransferDlg> window;
};

// Each case runs in two stages on one window: start-up, which must leave the file alone, then a
// save through the MIDI setup, which either reaches the file or is refused with everything as
// before.
TEST_P(BadSettingsFileTest, StartsWithTheDefaultsTellsOnceAndKeepsTheFile)
{
    const BadFile& bad = GetParam();
    if (!bad.bindsRootToo && ::geteuid() == 0)
        GTEST_SKIP() << "running as root, where file permissions do not bind; the folder and regular-file "
                        "cases show the same refusal as root";
    std::string kept;
    const std::string path = bad.make(folder, kept);
    const Snapshot before = Take(kept);
    const std::string loadError = bad.loadError(path);
    const std::string saveError = bad.saveError(path);
    // Taken from kept, not from path: under a regular file the parent of path is no folder and
    // could not be listed.
    const fs::path settingsFolder = fs::path(kept).parent_path();
    const std::set<std::string> entriesBefore = Entries(settingsFolder);

    // Start-up: the reason once, when the window is up.
    const int atStart = CGuiTestModalHook::AnsweredCount();
    if (loadError.empty()) {
        MakeWindow(path);
    } else {
        // The inner parentheses make window creation and pumping one macro argument. Pumping is
        // part of it because the message comes through the dispatcher after the constructor has
        // returned.
        wxTEST_DIALOG((MakeWindow(path), guitest::PumpUntilAnswered(atStart + 1, &window->Dispatcher())),
                      CExpectMessageBox(loadError, MB_ICONEXCLAMATION, wxID_OK, "Varnholt"));
    }
    // Leaves time for a second message to appear, which would raise the count checked next.
    guitest::PumpFor(300ms, &window->Dispatcher());
    EXPECT_EQ(CGuiTestModalHook::AnsweredCount(), atStart + (loadError.empty() ? 0 : 1));
    EXPECT_EQ(window->Settings().LoadError(), loadError);
    EXPECT_EQ(window->Engine().GetBlockSize(), bad.startBlockSize);
    // No case stores a block count, so the default holds even where the block size came from the
    // file.
    EXPECT_EQ(window->Engine().GetBlockCount(), CSettings::kDefaultBlockCount);
    EXPECT_TRUE(Take(kept) == before) << "start-up changed the settings file";

    // The user saves a setting: a new block size in the MIDI setup, then OK.
    bool filled = false;
    // An ASSERT in here leaves only the lambda, so filled tells the test whether it got to the
    // end. ChangeValue alters just the control's text; TransferDataFromWindow then carries it into
    // the dialog's data.
    const auto fill = [&](CMidiSetupDlg& dialog) {
        ASSERT_TRUE(dialog.TransferDataToWindow());
        guitest::FindControl<wxTextCtrl>(dialog, CMidiSetupDlg::IDC_BLOCKSIZE)
            ->ChangeValue(std::to_string(kSavedBlockSize));
        ASSERT_TRUE(dialog.TransferDataFromWindow());
        filled = true;
    };
    if (saveError.empty()) {
        wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_MIDI), CExpectDialog<CMidiSetupDlg>(wxID_OK, fill));
    } else {
        // The expectations are met in order: the setup dialog is answered first, then the message
        // about the failed save.
        wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_MIDI), CExpectDialog<CMidiSetupDlg>(wxID_OK, fill),
                      CExpectMessageBox(saveError, MB_ICONEXCLAMATION, wxID_OK, "Varnholt"));
    }
    ASSERT_TRUE(filled);
    EXPECT_EQ(window->Engine().GetBlockSize(), kSavedBlockSize) << "the engine takes the value, saved or not";
    guitest::PumpFor(100ms, &window->Dispatcher());
    // Closed before the file is examined, so that anything written on closing is covered as well.
    window.reset();

    if (saveError.empty()) {
        // A fresh object reads the file from disk, so the value cannot come from the window's
        // memory.
        const CSettings reread(path);
        EXPECT_EQ(reread.LoadError(), "");
        EXPECT_EQ(reread.ReadSetup().blockSize, kSavedBlockSize);
    } else {
        EXPECT_TRUE(Take(kept) == before) << "the refused save changed the settings file";
        EXPECT_EQ(Entries(settingsFolder), entriesBefore) << "a file was left next to the settings";
    }
}

// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores, and each must be unique.
INSTANTIATE_TEST_SUITE_P(EveryKind, BadSettingsFileTest, ::testing::ValuesIn(BadFiles()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
