// What CFile does the same on every system: whole reads and writes made of the platform's
// single calls, the replacement's commit, and the exception. The platform's part is in posix/
// and win32/CFile.cpp.
#include "engine/platform/CFile.h"

#include "engine/platform/CFileException.h"
#include "engine/platform/CFileReplacement.h"

CFile::CFile(const std::string& path, unsigned flags) : path_(path)
{
    if ((flags & modeWrite) && (flags & modeReplace)) {
        replacement_ = std::make_unique<CFileReplacement>(path);
        fd_ = replacement_->Fd();
        return;
    }
    Open(path, flags);
}

std::size_t CFile::Read(void* buffer, std::size_t count)
{
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = ReadSome(out + done, count - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void CFile::Write(const void* buffer, std::size_t count)
{
    const auto* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count)
        done += WriteSome(in + done, count - done);
}

void CFile::Commit(std::uint64_t length)
{
    if (!replacement_ || fd_ < 0)
        return;
    fd_ = -1;
    if (length == 0)
        replacement_->Discard();
    else
        replacement_->Commit(length);
}

void CFile::Close()
{
    if (replacement_) {
        fd_ = -1;
        replacement_->Discard();  // after a Commit, nothing is left to discard
        replacement_.reset();
        return;
    }
    if (fd_ < 0)
        return;
    const int fd = fd_;
    fd_ = -1;
    CloseFd(fd);
}

void CFile::Throw(int error) const
{
    throw CFileException(CFileException::CauseFromErrno(error), error, path_);
}
