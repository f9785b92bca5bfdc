// The INI document (rules in CIniDocument.h).
#include "settings/CIniDocument.h"

#include <utility>

namespace {
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Returns a view into the caller's characters, so it must not outlive them. Text of blanks alone
// gives an empty view.
std::string_view Trim(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace

std::string CIniDocument::WithoutControlCharacters(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text, would
        // otherwise be negative and turn into spaces.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            c = ' ';
    }
    return result;
}

std::string CIniDocument::NormalizedName(std::string_view name)
{
    // Control characters become spaces first, so that those at either end are trimmed too. The
    // outer std::string copies the characters before the temporary that Trim looks into is gone.
    return std::string(Trim(WithoutControlCharacters(name)));
}

// ParseLine ends a name at the first ']', so "a]b" would be read back as "a". Expects a normalised
// name.
bool CIniDocument::IsStorableSection(const std::string& name)
{
    return !name.empty() && name.find(']') == std::string::npos;
}

// A stored key has to come back from ParseLine as the same key: "a=b" with the value 1 would be
// read as key "a" with the value "b=1", and a leading ';', '#' or '[' would make the line
// something other than an entry. Looks at name[0] only, so the name must be normalised already.
bool CIniDocument::IsStorableKey(const std::string& name)
{
    return !name.empty() && name.find('=') == std::string::npos && name[0] != ';' && name[0] != '#' && name[0] != '[';
}

CIniDocument::CIniDocument(const std::string& content)
{
    bom_ = content.compare(0, 3, kByteOrderMark) == 0;
    std::size_t start = bom_ ? 3 : 0;
    // A final LF starts no further line: "a\n" gives one line, "a\n\n" gives two.
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::size_t textEnd = end;
        // The comparison with start keeps an empty line from reaching back into the one before it.
        if (textEnd > start && content[textEnd - 1] == '\r')
            --textEnd;
        lines_.push_back(ParseLine(content.substr(start, textEnd - start)));
        start = end + 1;
    }
}

std::optional<std::string> CIniDocument::Value(std::string_view section, std::string_view key) const
{
    const std::size_t index = FindEntry(lines_, section, key);
    if (index == std::string::npos)
        return std::nullopt;
    // valueStart is at most the length of the text, so substr cannot throw. Trimming both ends is
    // needed because Set stores a value with any blanks it was given.
    return std::string(Trim(std::string_view(lines_[index].text).substr(lines_[index].valueStart)));
}

bool CIniDocument::Apply(const Change& change)
{
    return Apply(lines_, change);
}

std::string CIniDocument::Text() const
{
    return Serialize(lines_, bom_);
}

CIniDocument::Line CIniDocument::ParseLine(std::string text)
{
    Line line;
    line.text = std::move(text);
    // Taken after the move, so offsets found in the view are offsets into the stored text.
    const std::string_view view = line.text;
    const std::string_view trimmed = Trim(view);
    if (trimmed.empty()) {
        line.kind = LineKind::Blank;
    } else if (trimmed[0] == ';' || trimmed[0] == '#') {
        line.kind = LineKind::Comment;
    } else if (trimmed[0] == '[') {
        const std::size_t close = trimmed.find(']');
        // Without a ']' the line stays Other, even when it holds a '=', because the entry branch
        // is not tried after this one.
        if (close != std::string_view::npos) {
            line.kind = LineKind::Section;
            line.name = std::string(Trim(trimmed.substr(1, close - 1)));
        }
    } else if (const std::size_t equals = view.find('='); equals != std::string_view::npos) {
        // The search runs on the untrimmed line because valueStart counts from its start: in "
        // Port = 3" the '=' is at 7 and valueStart moves from 8 to 9. A line such as "=5" has no
        // key and stays Other.
        const std::string_view key = Trim(view.substr(0, equals));
        if (!key.empty()) {
            line.kind = LineKind::Entry;
            line.name = std::string(key);
            line.valueStart = equals + 1;
            while (line.valueStart < view.size() && IsBlank(view[line.valueStart]))
                ++line.valueStart;
        }
    }
    return line;
}

std::size_t CIniDocument::FindEntry(const Lines& lines, std::string_view section, std::string_view key)
{
    const std::string sectionName = NormalizedName(section);
    const std::string keyName = NormalizedName(key);
    // Lines above the first header belong to the section "", so a search for that name starts
    // inside it. The scan goes on past other sections, so a name that has several headers is
    // searched under each of them.
    bool inSection = sectionName.empty();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::Section)
            inSection = EqualsNoCase(line.name, sectionName);
        else if (inSection && line.kind == LineKind::Entry && EqualsNoCase(line.name, keyName))
            return i;
    }
    return std::string::npos;
}

std::size_t CIniDocument::FindSection(const Lines& lines, std::string_view section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Section && EqualsNoCase(lines[i].name, section))
            return i;
    }
    return std::string::npos;
}

bool CIniDocument::Apply(Lines& lines, const Change& change)
{
    switch (change.kind) {
    case Change::Kind::Set:
        Set(lines, change.section, change.key, change.value);
        return true;
    case Change::Kind::Remove:
        return Remove(lines, change.section, change.key);
    case Change::Kind::RemoveNumbered: {
        bool any = false;
        // Counts up until a number has no key under any prefix. With A3, B3, A4 and A6 present and
        // first = 3, it removes A3, B3 and A4, stops at 5 and leaves A6. Each further round has
        // removed a line, so the loop ends.
        for (std::size_t i = change.first;; ++i) {
            bool removed = false;
            // Remove stands left of the || so that it runs for every prefix, even after one has
            // matched.
            for (const std::string& prefix : change.prefixes)
                removed = Remove(lines, change.section, prefix + std::to_string(i)) || removed;
            if (!removed)
                return any;
            any = true;
        }
    }
    }
    return false;
}

void CIniDocument::Set(Lines& lines, const std::string& section, const std::string& key, const std::string& value)
{
    if (const std::size_t index = FindEntry(lines, section, key); index != std::string::npos) {
        Line& line = lines[index];
        // Cuts the old value but keeps the key's spelling and spacing: "Port = 3" set to 12
        // becomes "Port = 12", and valueStart stays right.
        line.text.resize(line.valueStart);
        line.text += value;
        return;
    }

    Line entry;
    entry.text = key + "=" + value;
    entry.kind = LineKind::Entry;
    entry.name = key;
    entry.valueStart = key.size() + 1;

    const std::size_t header = FindSection(lines, section);
    if (header == std::string::npos) {
        // A blank line sets the new section apart, unless the document is empty or already ends
        // with one.
        if (!lines.empty() && lines.back().kind != LineKind::Blank)
            lines.push_back(ParseLine(std::string()));
        lines.push_back(ParseLine("[" + section + "]"));
        lines.push_back(std::move(entry));
        return;
    }
    // After the section's last entry or other content, so the comments and blank lines that lead
    // into the next section stay with it.
    std::size_t insertAt = header + 1;
    // With the header at 4, entries at 5 and 7, a comment at 6, a blank line at 8 and the next
    // header at 9, insertAt ends as 8. A section without entries takes the new one directly below
    // its header.
    for (std::size_t i = header + 1; i < lines.size() && lines[i].kind != LineKind::Section; ++i) {
        if (lines[i].kind == LineKind::Entry || lines[i].kind == LineKind::Other)
            insertAt = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
}

// Removes duplicates as well; otherwise the next one would become the first and its value would
// show up. Compares names as given, so they must be normalised. Lines above the first header are
// not touched.
bool CIniDocument::Remove(Lines& lines, const std::string& section, const std::string& key)
{
    bool inSection = false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        if (line.kind == LineKind::Section)
            inSection = EqualsNoCase(line.name, section);
        else if (inSection && line.kind == LineKind::Entry && EqualsNoCase(line.name, key))
            continue;
        // Closes the gaps in place, keeping the order; the test avoids moving a line onto itself.
        if (kept != i)
            lines[kept] = std::move(line);
        ++kept;
    }
    const bool removed = kept != lines.size();
    lines.resize(kept);
    return removed;
}

std::string CIniDocument::Serialize(const Lines& lines, bool bom)
{
    // Each line gets an LF, so a last line read without one gains it.
    std::size_t size = bom ? 3 : 0;
    for (const Line& line : lines)
        size += line.text.size() + 1;
    std::string content;
    content.reserve(size);
    if (bom)
        content += kByteOrderMark;
    for (const Line& line : lines) {
        content += line.text;
        content += '\n';
    }
    return content;
}
