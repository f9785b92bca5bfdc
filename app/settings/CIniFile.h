// The program's settings profile: an INI file read and written in the style of the classic
// profile functions. A hand-edited file keeps its comments, order and unknown lines when saved;
// saving replaces the file atomically. Knows nothing of the GUI toolkit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// File format, as read:
// - Lines are split on LF; one CR before the LF is dropped. Any byte is tolerated.
// - A line whose first non-blank character is ';' or '#' is a comment. A line whose first
//   non-blank character is '[' and that holds a ']' starts the section named by the text between
//   them (blanks trimmed; text after ']' is ignored). Lines before the first section belong to the
//   section named "".
// - Any other line holding '=' is an entry: key and value are the text before and after the first
//   '=', blanks (space, tab) around both trimmed. Other lines are kept as they are and ignored.
// - Section and key names match without regard to ASCII case; with duplicate keys the first wins.
// Writes:
// - The file is written with LF line ends, whatever it used before. Unchanged lines are written
//   as they were read; a changed entry keeps its line and the text before its value.
// - Each CR, LF and other control character below 0x20 except tab in a section, key or value
//   becomes a space, so no written text can start a line of its own. Values are never cut.
// Not thread-safe: one thread uses an object at a time.
class CIniFile {
public:
    struct Result {
        bool ok = true;
        std::string error;  // for the user: names the file and the reason; empty when ok
    };

    // A profile larger than this is not loaded (and then not overwritten), nor saved.
    static constexpr std::size_t kMaxFileSize = 16u * 1024u * 1024u;

    // Reads the file at once (see LoadResult()). A missing file is an empty profile.
    explicit CIniFile(std::string path);

    // Reads the file again, dropping unsaved changes.
    Result Load();
    // The outcome of the last Load(). After a failed load the profile is empty and Save() refuses,
    // so a file that could not be read is never replaced by a nearly empty one.
    const Result& LoadResult() const { return loadResult_; }
    const std::string& Path() const { return path_; }

    // Value present: leading blanks skipped, an optional sign, then decimal digits up to the first
    // non-digit ("12abc" is 12); a value without digits ("abc", "") is 0, as the classic function
    // gives; out-of-range numbers are clamped to int. Key missing: defaultValue.
    int GetProfileInt(std::string_view section, std::string_view key, int defaultValue) const;
    std::string GetProfileString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const;
    bool HasKey(std::string_view section, std::string_view key) const;

    // In memory only until Save(). A new key goes after the last entry of its section, a new
    // section at the end of the file. Returns false, changing nothing, when a name cannot be
    // stored: an empty section or key, a section holding ']', a key holding '=' or starting with
    // ';', '#' or '['. The section "" (lines before the first section) is read-only.
    bool WriteProfileInt(std::string_view section, std::string_view key, int value);
    bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value);
    // Removes every entry of the key in the section; false when there was none (or section is "").
    bool RemoveKey(std::string_view section, std::string_view key);

    // Writes the whole profile to a temporary file in the same folder, syncs it, renames it over
    // the file and syncs the folder. Missing folders are made (mode 0700). The file keeps its
    // mode, a new one gets 0644; a symbolic link is followed. On failure the old file is left whole.
    Result Save();

    // $XDG_CONFIG_HOME/<baseName>.INI, or $HOME/.config/<baseName>.INI when XDG_CONFIG_HOME is unset,
    // empty or relative. The program passes its executable's base name, "varnholt".
    static std::string DefaultPath(std::string_view baseName);

private:
    enum class LineKind { Blank, Comment, Section, Entry, Other };
    struct Line {
        std::string text;            // as read, without the line end
        LineKind kind = LineKind::Other;
        std::string name;            // section or key name, trimmed
        std::size_t valueStart = 0;  // Entry: where the value starts in text
    };

    static Line ParseLine(std::string text);
    static void RemoveStaleTemporaries(const std::string& folder, const std::string& baseName);
    std::string Serialize() const;
    // Index of the first entry of key in section, or npos.
    std::size_t FindEntry(std::string_view section, std::string_view key) const;
    // Index of the header of the first section named section, or npos.
    std::size_t FindSection(std::string_view section) const;

    std::string path_;
    std::vector<Line> lines_;
    Result loadResult_;
};
