// The program's settings profile: an INI file read and written in the style of the classic
// profile functions. A save writes only the keys this object changed into the file as it is on
// disk then, so hand edits and other copies of the program keep theirs; comments, order and
// unknown lines stay. Saving replaces the file atomically. Knows nothing of the GUI toolkit.
#pragma once

#include "settings/CIniDocument.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file format and how a write changes it: CIniDocument.h.
// Not thread-safe: one thread uses an object at a time.
class CIniFile {
public:
    struct Result {
        bool ok = true;
        std::string error;  // for the user: names the file and the reason; empty when ok
    };

    // A profile larger than this is not loaded (and then not overwritten), nor saved.
    static constexpr std::size_t kMaxFileSize = std::size_t{16} * 1024 * 1024;

    // Reads the file at once (see LoadResult()). A missing file is an empty profile.
    explicit CIniFile(std::string path);

    // Reads the file again, dropping unsaved changes.
    Result Load();
    // Reads the file again and makes the changes not yet saved on it once more, so that what
    // another copy or the user's editor wrote meanwhile shows. When it cannot be read, the
    // profile stays as it was and the reason is returned.
    Result Refresh();
    // The outcome of the last Load(). After a failed load the profile is empty and Save() refuses,
    // so a file that could not be read is never replaced by a nearly empty one.
    const Result& LoadResult() const { return loadResult_; }
    const std::string& Path() const { return path_; }

    // Value present: leading blanks skipped, an optional sign, then decimal digits up to the first
    // non-digit ("12abc" is 12); a value without digits ("abc", "") is 0, as the classic function
    // gives; out-of-range numbers are clamped to int. Key missing: defaultValue.
    int GetProfileInt(std::string_view section, std::string_view key, int defaultValue) const;
    std::string GetProfileString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    bool HasKey(std::string_view section, std::string_view key) const;

    // In memory until Save(), which applies them, in the order made, to the file as it is then.
    // A new key goes after the last entry of its section, a new
    // section at the end of the file. Returns false, changing nothing, when a name cannot be
    // stored: an empty section or key, a section holding ']', a key holding '=' or starting with
    // ';', '#' or '['. The section "" (lines before the first section) is read-only.
    bool WriteProfileInt(std::string_view section, std::string_view key, int value);
    bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value);
    // Removes every entry of the key in the section; false when there was none (or section is "").
    bool RemoveKey(std::string_view section, std::string_view key);
    // Removes the numbered keys <prefix>first, <prefix>first+1, ... of each prefix, up to the first
    // number at which none of the prefixes has a key; true when a key was removed. A save repeats
    // this on the file as it is then, so keys another copy added to the run go too.
    bool RemoveNumberedKeys(std::string_view section, const std::vector<std::string>& prefixes, std::size_t first);

    // Under an exclusive flock on the file (a save waits up to kLockWaitMs for another copy),
    // reads the file again, applies the changes made since the last successful save, writes the
    // result to a temporary file in the same folder, syncs it, renames it over the file and syncs
    // the folder. The profile in memory then is the file as saved. Missing folders are made
    // (mode 0700). The file keeps its mode, a new one gets 0644; a symbolic link is followed; a
    // file without any write permission is read-only and left as it is, the save failing. On
    // failure the old file is left whole and the changes stay for the next save. Temporary files
    // that a save cut short (the program killed) left are removed: under the lock, no other save
    // can own one.
    Result Save();

    static constexpr int kLockWaitMs = 5000;

    // $XDG_CONFIG_HOME/<baseName>.INI, or $HOME/.config/<baseName>.INI when XDG_CONFIG_HOME is unset,
    // empty or relative. The program passes its executable's base name, "varnholt".
    static std::string DefaultPath(std::string_view baseName);

private:
    using Change = CIniDocument::Change;

    // The platform's (posix/, win32/CIniFileStorage.cpp): reads the whole file at path_ into
    // content, which stays empty when there is no file; the reason when that fails.
    std::optional<std::string> ReadProfile(std::string& content) const;
    // The platform's: the save as Save() describes it, once the profile was read; the reason it
    // failed. Whenever the file was replaced, the profile in memory is what was saved.
    std::optional<std::string> SaveProfile();
    // For a save, under the lock: the file as it is now, which readCurrent reads (the reason
    // when it cannot), with the changes made on it, as saved and its text content; the reason
    // the save stops otherwise.
    std::optional<std::string> Merge(const std::function<std::optional<std::string>(std::string&)>& readCurrent,
                                     CIniDocument& saved, std::string& content) const;

    std::string path_;
    CIniDocument document_;
    std::vector<Change> changes_;  // since the last load or successful save
    Result loadResult_;
};
