// Loading and atomically saving the INI settings profile over POSIX calls (rules in
// CIniFile.h), and where the profile lives: the XDG configuration folder.
#include "settings/CIniFile.h"

#include "settings/IniFileStorage.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using inifilestorage::kReadOnlyReason;
using inifilestorage::kReplacedReason;
using inifilestorage::LockTry;

namespace {

std::string ReasonText(int error)
{
    // Not strerror: a save may run on any thread.
    return std::generic_category().message(error);
}

// Makes folder and its missing parents, each new one with mode 0700.
bool MakeFolders(const fs::path& folder, std::error_code& error)
{
    if (fs::is_directory(folder, error))
        return true;
    fs::path current;
    for (const fs::path& part : folder) {
        current /= part;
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
    return inifilestorage::WriteAll(data, [fd](const char* buffer, std::size_t count, std::size_t& written) {
        ssize_t n = 0;
        do {
            n = ::write(fd, buffer, count);
        } while (n < 0 && errno == EINTR);
        written = n > 0 ? static_cast<std::size_t>(n) : 0;
        return n >= 0;
    });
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
    const auto readSome = [fd](char* buffer, std::size_t count, std::size_t& read) -> std::optional<std::string> {
        ssize_t n = 0;
        do {
            n = ::read(fd, buffer, count);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return ReasonText(errno);
        read = static_cast<std::size_t>(n);
        return std::nullopt;
    };
    return inifilestorage::ReadContent(static_cast<std::uint64_t>(st.st_size), readSome, content);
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
            fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0600);
            if (fd >= 0) {
                created = true;
            } else if (errno == EEXIST) {
                struct stat link {};
                if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                    return std::string("it is a symbolic link to a file that does not exist");
                if (std::chrono::steady_clock::now() >= deadline)
                    return std::string(kReplacedReason);
                continue;  // made by another copy between the two opens
            }
        }
        if (fd < 0)
            return ReasonText(errno);
        file.Reset(fd);
        struct stat opened {};
        if (::fstat(fd, &opened) != 0)
            return ReasonText(errno);
        if (!S_ISREG(opened.st_mode))
            return std::string("it is not a regular file");
        // Write rights that only root's privilege gives do not count either.
        if (!created && (opened.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return std::string(kReadOnlyReason);

        const auto tryLock = [fd](std::string& reason) {
            int locked = 0;
            do {
                locked = ::flock(fd, LOCK_EX | LOCK_NB);
            } while (locked != 0 && errno == EINTR);
            if (locked == 0)
                return LockTry::Taken;
            if (errno == EWOULDBLOCK)
                return LockTry::Busy;
            reason = ReasonText(errno);
            return LockTry::Failed;
        };
        if (std::optional<std::string> reason = inifilestorage::WaitForLock(deadline, waitMs, tryLock))
            return reason;
        struct stat current {};
        if (::stat(target.c_str(), &current) == 0 && current.st_dev == opened.st_dev && current.st_ino == opened.st_ino)
            return std::nullopt;
        // Replaced (or removed) while this waited for the lock: each save of another copy does
        // that once.
        file.Reset();
        if (++replaced > 1000)
            return std::string(kReplacedReason);
    }
}

}  // namespace

std::optional<std::string> CIniFile::ReadProfile(std::string& content) const
{
    // O_NONBLOCK keeps a FIFO at the path from blocking the open; it is refused below.
    const FileDescriptor file(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno != ENOENT)
            return ReasonText(errno);
        return std::nullopt;
    }
    return ReadContent(file.Get(), content);
}

std::optional<std::string> CIniFile::SaveProfile()
{
    // Replacing a symbolic link would cut it off from the file it points to: write that file.
    std::string target = path_;
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        const fs::path resolved = fs::canonical(target, error);
        if (!error)
            target = resolved.string();
    }
    fs::path folder = fs::path(target).parent_path();
    if (folder.empty())
        folder = ".";
    const std::string baseName = fs::path(target).filename().string();
    if (!MakeFolders(folder, error))
        return "cannot create the folder '" + folder.string() + "': " + error.message();

    FileDescriptor locked;
    bool created = false;
    CIniDocument saved;   // the file as it is now with the changes
    std::string content;  // its text
    if (std::optional<std::string> reason = OpenLocked(target, locked, created, kLockWaitMs))
        return reason;
    // An empty file made only to hold the lock goes again when the save fails.
    const auto fail = [&](const std::string& reason) {
        if (created)
            ::unlink(target.c_str());
        return std::optional<std::string>(reason);
    };

    if (const std::optional<std::string> reason =
            Merge([&](std::string& current) { return ReadContent(locked.Get(), current); }, saved, content))
        return fail(*reason);

    struct stat st {};
    const mode_t mode = (!created && ::fstat(locked.Get(), &st) == 0) ? (st.st_mode & 0777) : 0644;

    // Every save makes and renames its temporary file while it holds the lock, so one found now
    // was left by a save that was cut short.
    // mkstemp's six characters are letters and digits, as IsTemporaryName wants them.
    const std::string prefix = inifilestorage::TemporaryPrefix(baseName);
    inifilestorage::RemoveTemporaries(folder, prefix, [](const fs::path& name) { return name.string(); });

    std::string temporary = (folder / (prefix + "XXXXXX")).string();
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0)
        return fail(ReasonText(errno));
    const bool written = ::fchmod(file.Get(), mode) == 0 && WriteAll(file.Get(), content) && ::fsync(file.Get()) == 0;
    const int writeError = errno;
    const bool closed = file.Reset();
    if (!written || !closed) {
        const int reason = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return fail(ReasonText(reason));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int reason = errno;
        ::unlink(temporary.c_str());
        return fail(ReasonText(reason));
    }
    document_ = std::move(saved);
    changes_.clear();

    // The rename is durable only once the folder is synced.
    const FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.Get() < 0)
        return "written, but the folder could not be synced: " + ReasonText(errno);
    if (::fsync(folderFd.Get()) != 0 && errno != EINVAL)
        return "written, but the folder could not be synced: " + ReasonText(errno);
    return std::nullopt;
}

std::string CIniFile::DefaultPath(std::string_view baseName)
{
    std::string folder;
    // Nothing changes the environment once the program runs.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");  // NOLINT(concurrency-mt-unsafe)
    const char* home = std::getenv("HOME");                   // NOLINT(concurrency-mt-unsafe)
    if (configHome != nullptr && configHome[0] == '/') {
        folder = configHome;
    } else if (home != nullptr && home[0] != '\0') {
        folder = std::string(home) + "/.config";
    } else {
        // No HOME in the environment (a service, sudo -i): ask the user database.
        long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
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
