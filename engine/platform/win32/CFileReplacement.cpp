// CFileReplacement over the Windows file calls. The temporary is opened without sharing it for
// writing or deletion: that handle is its lock, since no other process can open it for writing
// or remove it while it is held, and a temporary that a killed program left (no handle on it)
// can be removed. Commit closes it and moves it over the target (MoveFileExW, written through).
// Windows has no symbolic links that a user makes in the usual way: the target is replaced as
// named.
#include "engine/platform/CFileReplacement.h"

#include "engine/platform/CFileException.h"
#include "engine/platform/win32/UniqueHandle.h"
#include "engine/platform/win32/WideText.h"
#include "engine/platform/win32/WindowsErrors.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr int kMaxAttempts = 8;

std::wstring Wide(const std::string& path)
{
    return widetext::FromUtf8(path).value_or(std::wstring());
}

// Removes the temporaries in folder that no process holds.
void RemoveLeftovers(const fs::path& folder)
{
    std::error_code error;
    const std::wstring suffix = Wide(CFileReplacement::kSuffix);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::wstring name = entry.path().filename().native();
        if (name.size() > suffix.size() + 1 && name[0] == L'.' &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            DeleteFileW(entry.path().c_str());  // fails for one that is held: it is in use
    }
}

}  // namespace

CFileReplacement::CFileReplacement(const std::string& target) : target_(target), resolved_(target)
{
    const std::optional<std::wstring> wideTarget = widetext::FromUtf8(target);
    if (!wideTarget)
        Throw(ENOTDIR);
    const DWORD attributes = GetFileAttributesW(wideTarget->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            Throw(EISDIR);
        // A file the user made read-only is not replaced, though its folder would allow it.
        if (attributes & FILE_ATTRIBUTE_READONLY)
            Throw(EACCES);
    }
    {
        // A pipe or a device (\\.\pipe\..., NUL) has no folder to write a new file in.
        const UniqueHandle existing(CreateFileW(wideTarget->c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (existing.Valid() && GetFileType(existing.Get()) != FILE_TYPE_DISK)
            throw CFileException::NotRegularFile(target_);
        if (!existing.Valid() && GetLastError() == ERROR_PIPE_BUSY)
            throw CFileException::NotRegularFile(target_);
    }
    const fs::path targetPath(*wideTarget);
    fs::path folder = targetPath.parent_path();
    if (folder.empty())
        folder = L".";
    const fs::path temporary = folder / (L"." + targetPath.filename().native() + Wide(kSuffix));
    temporary_ = widetext::ToUtf8(temporary.native());
    RemoveLeftovers(folder);

    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        UniqueHandle handle(CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (handle.Valid()) {
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.Get()), _O_BINARY);
            if (fd < 0) {
                handle.Reset();
                DeleteFileW(temporary.c_str());
                Throw(EMFILE);
            }
            handle.Release();  // the descriptor owns it now
            fd_.Reset(fd);
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            Throw(windowserrors::ErrnoFromError(error));
        // Held by another replacement of the same target, or a folder of that name.
        if (!DeleteFileW(temporary.c_str())) {
            const DWORD held = GetLastError();
            if (held == ERROR_SHARING_VIOLATION || held == ERROR_ACCESS_DENIED) {
                if (GetFileAttributesW(temporary.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
                    Throw(EEXIST);  // not ours to remove
                throw CFileException::Busy(target_);
            }
        }
    }
    throw CFileException::Busy(target_);
}

CFileReplacement::~CFileReplacement()
{
    Discard();
}

void CFileReplacement::Commit(std::uint64_t length)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_.Get()));
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(length);
    int error = 0;
    if (!SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle) || !FlushFileBuffers(handle))
        error = windowserrors::ErrnoFromError(GetLastError());
    fd_.Reset();
    if (!error && !MoveFileExW(Wide(temporary_).c_str(), Wide(resolved_).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = windowserrors::ErrnoFromError(GetLastError());
    if (error) {
        DeleteFileW(Wide(temporary_).c_str());
        discarded_ = true;
        Throw(error);
    }
    committed_ = true;
}

void CFileReplacement::Discard() noexcept
{
    if (committed_ || discarded_)
        return;
    discarded_ = true;
    // Closed first: a file that is open without shared deletion cannot be removed.
    const bool held = fd_.Valid();
    fd_.Reset();
    if (held)
        DeleteFileW(Wide(temporary_).c_str());
}

void CFileReplacement::Throw(int error) const
{
    throw CFileException(CFileException::CauseFromErrno(error), error, target_);
}
