// The Windows program is a GUI program, which Windows starts without a console: a mode without
// a window started from a console window attaches to that console and writes there. Streams
// that were redirected (to a file or a pipe) are kept as they are.
#include "app/ProcessSetup.h"

#include <windows.h>

#include <cstdio>

namespace processsetup {

namespace {

bool Redirected(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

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

}  // namespace processsetup
