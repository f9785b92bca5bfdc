// Reading, editing and atomically saving the INI settings profile (rules in CIniFile.h).
#include "app/settings/CIniFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
std::string NormalizedName(std::string_view name) { return std::string(Trim(WithoutControlCharacters(name))); }

bool IsStorableSection(const std::string& name)
{
    return !name.empty() && name.find(']') == std::string::npos;
}

bool IsStorableKey(const std::string& name)
{
    return !name.empty() && name.find('=') == std::string::npos && name[0] != ';' && name[0] != '#' &&
           name[0] != '[';
}

std::string ReasonText(int error) { return std::strerror(error); }

std::string LoadError(const std::string& path, const std::string& reason)
{
    return "Cannot read the settings file '" + path + "': " + reason;
}

std::string SaveError(const std::string& path, const std::string& reason)
{
    return "Cannot save the settings file '" + path + "': " + reason;
}

// Makes folder and its missing parents; false with errno set on failure.
bool MakeFolders(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0) {
            if (errno != EEXIST)
                return false;
            if (::stat(prefix.c_str(), &st) != 0)
                return false;
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
        }
        if (slash == std::string::npos)
            return true;
    }
}

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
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

std::atomic<unsigned> temporaryCounter{0};

}  // namespace

CIniFile::CIniFile(std::string path) : path_(std::move(path)) { Load(); }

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
            line.valueStart = equals + 1;
            while (line.valueStart < view.size() && IsBlank(view[line.valueStart]))
                ++line.valueStart;
        }
    }
    return line;
}

CIniFile::Result CIniFile::Load()
{
    lines_.clear();
    loadResult_ = Result{};

    // O_NONBLOCK keeps a FIFO at the path from blocking the open; it is refused below.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            loadResult_ = Result{false, LoadError(path_, ReasonText(errno))};
        return loadResult_;
    }
    std::string content;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        loadResult_ = Result{false, LoadError(path_, ReasonText(errno))};
    } else if (!S_ISREG(st.st_mode)) {
        loadResult_ = Result{false, LoadError(path_, "it is not a regular file")};
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
        loadResult_ = Result{false, LoadError(path_, "it is larger than 16 MiB")};
    } else {
        // Read to one byte past the limit: the file may have grown since fstat.
        content.resize(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t done = 0;
        for (;;) {
            if (done == content.size()) {
                if (content.size() > kMaxFileSize) {
                    loadResult_ = Result{false, LoadError(path_, "it is larger than 16 MiB")};
                    break;
                }
                content.resize(std::min(content.size() * 2, kMaxFileSize + 1));
            }
            const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                loadResult_ = Result{false, LoadError(path_, ReasonText(errno))};
                break;
            }
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        content.resize(done);
    }
    ::close(fd);
    if (!loadResult_.ok)
        return loadResult_;

    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::size_t textEnd = end;
        if (textEnd > start && content[textEnd - 1] == '\r')
            --textEnd;
        lines_.push_back(ParseLine(content.substr(start, textEnd - start)));
        start = end + 1;
    }
    return loadResult_;
}

std::size_t CIniFile::FindEntry(std::string_view section, std::string_view key) const
{
    const std::string sectionName = NormalizedName(section);
    const std::string keyName = NormalizedName(key);
    bool inSection = sectionName.empty();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == LineKind::Section)
            inSection = EqualsNoCase(line.name, sectionName);
        else if (inSection && line.kind == LineKind::Entry && EqualsNoCase(line.name, keyName))
            return i;
    }
    return std::string::npos;
}

std::size_t CIniFile::FindSection(std::string_view section) const
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == LineKind::Section && EqualsNoCase(lines_[i].name, section))
            return i;
    }
    return std::string::npos;
}

int CIniFile::GetProfileInt(std::string_view section, std::string_view key, int defaultValue) const
{
    const std::size_t index = FindEntry(section, key);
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
    const std::size_t index = FindEntry(section, key);
    if (index == std::string::npos)
        return std::string(defaultValue);
    return std::string(Trim(std::string_view(lines_[index].text).substr(lines_[index].valueStart)));
}

bool CIniFile::HasKey(std::string_view section, std::string_view key) const
{
    return FindEntry(section, key) != std::string::npos;
}

bool CIniFile::WriteProfileInt(std::string_view section, std::string_view key, int value)
{
    return WriteProfileString(section, key, std::to_string(value));
}

bool CIniFile::WriteProfileString(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string sectionName = NormalizedName(section);
    const std::string keyName = NormalizedName(key);
    if (!IsStorableSection(sectionName) || !IsStorableKey(keyName))
        return false;
    const std::string cleanValue = WithoutControlCharacters(value);

    if (const std::size_t index = FindEntry(sectionName, keyName); index != std::string::npos) {
        Line& line = lines_[index];
        line.text.resize(line.valueStart);
        line.text += cleanValue;
        return true;
    }

    Line entry;
    entry.text = keyName + "=" + cleanValue;
    entry.kind = LineKind::Entry;
    entry.name = keyName;
    entry.valueStart = keyName.size() + 1;

    const std::size_t header = FindSection(sectionName);
    if (header == std::string::npos) {
        if (!lines_.empty() && lines_.back().kind != LineKind::Blank)
            lines_.push_back(ParseLine(std::string()));
        lines_.push_back(ParseLine("[" + sectionName + "]"));
        lines_.push_back(std::move(entry));
        return true;
    }
    // After the section's last entry or other content, so the comments and blank lines that lead
    // into the next section stay with it.
    std::size_t insertAt = header + 1;
    for (std::size_t i = header + 1; i < lines_.size() && lines_[i].kind != LineKind::Section; ++i) {
        if (lines_[i].kind == LineKind::Entry || lines_[i].kind == LineKind::Other)
            insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
    return true;
}

bool CIniFile::RemoveKey(std::string_view section, std::string_view key)
{
    const std::string sectionName = NormalizedName(section);
    const std::string keyName = NormalizedName(key);
    if (sectionName.empty())
        return false;
    bool inSection = false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        if (line.kind == LineKind::Section)
            inSection = EqualsNoCase(line.name, sectionName);
        else if (inSection && line.kind == LineKind::Entry && EqualsNoCase(line.name, keyName))
            continue;
        if (kept != i)
            lines_[kept] = std::move(line);
        ++kept;
    }
    const bool removed = kept != lines_.size();
    lines_.resize(kept);
    return removed;
}

std::string CIniFile::Serialize() const
{
    std::size_t size = 0;
    for (const Line& line : lines_)
        size += line.text.size() + 1;
    std::string content;
    content.reserve(size);
    for (const Line& line : lines_) {
        content += line.text;
        content += '\n';
    }
    return content;
}

CIniFile::Result CIniFile::Save()
{
    if (!loadResult_.ok)
        return Result{false, SaveError(path_, "it could not be read, so it is not overwritten")};
    const std::string content = Serialize();
    if (content.size() > kMaxFileSize)
        return Result{false, SaveError(path_, "the settings would be larger than 16 MiB")};

    // Replacing a symbolic link would cut it off from the file it points to: write that file.
    std::string target = path_;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const mode_t mode = (::stat(target.c_str(), &st) == 0) ? (st.st_mode & 0777) : 0644;

    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string baseName = slash == std::string::npos ? target : target.substr(slash + 1);
    if (!MakeFolders(folder))
        return Result{false, SaveError(path_, "cannot create the folder '" + folder + "': " + ReasonText(errno))};

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + "/." + baseName + ".tmp" + std::to_string(::getpid()) + "-" +
                    std::to_string(temporaryCounter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Result{false, SaveError(path_, ReasonText(errno))};

    const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return Result{false, SaveError(path_, ReasonText(error))};
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Result{false, SaveError(path_, ReasonText(error))};
    }

    // The rename is durable only once the folder is synced.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return Result{false, SaveError(path_, "written, but the folder could not be synced: " + ReasonText(errno))};
    const bool synced = ::fsync(folderFd) == 0 || errno == EINVAL;
    const int syncError = errno;
    ::close(folderFd);
    if (!synced)
        return Result{false, SaveError(path_, "written, but the folder could not be synced: " + ReasonText(syncError))};
    RemoveStaleTemporaries(folder, baseName);
    return Result{};
}

void CIniFile::RemoveStaleTemporaries(const std::string& folder, const std::string& baseName)
{
    // A save cut short (the program killed, the machine off) leaves its temporary file. One whose
    // process no longer runs will never be renamed: remove it, so they do not pile up.
    const std::string prefix = "." + baseName + ".tmp";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || end == nullptr || *end != '-')
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
}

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
        std::string buffer(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 16384u, '\0');
        passwd entry {};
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
