// The Windows program is a GUI program, which Windows starts without a console: a mode without
// a window started from a console window attaches to that console and writes there. Streams
// that were redirected (to a file or a pipe) are kept as they are.
#include "app/ProcessSetup.h"

#include "engine/platform/win32/WideText.h"
#include "engine/platform/win32/WindowsErrors.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace processsetup {

namespace {

bool Redirected(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        // Not expected; the arguments as the C library gave them are better than none.
        if (wide != nullptr)
            LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(widetext::ToUtf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

void UseDisplay(const std::string& name)
{
    std::fprintf(stderr, "varnholt: --display %s is ignored: Windows has one desktop\n", name.c_str());
}

void ConnectStandardStreams()
{
    const bool out = Redirected(STD_OUTPUT_HANDLE);
    const bool err = Redirected(STD_ERROR_HANDLE);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err)
        std::freopen("CONOUT$", "w", stderr);
}

bool AdoptEarlierProfile(const std::string& settingsPath, std::string& reason)
{
    const std::optional<std::wstring> target = widetext::FromUtf8(settingsPath);
    if (!target)
        return true;  // the settings store names that path itself
    if (GetFileAttributesW(target->c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;  // there already
    if (const DWORD missing = GetLastError(); missing != ERROR_FILE_NOT_FOUND && missing != ERROR_PATH_NOT_FOUND)
        return true;  // not to be looked at: the settings store says why when it reads it
    std::wstring module(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (length == 0)
            return true;
        if (length < module.size()) {
            module.resize(length);
            break;
        }
        module.resize(module.size() * 2);
    }
    wchar_t windows[MAX_PATH] = {};
    const UINT windowsLength = GetWindowsDirectoryW(windows, MAX_PATH);
    if (windowsLength == 0 || windowsLength >= MAX_PATH)
        return true;
    const std::filesystem::path earlier =
        std::filesystem::path(windows) / (std::filesystem::path(module).stem().native() + L".INI");
    if (GetFileAttributesW(earlier.c_str()) == INVALID_FILE_ATTRIBUTES)
        return true;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(*target).parent_path(), error);
    // Not over a file that another copy made meanwhile.
    if (CopyFileW(earlier.c_str(), target->c_str(), TRUE))
        return true;
    const DWORD failure = GetLastError();
    if (failure == ERROR_FILE_EXISTS)
        return true;
    reason = "Cannot copy the earlier settings '" + widetext::ToUtf8(earlier.native()) + "' to '" + settingsPath +
             "': " + std::strerror(windowserrors::ErrnoFromError(failure));
    return false;
}

}  // namespace processsetup
