// Reading and editing the INI settings profile (rules in CIniFile.h). Reading the file, saving
// and the default path are the platform's: posix/ and win32/CIniFileStorage.cpp.
#include "settings/CIniFile.h"

#include "settings/IniFileStorage.h"

#include <climits>
#include <cstdlib>
#include <utility>

CIniFile::CIniFile(std::string path) : path_(std::move(path))
{
    Load();
}

CIniFile::Result CIniFile::Load()
{
    // Emptied before reading, so a failed read leaves no old values and no recorded edits behind.
    document_ = CIniDocument();
    changes_.clear();
    std::string content;
    if (const std::optional<std::string> reason = ReadProfile(content)) {
        loadResult_ = Result{false, inifilestorage::LoadError(path_, *reason)};
        return loadResult_;
    }
    loadResult_ = Result{};
    document_ = CIniDocument(content);
    return loadResult_;
}

// Replays the recorded edits on the file's present content, so that changes made there by others
// survive. Returns the reason for a failure, or nullopt. A failed read leaves saved and content
// untouched, but the size check comes after both are filled, so they count only when nullopt is
// returned.
std::optional<std::string> CIniFile::Merge(const std::function<std::optional<std::string>(std::string&)>& readCurrent,
                                           CIniDocument& saved, std::string& content) const
{
    std::string current;
    if (const std::optional<std::string> reason = readCurrent(current))
        return "it could not be read again, so it is not overwritten: " + *reason;
    saved = CIniDocument(current);
    // Order matters: a key written and then removed must end up removed.
    for (const Change& change : changes_)
        saved.Apply(change);
    content = saved.Text();
    if (content.size() > kMaxFileSize)
        return std::string("the settings would be larger than 16 MiB");
    return std::nullopt;
}

CIniFile::Result CIniFile::Save()
{
    // After a failed load the document does not reflect the file, so saving is refused until a
    // Load or Refresh succeeds.
    if (!loadResult_.ok)
        return Result{false, inifilestorage::SaveError(path_, "it could not be read, so it is not overwritten")};
    if (const std::optional<std::string> reason = SaveProfile())
        return Result{false, inifilestorage::SaveError(path_, *reason)};
    return Result{};
}

CIniFile::Result CIniFile::Refresh()
{
    // Nothing was read so far, so this is a full load, which also clears the recorded edits.
    if (!loadResult_.ok)
        return Load();
    // Reads into a separate object: when that fails, this one keeps its document and edits.
    CIniFile current(path_);
    if (!current.loadResult_.ok)
        return current.loadResult_;
    // Edits not yet saved stay visible on top of the fresh content, and changes_ keeps them for a
    // later save.
    for (const Change& change : changes_)
        current.document_.Apply(change);
    document_ = std::move(current.document_);
    return loadResult_;
}

// The default stands in only for a missing key. A present value is read up to its first non-digit:
// "12abc" gives 12, "abc" and an empty value give 0.
int CIniFile::GetProfileInt(std::string_view section, std::string_view key, int defaultValue) const
{
    const std::optional<std::string> text = document_.Value(section, key);
    if (!text)
        return defaultValue;
    const std::string_view value = *text;
    std::size_t pos = 0;
    bool negative = false;
    if (pos < value.size() && (value[pos] == '-' || value[pos] == '+')) {
        negative = value[pos] == '-';
        ++pos;
    }
    long long magnitude = 0;
    // Widened before negating, because -INT_MIN does not fit in an int. With a 32-bit int the
    // limit is 2147483648 for negative numbers and 2147483647 for others.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; pos < value.size() && value[pos] >= '0' && value[pos] <= '9'; ++pos) {
        magnitude = magnitude * 10 + (value[pos] - '0');
        // Capping at each digit keeps the next multiplication in range however long the number is.
        if (magnitude > limit)
            magnitude = limit;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

std::string CIniFile::GetProfileString(std::string_view section, std::string_view key,
                                       std::string_view defaultValue) const
{
    return document_.Value(section, key).value_or(std::string(defaultValue));
}

bool CIniFile::HasKey(std::string_view section, std::string_view key) const
{
    return document_.Value(section, key).has_value();
}

bool CIniFile::WriteProfileInt(std::string_view section, std::string_view key, int value)
{
    return WriteProfileString(section, key, std::to_string(value));
}

bool CIniFile::WriteProfileString(std::string_view section, std::string_view key, std::string_view value)
{
    Change change;
    change.kind = Change::Kind::Set;
    change.section = CIniDocument::NormalizedName(section);
    change.key = CIniDocument::NormalizedName(key);
    // A refused name changes neither the document nor the list of edits.
    if (!CIniDocument::IsStorableSection(change.section) || !CIniDocument::IsStorableKey(change.key))
        return false;
    change.value = CIniDocument::WithoutControlCharacters(value);
    // Applied before it is recorded, since the move below empties change.
    document_.Apply(change);
    changes_.push_back(std::move(change));
    return true;
}

bool CIniFile::RemoveKey(std::string_view section, std::string_view key)
{
    Change change;
    change.kind = Change::Kind::Remove;
    change.section = CIniDocument::NormalizedName(section);
    change.key = CIniDocument::NormalizedName(key);
    // Remove never matches lines above the first header, so an edit without a section is not
    // recorded.
    if (change.section.empty())
        return false;
    const bool removed = document_.Apply(change);
    // Kept even when nothing was here: another copy may have written the key meanwhile.
    changes_.push_back(std::move(change));
    return removed;
}

bool CIniFile::RemoveNumberedKeys(std::string_view section, const std::vector<std::string>& prefixes, std::size_t first)
{
    Change change;
    change.kind = Change::Kind::RemoveNumbered;
    change.section = CIniDocument::NormalizedName(section);
    for (const std::string& prefix : prefixes)
        change.prefixes.push_back(CIniDocument::NormalizedName(prefix));
    change.first = first;
    if (change.section.empty())
        return false;
    // The result speaks for this document only. The edit is recorded either way, and a replay
    // counts from first again through the keys it finds then.
    const bool removed = document_.Apply(change);
    changes_.push_back(std::move(change));
    return removed;
}
