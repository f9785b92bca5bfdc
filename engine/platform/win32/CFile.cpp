// CFile over the Windows file calls. The path (UTF-8) is opened with CreateFileW; the handle is
// then handed to a C library descriptor (_open_osfhandle, binary), which owns it from there, so
// that the class keeps one descriptor on both systems. Reads and writes go to the handle itself,
// whose errors map to the errno values the messages on Linux are made from.
#include "engine/platform/CFile.h"

#include "engine/platform/CFileException.h"
#include "engine/platform/CFileReplacement.h"
#include "engine/platform/win32/UniqueHandle.h"
#include "engine/platform/win32/WideText.h"
#include "engine/platform/win32/WindowsErrors.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <io.h>

namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

HANDLE HandleOf(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

void CFile::Open(const std::string& path, unsigned flags)
{
    const std::optional<std::wstring> widePath = widetext::FromUtf8(path);
    if (!widePath)
        Throw(ENOTDIR);  // not UTF-8: no file can have that name
    const bool write = (flags & modeWrite) != 0;
    const DWORD access = write ? GENERIC_WRITE : GENERIC_READ;
    // Others may read, write, rename and delete the file while it is open, as on Linux.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD disposition = OPEN_EXISTING;
    if (write && (flags & modeCreateNew))
        disposition = CREATE_NEW;
    else if (write && (flags & modeCreate))
        disposition = CREATE_ALWAYS;
    UniqueHandle handle(CreateFileW(widePath->c_str(), access, share, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | (write ? 0 : FILE_FLAG_SEQUENTIAL_SCAN), nullptr));
    if (!handle.Valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_BUSY)  // a named pipe whose every instance has its client
            throw CFileException::NotRegularFile(path);
        Throw(windowserrors::ErrnoFromError(error));  // a folder gives access denied
    }
    // A pipe, a console or a device: reading or writing it could wait for ever.
    if (GetFileType(handle.Get()) != FILE_TYPE_DISK)
        throw CFileException::NotRegularFile(path);
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle.Get()), _O_BINARY | (write ? 0 : _O_RDONLY));
    if (fd_ < 0)
        Throw(EMFILE);
    handle.Release();  // the descriptor owns it now
}

CFile::~CFile()
{
    if (fd_ >= 0 && !replacement_)
        _close(fd_);
}

std::size_t CFile::ReadSome(char* buffer, std::size_t count)
{
    DWORD n = 0;
    if (!ReadFile(HandleOf(fd_), buffer, static_cast<DWORD>(std::min(count, kMaxPiece)), &n, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF)
            return 0;
        Throw(windowserrors::ErrnoFromError(error));
    }
    return n;
}

void CFile::Seek(std::uint64_t offset)
{
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(HandleOf(fd_), to, nullptr, FILE_BEGIN))
        Throw(windowserrors::ErrnoFromError(GetLastError()));
}

std::size_t CFile::WriteSome(const char* buffer, std::size_t count)
{
    DWORD n = 0;
    if (!WriteFile(HandleOf(fd_), buffer, static_cast<DWORD>(std::min(count, kMaxPiece)), &n, nullptr))
        Throw(windowserrors::ErrnoFromError(GetLastError()));
    if (n == 0)
        Throw(EIO);
    return n;
}

std::uint64_t CFile::GetLength() const
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(HandleOf(fd_), &size))
        Throw(windowserrors::ErrnoFromError(GetLastError()));
    return static_cast<std::uint64_t>(size.QuadPart);
}

void CFile::CloseFd(int fd)
{
    // Windows writes what is cached later and reports no delayed error here; a failed write
    // has thrown already.
    if (_close(fd) != 0)
        Throw(errno);
}
