#include "engine/platform/CFileReplacement.h"

#include "engine/platform/CFileException.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Links followed while resolving a target, as the kernel's own limit for a path.
constexpr int kMaxLinks = 40;
// Attempts at making the temporary while other processes make and remove theirs.
constexpr int kMaxAttempts = 8;

std::string FolderOf(const std::string& path)
{
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// The path with its symbolic links followed, the last part included even when what it names
// does not exist yet; 0, or the errno value that stops it.
int ResolveLinks(const std::string& path, std::string& resolved)
{
    fs::path current = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = current.string();
            return 0;
        }
        if (links == kMaxLinks)
            return ELOOP;
        std::error_code error;
        const fs::path next = fs::read_symlink(current, error);
        if (error)
            return error.value();
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
}

// True when fd still is the file that path names, so that a lock taken on it counts.
bool SameFile(int fd, const std::string& path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Opens the existing temporary at path and takes its lock without waiting. A descriptor with
// the lock on the file that path names; empty when the file is gone or not a regular file;
// *busy when another process holds it.
UniqueFd LockExisting(const std::string& path, bool* busy)
{
    *busy = false;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return UniqueFd();
    int locked = 0;
    do {
        locked = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        *busy = errno == EWOULDBLOCK;
        return UniqueFd();
    }
    return SameFile(fd.Get(), path) ? std::move(fd) : UniqueFd();
}

bool IsTemporaryName(const std::string& name)
{
    const std::string suffix = CFileReplacement::kSuffix;
    return name.size() > suffix.size() + 1 && name[0] == '.' &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Removes the temporaries in folder that no process holds: each was left by a program that
// was killed while it recorded. One that is held belongs to a recording under way.
void RemoveLeftovers(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;  // the temporary's own creation reports a folder that cannot be used
    // readdir is safe on a stream no other thread uses.
    while (const dirent* entry = ::readdir(dir)) {  // NOLINT(concurrency-mt-unsafe)
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name))
            continue;
        const std::string path = (fs::path(folder) / name).string();
        bool busy = false;
        if (const UniqueFd fd = LockExisting(path, &busy); fd.Valid())
            ::unlink(path.c_str());  // under its lock, so no other process is about to use it
    }
    ::closedir(dir);
}

}  // namespace

CFileReplacement::CFileReplacement(const std::string& target) : target_(target)
{
    if (const int error = ResolveLinks(target, resolved_))
        Throw(error);
    struct stat st {};
    if (::stat(resolved_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            Throw(EISDIR);
        if (!S_ISREG(st.st_mode))
            throw CFileException::NotRegularFile(target_);
        // A file the user made read-only is not replaced, though its folder would allow it;
        // write rights that only root's privilege gives do not count.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(resolved_.c_str(), W_OK) != 0)
            Throw(EACCES);
    }
    const fs::path resolvedPath = resolved_;
    const std::string folder = FolderOf(resolved_);
    temporary_ = (fs::path(folder) / ("." + resolvedPath.filename().string() + kSuffix)).string();
    RemoveLeftovers(folder);

    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        UniqueFd fd(::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.Valid()) {
            // Another process that found the new file before its lock may have taken it for a
            // leftover: then it is gone or another file, and the next attempt sees which.
            if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && SameFile(fd.Get(), temporary_)) {
                fd_ = std::move(fd);
                return;
            }
            continue;
        }
        if (errno != EEXIST)
            Throw(errno);
        bool busy = false;
        if (const UniqueFd leftover = LockExisting(temporary_, &busy); leftover.Valid())
            ::unlink(temporary_.c_str());
        else if (busy)
            throw CFileException::Busy(target_);
        else if (struct stat in{}; ::lstat(temporary_.c_str(), &in) == 0 && !S_ISREG(in.st_mode))
            Throw(EEXIST);  // a link, a folder or a pipe of that name is not ours to remove
    }
    throw CFileException::Busy(target_);
}

CFileReplacement::~CFileReplacement()
{
    Discard();
}

void CFileReplacement::Commit(std::uint64_t length)
{
    int error = 0;
    if (::ftruncate(fd_.Get(), static_cast<off_t>(length)) != 0 || ::fsync(fd_.Get()) != 0)
        error = errno;
    else if (::rename(temporary_.c_str(), resolved_.c_str()) != 0)
        error = errno;
    if (error) {
        Discard();
        Throw(error);
    }
    committed_ = true;
    fd_.Reset();
    // The rename lasts through a power cut only once the folder is synced; a file system that
    // cannot sync a folder (EINVAL) has made it lasting already.
    const UniqueFd folder(::open(FolderOf(resolved_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid() || (::fsync(folder.Get()) != 0 && errno != EINVAL))
        Throw(errno);
}

void CFileReplacement::Discard() noexcept
{
    if (committed_ || discarded_)
        return;
    discarded_ = true;
    // Removed while the lock is held, so that no other process takes the file for its own.
    if (fd_.Valid())
        ::unlink(temporary_.c_str());
    fd_.Reset();
}

void CFileReplacement::Throw(int error) const
{
    throw CFileException(CFileException::CauseFromErrno(error), error, target_);
}
