/*
 * Turns three stop signals into a number that the program polls with Caught: while an object
 * exists one handler stores the first signal, and the destructor restores the actions that the
 * constructor saved.
 */
#include "engine/platform/CStopSignals.h"

#include <atomic>
#include <csignal>
#include <iterator>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only use lock-free atomics");

void OnSignal(int signal)
{
    int expected = 0;
    // Only the first signal finds 0 here: SIGINT then SIGTERM leaves SIGINT stored and exits with
    // SIGTERM's status.
    if (!caught.compare_exchange_strong(expected, signal))
        ::_exit(CStopSignals::ExitStatus(signal));  // the second: at once, as the user asks
}

}  // namespace

struct CStopSignals::Previous {
    struct sigaction actions[std::size(kSignals)]{};
};

CStopSignals::CStopSignals() : previous_(std::make_unique<Previous>())
{
    // Cleared before the handler goes in, or a signal arriving in between would be lost.
    caught = 0;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &previous_->actions[i]);
}

CStopSignals::~CStopSignals()
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &previous_->actions[i], nullptr);
}

int CStopSignals::Caught()
{
    return caught.load();
}
