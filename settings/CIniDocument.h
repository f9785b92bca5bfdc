// An INI document in memory: its lines as read, looked up and edited so that every line an edit
// does not concern stays as it was. It knows no file: CIniFile loads, saves and refreshes it.
// Not thread-safe: one thread uses an object at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// File format, as read:
// - A UTF-8 byte order mark (EF BB BF) at the start is skipped; a save keeps it.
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
class CIniDocument {
public:
    // An edit, as CIniFile makes it through its Write and Remove functions and makes it again on
    // the file as a save finds it. Names are normalised (NormalizedName).
    struct Change {
        enum class Kind { Set, Remove, RemoveNumbered } kind = Kind::Set;
        std::string section;                // normalised
        std::string key;                    // normalised; Set and Remove
        std::string value;                  // Set: without control characters
        std::vector<std::string> prefixes;  // RemoveNumbered
        std::size_t first = 0;              // RemoveNumbered
    };

    // content: a file's bytes as read (empty: an empty document).
    explicit CIniDocument(const std::string& content = {});

    // The value of the first entry of key in section, blanks around it trimmed; none when the
    // section has no such key.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // Set: always true. Remove: whether an entry went. RemoveNumbered: whether any key went.
    bool Apply(const Change& change);
    // The document as a file holds it: LF line ends, the byte order mark when it was read with one.
    std::string Text() const;

    // CR, LF and the other control characters except tab become spaces: no text can start a line.
    static std::string WithoutControlCharacters(std::string_view text);
    // A section or key name as looked up and stored.
    static std::string NormalizedName(std::string_view name);
    static bool IsStorableSection(const std::string& name);
    static bool IsStorableKey(const std::string& name);

private:
    enum class LineKind { Blank, Comment, Section, Entry, Other };
    struct Line {
        std::string text;  // as read, without the line end
        LineKind kind = LineKind::Other;
        std::string name;            // section or key name, trimmed
        std::size_t valueStart = 0;  // Entry: where the value starts in text
    };

    using Lines = std::vector<Line>;

    static Line ParseLine(std::string text);
    static std::string Serialize(const Lines& lines, bool bom);
    static bool Apply(Lines& lines, const Change& change);
    static void Set(Lines& lines, const std::string& section, const std::string& key, const std::string& value);
    static bool Remove(Lines& lines, const std::string& section, const std::string& key);
    // Index of the first entry of key in section, or npos.
    static std::size_t FindEntry(const Lines& lines, std::string_view section, std::string_view key);
    // Index of the header of the first section named section, or npos.
    static std::size_t FindSection(const Lines& lines, std::string_view section);

    Lines lines_;
    bool bom_ = false;  // the content read began with a UTF-8 byte order mark
};
