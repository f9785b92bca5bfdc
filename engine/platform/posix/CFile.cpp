// CFile over POSIX calls.
#include "engine/platform/CFile.h"

#include "engine/platform/CFileException.h"
#include "engine/platform/CFileReplacement.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes call again while a signal cuts it short: its result, -1 with errno set on a failure.
template <typename Call>
ssize_t Uninterrupted(Call call)
{
    ssize_t n = 0;
    do {
        n = call();
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

void CFile::Open(const std::string& path, unsigned flags)
{
    int oflags = O_CLOEXEC;
    if (flags & modeWrite) {
        oflags |= O_WRONLY;
        if (flags & modeCreateNew)
            oflags |= O_CREAT | O_EXCL;
        else if (flags & modeCreate)
            oflags |= O_CREAT | O_TRUNC;
    } else {
        oflags |= O_RDONLY;
    }
    // Non-blocking, so that the open of a FIFO never waits for its other end.
    do {
        fd_ = ::open(path.c_str(), oflags | O_NONBLOCK, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0 && errno == ENXIO)
        throw CFileException::NotRegularFile(path);  // a FIFO with no reader, or a device without one
    if (fd_ < 0)
        Throw(errno);

    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        Throw(error);
    }
    // A directory opens for reading on Linux; as a data file it is access denied.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        Throw(EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw CFileException::NotRegularFile(path);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

CFile::~CFile()
{
    if (fd_ >= 0 && !replacement_)
        ::close(fd_);
}

std::size_t CFile::ReadSome(char* buffer, std::size_t count)
{
    const ssize_t n = Uninterrupted([&] { return ::read(fd_, buffer, count); });
    if (n < 0)
        Throw(errno);
    return static_cast<std::size_t>(n);
}

void CFile::Seek(std::uint64_t offset)
{
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        Throw(errno);
}

std::size_t CFile::WriteSome(const char* buffer, std::size_t count)
{
    const ssize_t n = Uninterrupted([&] { return ::write(fd_, buffer, count); });
    if (n < 0)
        Throw(errno);
    return static_cast<std::size_t>(n);
}

std::uint64_t CFile::GetLength() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        Throw(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

void CFile::CloseFd(int fd)
{
    // close() reports a delayed write error (NFS, a full disk); it must not be lost.
    if (::close(fd) != 0 && errno != EINTR)
        Throw(errno);
}
