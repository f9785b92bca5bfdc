// Loading and atomically saving the INI settings profile over the Windows file calls (rules in
// CIniFile.h), and where the profile lives: %APPDATA%\Varnholt. A save holds an exclusive
// LockFileEx lock on the profile, reads it again, merges, writes a temporary file beside it and
// puts that in its place with ReplaceFileW, which keeps the profile's attributes and security.
// The lock covers one byte far past any data, so that other programs still read the profile
// while a save holds it (Windows' byte-range locks are mandatory for what they cover).
#include "settings/CIniFile.h"

#include "settings/IniFileStorage.h"

#include "engine/platform/win32/UniqueHandle.h"
#include "engine/platform/win32/WideText.h"
#include "engine/platform/win32/WindowsErrors.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;
using inifilestorage::kReadOnlyReason;
using inifilestorage::kReplacedReason;
using inifilestorage::kTooLargeReason;
using inifilestorage::LockTry;

namespace {

// The reason for a Windows error, in the words the Linux program uses for the same cause.
std::string ReasonText(DWORD error)
{
    // Not strerror: a save may run on any thread.
    return std::generic_category().message(windowserrors::ErrnoFromError(error));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The file's read-only attribute is set.
bool IsReadOnly(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Reads the whole regular file behind file into content, from its start, up to the size limit;
// the reason when that fails.
std::optional<std::string> ReadContent(HANDLE file, std::string& content)
{
    if (GetFileType(file) != FILE_TYPE_DISK)
        return std::string("it is not a regular file");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        return ReasonText(GetLastError());
    if (static_cast<unsigned long long>(size.QuadPart) > CIniFile::kMaxFileSize)
        return std::string(kTooLargeReason);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return ReasonText(GetLastError());
    const auto readSome = [file](char* buffer, std::size_t count, std::size_t& read) -> std::optional<std::string> {
        DWORD n = 0;
        read = 0;
        if (ReadFile(file, buffer, static_cast<DWORD>(count), &n, nullptr)) {
            read = n;
            return std::nullopt;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF)
            return std::nullopt;
        return ReasonText(error);
    };
    return inifilestorage::ReadContent(static_cast<std::uint64_t>(size.QuadPart), readSome, content);
}

bool WriteAll(HANDLE file, const std::string& data)
{
    return inifilestorage::WriteAll(data, [file](const char* buffer, std::size_t count, std::size_t& written) {
        DWORD n = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
        if (!WriteFile(file, buffer, piece, &n, nullptr))
            return false;
        if (n == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        written = n;
        return true;
    });
}

// The file's identity: its volume and its index there.
std::optional<std::pair<DWORD, ULONGLONG>> IdentityOf(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return std::nullopt;
    return std::make_pair(info.dwVolumeSerialNumber,
                          (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

// Opens the file at target (made empty when missing; created tells) and takes the exclusive
// lock on it, waiting up to waitMs. A save replaces the file, so a lock taken on a file that the
// path no longer names is dropped and taken again on the file that is there now.
std::optional<std::string> OpenLocked(const std::wstring& target, UniqueHandle& file, bool& created, int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int replaced = 0;
    for (;;) {
        created = false;
        file.Reset(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD error = GetLastError();
        if (file.Valid()) {
            created = error != ERROR_ALREADY_EXISTS;
        } else if (error == ERROR_ACCESS_DENIED && !IsFolder(target)) {
            if (IsReadOnly(target))
                return std::string(kReadOnlyReason);
            // A file we may not write for another reason (its access list) is still replaced
            // where the folder allows it; a read-only handle can hold the lock.
            file.Reset(CreateFileW(target.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
            error = GetLastError();
        }
        if (!file.Valid())
            return IsFolder(target) ? std::string("it is not a regular file") : ReasonText(error);
        if (GetFileType(file.Get()) != FILE_TYPE_DISK)
            return std::string("it is not a regular file");
        // The user made the file read-only: it is not replaced, though the folder would allow
        // it. An administrator (and wine as root) may open it for writing all the same.
        if (!created && IsReadOnly(target))
            return std::string(kReadOnlyReason);

        OVERLAPPED region{};
        region.OffsetHigh = kLockOffsetHigh;
        const auto tryLock = [&file, &region](std::string& reason) {
            if (LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region))
                return LockTry::Taken;
            const DWORD lockError = GetLastError();
            if (lockError == ERROR_LOCK_VIOLATION || lockError == ERROR_IO_PENDING)
                return LockTry::Busy;
            reason = ReasonText(lockError);
            return LockTry::Failed;
        };
        if (std::optional<std::string> reason = inifilestorage::WaitForLock(deadline, waitMs, tryLock))
            return reason;
        const UniqueHandle current(
            CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        if (current.Valid() && IdentityOf(current.Get()) && IdentityOf(current.Get()) == IdentityOf(file.Get()))
            return std::nullopt;
        // Replaced (or removed) while this waited for the lock: each save of another copy does
        // that once. Closing the handle lets the lock go.
        file.Reset();
        if (++replaced > 1000)
            return std::string(kReplacedReason);
    }
}

// Makes a new temporary file for a save in folder: its path and open handle, or the reason.
std::optional<std::string> MakeTemporary(const fs::path& folder, const std::string& prefix, fs::path& path,
                                         UniqueHandle& file)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(random)];
        path = folder / fs::path(std::wstring(name.begin(), name.end()));  // ASCII
        file.Reset(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (file.Valid())
            return std::nullopt;
        error = GetLastError();
    }
    return ReasonText(error);
}

}  // namespace

std::optional<std::string> CIniFile::ReadProfile(std::string& content) const
{
    const std::optional<std::wstring> path = widetext::FromUtf8(path_);
    if (!path)
        return std::string("the name is not valid UTF-8");
    const UniqueHandle file(
        CreateFileW(path->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        if (IsFolder(*path))
            return std::string("it is not a regular file");
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return ReasonText(error);
        return std::nullopt;
    }
    return ReadContent(file.Get(), content);
}

std::optional<std::string> CIniFile::SaveProfile()
{
    const std::optional<std::wstring> widePath = widetext::FromUtf8(path_);
    if (!widePath)
        return std::string("the name is not valid UTF-8");

    const fs::path target(*widePath);
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code error;
    if (!fs::is_directory(folder, error) && !fs::create_directories(folder, error))
        return "cannot create the folder '" + widetext::ToUtf8(folder.native()) +
               "': " + (error ? error.message() : std::string("it is not a folder"));

    UniqueHandle locked;
    bool created = false;
    CIniDocument saved;   // the file as it is now with the changes
    std::string content;  // its text
    if (std::optional<std::string> reason = OpenLocked(target.native(), locked, created, kLockWaitMs))
        return reason;
    // An empty file made only to hold the lock goes again when the save fails.
    const auto fail = [&](const std::string& reason) {
        locked.Reset();
        if (created)
            DeleteFileW(target.c_str());
        return std::optional<std::string>(reason);
    };

    if (const std::optional<std::string> reason =
            Merge([&](std::string& current) { return ReadContent(locked.Get(), current); }, saved, content))
        return fail(*reason);

    // Every save makes and replaces with its temporary file while it holds the lock, so one
    // found now was left by a save that was cut short.
    const std::string prefix = inifilestorage::TemporaryPrefix(widetext::ToUtf8(target.filename().native()));
    inifilestorage::RemoveTemporaries(folder, prefix,
                                      [](const fs::path& name) { return widetext::ToUtf8(name.native()); });

    fs::path temporary;
    UniqueHandle file;
    if (const std::optional<std::string> reason = MakeTemporary(folder, prefix, temporary, file))
        return fail(reason.value());
    const bool written = WriteAll(file.Get(), content) && FlushFileBuffers(file.Get());
    const DWORD writeError = GetLastError();
    file.Reset();
    if (!written) {
        DeleteFileW(temporary.c_str());
        return fail(ReasonText(writeError));
    }
    // The profile exists (the lock is held on it), so it is replaced, never just renamed over.
    if (!ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        const DWORD replaceError = GetLastError();
        DeleteFileW(temporary.c_str());
        return fail(ReasonText(replaceError));
    }
    document_ = std::move(saved);
    changes_.clear();
    return std::nullopt;
}

std::string CIniFile::DefaultPath(std::string_view baseName)
{
    std::wstring folder;
    std::wstring fromEnvironment(32768, L'\0');
    const DWORD length =
        GetEnvironmentVariableW(L"APPDATA", fromEnvironment.data(), static_cast<DWORD>(fromEnvironment.size()));
    if (length > 0 && length < fromEnvironment.size()) {
        folder = fromEnvironment.substr(0, length);
    } else {
        // No APPDATA in the environment (a service): ask the shell.
        wchar_t known[MAX_PATH] = {};
        if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, known) == S_OK)
            folder = known;
    }
    const std::string fileName = std::string(baseName) + ".INI";
    if (folder.empty())
        return fileName;
    return widetext::ToUtf8(folder) + "\\Varnholt\\" + fileName;
}
