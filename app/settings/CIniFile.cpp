// Reading, editing and atomically saving the INI settings profile (rules in CIniFile.h).
#include "app/settings/CIniFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Returns a view into the caller's text, so it must not outlive that text. A text of nothing but
// blanks gives an empty view.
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

// Independent of the locale, so names compare alike under each language setting; bytes of UTF-8
// characters pass through unchanged.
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

// CR, LF and the other control characters except tab become spaces: no text can start a line.
std::string WithoutControlCharacters(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            c = ' ';
    }
    return result;
}

// A section or key name as looked up and stored.
std::string NormalizedName(std::string_view name)
{
    // Control characters go first, so a line break at either end becomes a space and is then
    // trimmed. The copy is made before the temporary string that Trim looks into is gone.
    return std::string(Trim(WithoutControlCharacters(name)));
}

// A ']' in the name would end the header early when ParseLine reads it back: '[a]b]' would come
// back as section 'a'.
bool IsStorableSection(const std::string& name)
{
    return !name.empty() && name.find(']') == std::string::npos;
}

// Refuses names that ParseLine would not read back as the same entry: one with '=' would be cut
// there, and a leading ';', '#' or '[' would make the line a comment or a header.
bool IsStorableKey(const std::string& name)
{
    return !name.empty() && name.find('=') == std::string::npos && name[0] != ';' && name[0] != '#' && name[0] != '[';
}

std::string ReasonText(int error)
{
    return std::strerror(error);
}

std::string LoadError(const std::string& path, const std::string& reason)
{
    return "Cannot read the settings file '" + path + "': " + reason;
}

std::string SaveError(const std::string& path, const std::string& reason)
{
    return "Cannot save the settings file '" + path + "': " + reason;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr char kReadOnlyReason[] = "it is read-only, so it is left as it is (make it writable to save the settings)";

// Makes folder and its missing parents, each new one with mode 0700.
bool MakeFolders(const fs::path& folder, std::error_code& error)
{
    if (fs::is_directory(folder, error))
        return true;
    fs::path current;
    for (const fs::path& part : folder) {
        current /= part;
        // True just for a folder made here, so the permissions of folders that were already there
        // are left alone. The new one is narrowed at once, because create_directory asks for full
        // permissions less the umask.
        if (fs::create_directory(current, error)) {
            fs::permissions(current, fs::perms::owner_all, fs::perm_options::replace, error);
            if (error)
                return false;
        } else if (error || !fs::is_directory(current, error)) {
            if (!error)
                error = std::make_error_code(std::errc::not_a_directory);
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    // write may take part of the data or be interrupted by a signal, so the loop goes on after the
    // bytes already taken.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Owns a file descriptor; -1 when empty.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    // Closes the descriptor; false with errno set when close() failed.
    bool Reset(int fd = -1)
    {
        // The old descriptor is given up even when close fails, so it is not closed a second time,
        // when its number may belong to another file. An empty object counts as closed.
        const bool closed = fd_ < 0 || ::close(fd_) == 0;
        fd_ = fd;
        return closed;
    }

private:
    int fd_ = -1;
};

// Reads the whole regular file behind fd into content, up to the size limit; the reason when
// that fails.
std::optional<std::string> ReadContent(int fd, std::string& content)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return ReasonText(errno);
    if (!S_ISREG(st.st_mode))
        return std::string("it is not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > CIniFile::kMaxFileSize)
        return std::string("it is larger than 16 MiB");
    // Read to one byte past the limit: the file may have grown since fstat.
    content.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    // Goes by what read returns, not by st_size. The spare byte lets a file of unchanged size
    // reach the end-of-file read without growing the buffer; a full buffer is doubled, up to one
    // byte past the limit, and filling that too means the file is too large.
    for (;;) {
        if (done == content.size()) {
            if (content.size() > CIniFile::kMaxFileSize)
                return std::string("it is larger than 16 MiB");
            content.resize(std::min(content.size() * 2, CIniFile::kMaxFileSize + 1));
        }
        const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ReasonText(errno);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    content.resize(done);
    return std::nullopt;
}

// Opens the file at target (made empty when missing; created tells) and takes an exclusive flock
// on it, waiting up to waitMs. A save replaces the file by a rename, so a lock taken on a file
// that the path no longer names is dropped and taken again on the file that is there now.
std::optional<std::string> OpenLocked(const std::string& target, FileDescriptor& file, bool& created, int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int replaced = 0;
    for (;;) {
        created = false;
        // O_NONBLOCK keeps a FIFO at the path from blocking the open; it is refused below.
        const int flags = O_CLOEXEC | O_NONBLOCK;
        int fd = ::open(target.c_str(), O_RDWR | flags);
        // The user made the file read-only: it is not replaced, though the folder would allow it.
        if (fd < 0 && (errno == EACCES || errno == EROFS) && ::access(target.c_str(), F_OK) == 0)
            return std::string(kReadOnlyReason);
        if (fd < 0 && errno == ENOENT) {
            // O_EXCL makes this fail if another process was faster, so created is true just for a
            // file made by this call, which Save may remove again when it fails.
            fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0600);
            if (fd >= 0) {
                created = true;
            } else if (errno == EEXIST) {
                // O_EXCL does not follow a symbolic link, so a dangling link gives ENOENT in the
                // first open and EEXIST in the second; without this test the loop would go round
                // until the deadline.
                struct stat link {};
                if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                    return std::string("it is a symbolic link to a file that does not exist");
                if (std::chrono::steady_clock::now() >= deadline)
                    return std::string("it was replaced again and again while it was being saved");
                continue;  // made by another copy between the two opens
            }
        }
        if (fd < 0)
            return ReasonText(errno);
        // From here on file owns the descriptor, so an early return leaks nothing, and on success
        // the lock lasts as long as the caller keeps file open.
        file.Reset(fd);
        struct stat opened {};
        if (::fstat(fd, &opened) != 0)
            return ReasonText(errno);
        if (!S_ISREG(opened.st_mode))
            return std::string("it is not a regular file");
        // Write rights that only root's privilege gives do not count either.
        if (!created && (opened.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return std::string(kReadOnlyReason);

        // Polled, because flock itself has no timeout.
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return "it cannot be locked: " + ReasonText(errno);
            if (std::chrono::steady_clock::now() >= deadline)
                return "another program has kept it locked for " + std::to_string(waitMs / 1000) + " s";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The lock belongs to the opened file, not to its name. The same device and inode mean
        // that the path still names the locked file; otherwise the save would build on content
        // that has already been replaced.
        struct stat current {};
        if (::stat(target.c_str(), &current) == 0 && current.st_dev == opened.st_dev && current.st_ino == opened.st_ino)
            return std::nullopt;
        // Replaced (or removed) while this waited for the lock: each save of another copy does
        // that once.
        file.Reset();
        if (++replaced > 1000)
            return std::string("it was replaced again and again while it was being saved");
    }
}

// A temporary file of a save: the profile's name, hidden, and mkstemp's six characters.
std::string TemporaryPrefix(const std::string& baseName)
{
    return "." + baseName + ".tmp";
}

// Asks for mkstemp's exact form, so that other files are not taken for leftovers: with the prefix
// '.a.INI.tmp', '.a.INI.tmpX1y2Z3' matches and '.a.INI.tmp.bak' does not.
bool IsTemporaryName(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

}  // namespace

CIniFile::CIniFile(std::string path) : path_(std::move(path))
{
    Load();
}

// Classifies one line and keeps its text as it is, so that Serialize can write back comments,
// spacing and malformed lines. A line that fits none of the forms, such as '[' without ']' or '='
// without a key, keeps the kind a new Line has.
CIniFile::Line CIniFile::ParseLine(std::string text)
{
    Line line;
    line.text = std::move(text);
    const std::string_view view = line.text;
    const std::string_view trimmed = Trim(view);
    if (trimmed.empty()) {
        line.kind = LineKind::Blank;
    } else if (trimmed[0] == ';' || trimmed[0] == '#') {
        line.kind = LineKind::Comment;
    } else if (trimmed[0] == '[') {
        const std::size_t close = trimmed.find(']');
        if (close != std::string_view::npos) {
            line.kind = LineKind::Section;
            line.name = std::string(Trim(trimmed.substr(1, close - 1)));
        }
    } else if (const std::size_t equals = view.find('='); equals != std::string_view::npos) {
        const std::string_view key = Trim(view.substr(0, equals));
        if (!key.empty()) {
            line.kind = LineKind::Entry;
            line.name = std::string(key);
            // Ends up past the blanks after '=': in 'Port = 3' the '=' is at 5 and valueStart
            // becomes 7, so Set can replace the value and keep the spacing before it.
            line.valueStart = equals + 1;
            while (line.valueStart < view.size() && IsBlank(view[line.valueStart]))
                ++line.valueStart;
        }
    }
    return line;
}

CIniFile::Lines CIniFile::Parse(const std::string& content, bool& bom)
{
    Lines lines;
    // Left in the text, the mark would become part of the first line and hide a section header
    // there.
    bom = content.compare(0, 3, kByteOrderMark) == 0;
    std::size_t start = bom ? 3 : 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        // A CR before the LF is not part of the text. A last line without a line end is still
        // taken.
        std::size_t textEnd = end;
        if (textEnd > start && content[textEnd - 1] == '\r')
            --textEnd;
        lines.push_back(ParseLine(content.substr(start, textEnd - start)));
        start = end + 1;
    }
    return lines;
}

// Starts over from the file and drops changes not yet saved. A missing file is a success with no
// lines; other failures leave the profile empty and make Save refuse, so that a file that could
// not be read is not overwritten.
CIniFile::Result CIniFile::Load()
{
    lines_.clear();
    changes_.clear();
    loadResult_ = Result{};

    // O_NONBLOCK keeps a FIFO at the path from blocking the open; it is refused below.
    const FileDescriptor file(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno != ENOENT)
            loadResult_ = Result{false, LoadError(path_, ReasonText(errno))};
        return loadResult_;
    }
    std::string content;
    if (const std::optional<std::string> reason = ReadContent(file.Get(), content)) {
        loadResult_ = Result{false, LoadError(path_, *reason)};
        return loadResult_;
    }
    bool bom = false;
    lines_ = Parse(content, bom);
    return loadResult_;
}

CIniFile::Result CIniFile::Refresh()
{
    if (!loadResult_.ok)
        return Load();
    // Read into a separate object first, so that a failed read leaves lines_ and changes_ as they
    // were. The unsaved changes are then replayed on the fresh lines and stay recorded for Save.
    CIniFile current(path_);
    if (!current.loadResult_.ok)
        return current.loadResult_;
    for (const Change& change : changes_)
        Apply(current.lines_, change);
    lines_ = std::move(current.lines_);
    return loadResult_;
}

// Returns the index of the first matching entry, or npos. Sections that occur twice are searched
// as one, in file order. With an empty section name the search starts with the entries before the
// first header.
std::size_t CIniFile::FindEntry(const Lines& lines, std::string_view section, std::string_view key)
{
    const std::string sectionName = NormalizedName(section);
    const std::string keyName = NormalizedName(key);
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

std::size_t CIniFile::FindSection(const Lines& lines, std::string_view section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Section && EqualsNoCase(lines[i].name, section))
            return i;
    }
    return std::string::npos;
}

// Reads an optional sign and the digits up to the first other character: '12 ms' gives 12, and
// text without leading digits gives 0, not defaultValue, which is for a missing key.
int CIniFile::GetProfileInt(std::string_view section, std::string_view key, int defaultValue) const
{
    const std::size_t index = FindEntry(lines_, section, key);
    if (index == std::string::npos)
        return defaultValue;
    const std::string_view value = Trim(std::string_view(lines_[index].text).substr(lines_[index].valueStart));
    std::size_t pos = 0;
    bool negative = false;
    if (pos < value.size() && (value[pos] == '-' || value[pos] == '+')) {
        negative = value[pos] == '-';
        ++pos;
    }
    long long magnitude = 0;
    // The negative range goes one further than the positive, to 2147483648, which an int cannot
    // hold. Clamping after each digit keeps the next product small however many digits follow:
    // '99999999999' gives INT_MAX.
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
    const std::size_t index = FindEntry(lines_, section, key);
    if (index == std::string::npos)
        return std::string(defaultValue);
    // Blanks at either end are cut, so a value written with outer blanks comes back without them.
    return std::string(Trim(std::string_view(lines_[index].text).substr(lines_[index].valueStart)));
}

bool CIniFile::HasKey(std::string_view section, std::string_view key) const
{
    return FindEntry(lines_, section, key) != std::string::npos;
}

bool CIniFile::WriteProfileInt(std::string_view section, std::string_view key, int value)
{
    return WriteProfileString(section, key, std::to_string(value));
}

// Changes the lines in memory and records the change; Save replays the record on what the file
// holds at that time. Returns false, with nothing changed, for a name that could not be read back.
bool CIniFile::WriteProfileString(std::string_view section, std::string_view key, std::string_view value)
{
    Change change;
    change.kind = Change::Kind::Set;
    change.section = NormalizedName(section);
    change.key = NormalizedName(key);
    if (!IsStorableSection(change.section) || !IsStorableKey(change.key))
        return false;
    change.value = WithoutControlCharacters(value);
    Apply(lines_, change);
    changes_.push_back(std::move(change));
    return true;
}

// An empty section is refused because Remove does not look at entries before the first header.
bool CIniFile::RemoveKey(std::string_view section, std::string_view key)
{
    Change change;
    change.kind = Change::Kind::Remove;
    change.section = NormalizedName(section);
    change.key = NormalizedName(key);
    if (change.section.empty())
        return false;
    const bool removed = Apply(lines_, change);
    // Kept even when nothing was here: another copy may have written the key meanwhile.
    changes_.push_back(std::move(change));
    return removed;
}

// Recorded as one rule and not as a list of keys, so that a replay removes as many numbered keys
// as the file holds by then, even if this object has seen fewer.
bool CIniFile::RemoveNumberedKeys(std::string_view section, const std::vector<std::string>& prefixes, std::size_t first)
{
    Change change;
    change.kind = Change::Kind::RemoveNumbered;
    change.section = NormalizedName(section);
    for (const std::string& prefix : prefixes)
        change.prefixes.push_back(NormalizedName(prefix));
    change.first = first;
    if (change.section.empty())
        return false;
    const bool removed = Apply(lines_, change);
    changes_.push_back(std::move(change));
    return removed;
}

bool CIniFile::Apply(Lines& lines, const Change& change)
{
    switch (change.kind) {
    case Change::Kind::Set:
        Set(lines, change.section, change.key, change.value);
        return true;
    case Change::Kind::Remove:
        return Remove(lines, change.section, change.key);
    case Change::Kind::RemoveNumbered: {
        bool any = false;
        // Stops at the first number for which no prefix has a key. With first 2, the prefixes Name
        // and Id and the keys Name2, Id3 and Name5, rounds 2 and 3 remove theirs, 4 finds nothing,
        // and Name5 stays.
        for (std::size_t i = change.first;; ++i) {
            bool removed = false;
            // Remove stands before the ||, so it runs for each prefix even after one was found.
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

void CIniFile::Set(Lines& lines, const std::string& section, const std::string& key, const std::string& value)
{
    // An existing line keeps its key's spelling and its spacing. Among duplicates the first is
    // changed, which is the one that reads find.
    if (const std::size_t index = FindEntry(lines, section, key); index != std::string::npos) {
        Line& line = lines[index];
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
        // A blank line sets the new section off, unless the file is empty or already ends with
        // one.
        if (!lines.empty() && lines.back().kind != LineKind::Blank)
            lines.push_back(ParseLine(std::string()));
        lines.push_back(ParseLine("[" + section + "]"));
        lines.push_back(std::move(entry));
        return;
    }
    // After the section's last entry or other content, so the comments and blank lines that lead
    // into the next section stay with it.
    std::size_t insertAt = header + 1;
    for (std::size_t i = header + 1; i < lines.size() && lines[i].kind != LineKind::Section; ++i) {
        if (lines[i].kind == LineKind::Entry || lines[i].kind == LineKind::Other)
            insertAt = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
}

// Removes all entries of that name, in repeated sections too, because deleting just the first
// would let the next read find a later duplicate. Kept lines move down over the gaps in one pass.
bool CIniFile::Remove(Lines& lines, const std::string& section, const std::string& key)
{
    bool inSection = false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        if (line.kind == LineKind::Section)
            inSection = EqualsNoCase(line.name, section);
        else if (inSection && line.kind == LineKind::Entry && EqualsNoCase(line.name, key))
            continue;
        if (kept != i)
            lines[kept] = std::move(line);
        ++kept;
    }
    const bool removed = kept != lines.size();
    lines.resize(kept);
    return removed;
}

// Gives each line an LF, the last one included, so a file read with CRLF comes out with LF.
std::string CIniFile::Serialize(const Lines& lines, bool bom)
{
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

// Merges rather than overwrites: under the lock it reads the file again, replays changes_ on it
// and renames a finished temporary file into place. Settings that another copy saved meanwhile
// survive unless the same keys were changed here. Up to the rename, a failure leaves lines_ and
// changes_ as they were, so the save can be tried again.
CIniFile::Result CIniFile::Save()
{
    if (!loadResult_.ok)
        return Result{false, SaveError(path_, "it could not be read, so it is not overwritten")};

    // Replacing a symbolic link would cut it off from the file it points to: write that file.
    std::string target = path_;
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        // canonical fails for a link to a missing file; target then stays the link, and OpenLocked
        // gives the reason.
        const fs::path resolved = fs::canonical(target, error);
        if (!error)
            target = resolved.string();
    }
    // Taken from the resolved target, so that the temporary file lies beside the file it replaces;
    // rename does not work across file systems.
    fs::path folder = fs::path(target).parent_path();
    if (folder.empty())
        folder = ".";
    const std::string baseName = fs::path(target).filename().string();
    if (!MakeFolders(folder, error))
        return Result{false,
                      SaveError(path_, "cannot create the folder '" + folder.string() + "': " + error.message())};

    // Held until Save returns. Copies that waited for the lock then find that the path names
    // another file and start again in OpenLocked.
    FileDescriptor locked;
    bool created = false;
    if (const std::optional<std::string> reason = OpenLocked(target, locked, created, kLockWaitMs))
        return Result{false, SaveError(path_, *reason)};
    // An empty file made only to hold the lock goes again when the save fails.
    const auto fail = [&](const std::string& reason) {
        if (created)
            ::unlink(target.c_str());
        return Result{false, SaveError(path_, reason)};
    };

    std::string current;
    if (const std::optional<std::string> reason = ReadContent(locked.Get(), current))
        return fail("it could not be read again, so it is not overwritten: " + *reason);
    bool bom = false;
    Lines lines = Parse(current, bom);
    for (const Change& change : changes_)
        Apply(lines, change);
    const std::string content = Serialize(lines, bom);
    // ReadContent would refuse a larger file at the next load.
    if (content.size() > kMaxFileSize)
        return fail("the settings would be larger than 16 MiB");

    struct stat st {};
    const mode_t mode = (!created && ::fstat(locked.Get(), &st) == 0) ? (st.st_mode & 0777) : 0644;

    // Every save makes and renames its temporary file while it holds the lock, so one found now
    // was left by a save that was cut short.
    const std::string prefix = TemporaryPrefix(baseName);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (IsTemporaryName(entry.path().filename().string(), prefix))
            fs::remove(entry.path(), error);
    }

    // mkostemp writes the chosen characters over the X's, so the string holds the real name
    // afterwards.
    std::string temporary = (folder / (prefix + "XXXXXX")).string();
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0)
        return fail(ReasonText(errno));
    // The data is synced before the rename; otherwise a crash could leave the profile's name on a
    // file whose content did not reach the disk.
    const bool written = ::fchmod(file.Get(), mode) == 0 && WriteAll(file.Get(), content) && ::fsync(file.Get()) == 0;
    const int writeError = errno;
    // Closed by hand because some file systems report a failed write at close, a result that the
    // destructor would drop.
    const bool closed = file.Reset();
    if (!written || !closed) {
        const int reason = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return fail(ReasonText(reason));
    }
    // rename swaps the name in one step, so a reader finds the old file or the complete new one.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int reason = errno;
        ::unlink(temporary.c_str());
        return fail(ReasonText(reason));
    }
    // Reads now also see what other copies had saved. The changes are in the file and must not be
    // replayed by the next save, even if syncing the folder fails below.
    lines_ = std::move(lines);
    changes_.clear();

    // The rename is durable only once the folder is synced.
    const FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.Get() < 0)
        return Result{false, SaveError(path_, "written, but the folder could not be synced: " + ReasonText(errno))};
    // EINVAL comes from file systems that cannot sync a folder and is not counted as a failure.
    if (::fsync(folderFd.Get()) != 0 && errno != EINVAL)
        return Result{false, SaveError(path_, "written, but the folder could not be synced: " + ReasonText(errno))};
    return Result{};
}

// Tries an absolute XDG_CONFIG_HOME, then HOME, then the home folder in the user database; a
// relative XDG_CONFIG_HOME is ignored. With none of them the bare file name is returned, which is
// relative to the current folder.
std::string CIniFile::DefaultPath(std::string_view baseName)
{
    std::string folder;
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (configHome != nullptr && configHome[0] == '/') {
        folder = configHome;
    } else if (home != nullptr && home[0] != '\0') {
        folder = std::string(home) + "/.config";
    } else {
        // No HOME in the environment (a service, sudo -i): ask the user database.
        long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when it knows no limit, and 16 KiB is used then. The strings of entry
        // point into buffer, so it must live until the folder is copied.
        std::string buffer(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 16384u, '\0');
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr && found->pw_dir[0] != '\0')
            folder = std::string(found->pw_dir) + "/.config";
    }
    std::string fileName = std::string(baseName) + ".INI";
    if (folder.empty())
        return fileName;
    if (folder.back() != '/')
        folder += '/';
    return folder + fileName;
}
