// Loading and atomically saving the INI settings profile over the Windows file calls (rules in
// CIniFile.h), and where the profile lives: %APPDATA%\Varnholt. A save holds an exclusive
// LockFileEx lock on the profile, reads it again, merges, writes a temporary file beside it and
// puts that in its place with ReplaceFileW, which keeps the profile's attributes and security.
// The lock covers one byte far past any data, so that other programs still read the profile
// while a save holds it (Windows' byte-range locks are mandatory for what they cover).
#include "settings/CIniFile.h"

#include "engine/platform/win32/UniqueHandle.h"
#include "engine/platform/win32/WideText.h"
#include "engine/platform/win32/WindowsErrors.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The reason for a Windows error, in the words the Linux program uses for the same cause.
std::string ReasonText(DWORD error)
{
    // Not strerror: a save may run on any thread.
    return std::generic_category().message(windowserrors::ErrnoFromError(error));
}

std::string LoadError(const std::string& path, const std::string& reason)
{
    return "Cannot read the settings file '" + path + "': " + reason;
}

std::string SaveError(const std::string& path, const std::string& reason)
{
    return "Cannot save the settings file '" + path + "': " + reason;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr char kReadOnlyReason[] = "it is read-only, so it is left as it is (make it writable to save the settings)";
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
        return std::string("it is larger than 16 MiB");
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return ReasonText(GetLastError());
    // Read to one byte past the limit: the file may have grown since its size was taken.
    content.resize(static_cast<std::size_t>(size.QuadPart) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == content.size()) {
            if (content.size() > CIniFile::kMaxFileSize)
                return std::string("it is larger than 16 MiB");
            content.resize(std::min(content.size() * 2, CIniFile::kMaxFileSize + 1));
        }
        DWORD n = 0;
        if (!ReadFile(file, content.data() + done, static_cast<DWORD>(content.size() - done), &n, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF)
                break;
            return ReasonText(error);
        }
        if (n == 0)
            break;
        done += n;
    }
    content.resize(done);
    return std::nullopt;
}

bool WriteAll(HANDLE file, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD n = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        if (!WriteFile(file, data.data() + done, piece, &n, nullptr))
            return false;
        if (n == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += n;
    }
    return true;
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
        while (!LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region)) {
            error = GetLastError();
            if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
                return "it cannot be locked: " + ReasonText(error);
            if (std::chrono::steady_clock::now() >= deadline)
                return "another program has kept it locked for " + std::to_string(waitMs / 1000) + " s";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const UniqueHandle current(
            CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        if (current.Valid() && IdentityOf(current.Get()) && IdentityOf(current.Get()) == IdentityOf(file.Get()))
            return std::nullopt;
        // Replaced (or removed) while this waited for the lock: each save of another copy does
        // that once. Closing the handle lets the lock go.
        file.Reset();
        if (++replaced > 1000)
            return std::string("it was replaced again and again while it was being saved");
    }
}

// A temporary file of a save: the profile's name, hidden, and six letters or digits.
std::string TemporaryPrefix(const std::string& baseName)
{
    return "." + baseName + ".tmp";
}

bool IsTemporaryName(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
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

CIniFile::Result CIniFile::Load()
{
    document_ = CIniDocument();
    changes_.clear();
    loadResult_ = Result{};

    const std::optional<std::wstring> path = widetext::FromUtf8(path_);
    if (!path) {
        loadResult_ = Result{false, LoadError(path_, "the name is not valid UTF-8")};
        return loadResult_;
    }
    const UniqueHandle file(
        CreateFileW(path->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        if (IsFolder(*path))
            loadResult_ = Result{false, LoadError(path_, "it is not a regular file")};
        else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            loadResult_ = Result{false, LoadError(path_, ReasonText(error))};
        return loadResult_;
    }
    std::string content;
    if (const std::optional<std::string> reason = ReadContent(file.Get(), content)) {
        loadResult_ = Result{false, LoadError(path_, *reason)};
        return loadResult_;
    }
    document_ = CIniDocument(content);
    return loadResult_;
}

CIniFile::Result CIniFile::Save()
{
    if (!loadResult_.ok)
        return Result{false, SaveError(path_, "it could not be read, so it is not overwritten")};
    const std::optional<std::wstring> widePath = widetext::FromUtf8(path_);
    if (!widePath)
        return Result{false, SaveError(path_, "the name is not valid UTF-8")};

    const fs::path target(*widePath);
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code error;
    if (!fs::is_directory(folder, error) && !fs::create_directories(folder, error))
        return Result{false, SaveError(path_, "cannot create the folder '" + widetext::ToUtf8(folder.native()) + "': " +
                                                  (error ? error.message() : std::string("it is not a folder")))};

    UniqueHandle locked;
    bool created = false;
    if (const std::optional<std::string> reason = OpenLocked(target.native(), locked, created, kLockWaitMs))
        return Result{false, SaveError(path_, *reason)};
    // An empty file made only to hold the lock goes again when the save fails.
    const auto fail = [&](const std::string& reason) {
        locked.Reset();
        if (created)
            DeleteFileW(target.c_str());
        return Result{false, SaveError(path_, reason)};
    };

    std::string current;
    if (const std::optional<std::string> reason = ReadContent(locked.Get(), current))
        return fail("it could not be read again, so it is not overwritten: " + *reason);
    CIniDocument saved(current);
    for (const Change& change : changes_)
        saved.Apply(change);
    const std::string content = saved.Text();
    if (content.size() > kMaxFileSize)
        return fail("the settings would be larger than 16 MiB");

    // Every save makes and replaces with its temporary file while it holds the lock, so one
    // found now was left by a save that was cut short.
    const std::string prefix = TemporaryPrefix(widetext::ToUtf8(target.filename().native()));
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (IsTemporaryName(widetext::ToUtf8(entry.path().filename().native()), prefix))
            fs::remove(entry.path(), error);
    }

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
    return Result{};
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
