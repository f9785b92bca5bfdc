// CStopSignals on Windows: the console's control events stand for the signals. Ctrl+C and
// Ctrl+Break are SIGINT; the console window closed is SIGHUP; the user logging off and the
// machine shutting down are SIGTERM. The system calls the handler on a thread of its own.
#include "engine/platform/CStopSignals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

// Windows' C library has no SIGHUP; the number is the one the exit statuses use on Linux.
constexpr int kHangUp = 1;

std::atomic<int> caught{0};

int SignalOf(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return SIGINT;
    case CTRL_CLOSE_EVENT:
        return kHangUp;
    default:
        return SIGTERM;
    }
}

BOOL WINAPI OnControl(DWORD event)
{
    const int signal = SignalOf(event);
    int expected = 0;
    if (!caught.compare_exchange_strong(expected, signal))
        std::_Exit(CStopSignals::ExitStatus(signal));  // the second: at once, as the user asks
    return TRUE;                                       // handled: the process goes on, to end as Stop ends a transfer
}

}  // namespace

struct CStopSignals::Previous {};

CStopSignals::CStopSignals() : previous_(std::make_unique<Previous>())
{
    caught = 0;
    SetConsoleCtrlHandler(OnControl, TRUE);
}

CStopSignals::~CStopSignals()
{
    SetConsoleCtrlHandler(OnControl, FALSE);
}

int CStopSignals::Caught()
{
    return caught.load();
}
