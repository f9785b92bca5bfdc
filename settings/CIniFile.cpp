// Reading and editing the INI settings profile (rules in CIniFile.h). Loading, saving and the
// default path are the platform's: posix/ and win32/CIniFileStorage.cpp.
#include "settings/CIniFile.h"

#include <climits>
#include <cstdlib>
#include <utility>

CIniFile::CIniFile(std::string path) : path_(std::move(path))
{
    Load();
}

CIniFile::Result CIniFile::Refresh()
{
    if (!loadResult_.ok)
        return Load();
    CIniFile current(path_);
    if (!current.loadResult_.ok)
        return current.loadResult_;
    for (const Change& change : changes_)
        current.document_.Apply(change);
    document_ = std::move(current.document_);
    return loadResult_;
}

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
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; pos < value.size() && value[pos] >= '0' && value[pos] <= '9'; ++pos) {
        magnitude = magnitude * 10 + (value[pos] - '0');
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
    if (!CIniDocument::IsStorableSection(change.section) || !CIniDocument::IsStorableKey(change.key))
        return false;
    change.value = CIniDocument::WithoutControlCharacters(value);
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
    const bool removed = document_.Apply(change);
    changes_.push_back(std::move(change));
    return removed;
}
