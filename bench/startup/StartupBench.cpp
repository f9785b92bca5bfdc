// 7. Start-up: the time from starting varnholt to its main window being shown, and its resident
//    size at that moment, against a minimal wxWidgets dialog program, each started 10 times in
//    turn (medians). Both print one line when shown and wait for stdin to close, so that the
//    resident size is read while they are at rest. Needs a display: run under scripts/with-xvfb.
#include "bench/engine/BenchSupport.h"
#include "tests/support/CTempFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Format;

constexpr int kRuns = 10;
// Bounds one whole start, not each poll: StartOnce hands poll only what is left of it.
constexpr int kTimeoutMs = 30000;
// StartOnce looks for this text followed by a newline, so it has to match what the started
// programs print, as minimal.cpp does with puts.
const char* const kShownLine = "window shown";

// What one successful start gave. The time runs from just before the spawn until the shown line
// has been read from the pipe.
struct Start {
    double seconds;
    long residentKb;
};

// The environment of the programs: ours, with the hook on, no JACK server started for them and
// settings in a folder of their own.
std::vector<std::string> Environment(const std::filesystem::path& configHome)
{
    // minimal.cpp only tests whether the hook variable is set, so its value does not matter there.
    return bench::EnvironmentWith(
        {"XDG_CONFIG_HOME=" + configHome.string(), "VARNHOLT_BENCH_EXIT_AFTER_SHOW=1", "JACK_NO_START_SERVER=1"});
}

// Ends the child: stdin closed already; after a grace time it is killed.
void Reap(pid_t pid)
{
    // 500 tries 10 ms apart give the child about 5 s to end by itself.
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    // SIGKILL cannot be caught, so the blocking wait after it collects the child and leaves no
    // zombie behind.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Spawns the program with its stdin and stdout on pipes, collects output until the shown line
// appears, then reads the resident size while the child still waits on stdin. A failed spawn, a
// timeout or an early end gives nullopt. The environment is taken by value because envp needs
// writable strings.
std::optional<Start> StartOnce(const std::string& program, std::vector<std::string> environment)
{
    int out[2];
    int in[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child held in[1] itself,
    // closing it here would never give it end of file on stdin.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made by dup2 do not carry the close-on-exec flag, so these two ends survive
    // the exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    std::vector<char*> envp;
    // The pointers lead into the strings of environment, which must stay unchanged until the
    // spawn.
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const auto start = Clock::now();
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so strerror gets that and not errno.
    const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of out[1] closed, read returns 0 once the child has ended, instead of
    // waiting for the timeout.
    close(in[0]);
    close(out[1]);
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", path.c_str(), std::strerror(error));
        close(in[1]);
        close(out[0]);
        return std::nullopt;
    }

    std::string text;
    std::optional<Start> result;
    for (;;) {
        pollfd ready{out[0], POLLIN, 0};
        // After 12 s of waiting, for example, poll gets the remaining 18000 ms.
        const int elapsed = static_cast<int>(bench::Seconds(Clock::now() - start) * 1000);
        if (elapsed >= kTimeoutMs || poll(&ready, 1, kTimeoutMs - elapsed) <= 0) {
            std::fprintf(stderr, "%s did not say it was shown within %d s\n", path.c_str(), kTimeoutMs / 1000);
            break;
        }
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            std::fprintf(stderr, "%s ended before it was shown\n", path.c_str());
            break;
        }
        // A pipe may deliver the line in parts, so the search runs over all text so far.
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.find(std::string(kShownLine) + "\n") != std::string::npos) {
            // Taken before the memory lookup, so that the lookup does not count as start-up time.
            const double seconds = bench::Seconds(Clock::now() - start);
            result = Start{seconds, bench::StatusKb("VmRSS", std::to_string(pid))};
            break;
        }
    }
    // This must come before Reap, which would otherwise wait out its grace time on a child still
    // reading stdin.
    close(in[1]);  // the program ends now
    close(out[0]);
    Reap(pid);
    return result;
}

struct Summary {
    double seconds;
    double residentKb;
};

// The two medians are taken independently and may stem from different starts.
Summary Medians(const std::vector<Start>& starts)
{
    std::vector<double> seconds, resident;
    for (const Start& start : starts) {
        seconds.push_back(start.seconds);
        resident.push_back(static_cast<double>(start.residentKb));
    }
    return {bench::Median(seconds), bench::Median(resident)};
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string ours = argc > 1 ? argv[1] : VARNHOLT_PROGRAM;
    const std::string minimal = argc > 2 ? argv[2] : MINIMAL_PROGRAM;
    const std::string timeWhat = "start-up to the main window shown (Xvfb)";
    const std::string memoryWhat = "resident size with the main window shown";
    if (!std::getenv("DISPLAY")) {
        std::printf("no DISPLAY: run this under scripts/with-xvfb\n");
        bench::PrintRow("7a", timeWhat, "no display", "-", "-", "<= 1.5x minimal", "n/a");
        bench::PrintRow("7b", memoryWhat, "no display", "-", "-", "<= 1.5x minimal", "n/a");
        return 1;
    }
    const CTempFolder configHome("bench_startup");
    const std::vector<std::string> environment = Environment(configHome.Folder());

    // One start each first, not counted: the programs and their libraries come into the page cache.
    StartOnce(ours, environment);
    StartOnce(minimal, environment);
    std::vector<Start> oursStarts, minimalStarts;
    for (int run = 0; run < kRuns; ++run) {
        if (auto start = StartOnce(ours, environment))
            oursStarts.push_back(*start);
        if (auto start = StartOnce(minimal, environment))
            minimalStarts.push_back(*start);
    }
    // One failed start voids the comparison: with 9 of 10 there are no medians, only failure rows.
    if (oursStarts.size() != kRuns || minimalStarts.size() != kRuns) {
        const std::string failed = oursStarts.size() != kRuns ? "varnholt failed (see the log)" : "-";
        const std::string peer = minimalStarts.size() != kRuns ? "minimal program failed" : "-";
        bench::PrintRow("7a", timeWhat, failed, peer, "-", "<= 1.5x minimal", "n/a");
        bench::PrintRow("7b", memoryWhat, failed, peer, "-", "<= 1.5x minimal", "n/a");
        return 1;
    }
    const Summary o = Medians(oursStarts);
    const Summary m = Medians(minimalStarts);
    std::printf("\nStart-up to the window shown, medians of %d starts each, in turn\n", kRuns);
    std::printf("%-40s %12s %14s\n", "", "ms", "VmRSS kB");
    std::printf("%-40s %12.1f %14.0f\n", "varnholt", o.seconds * 1e3, o.residentKb);
    std::printf("%-40s %12.1f %14.0f\n", "minimal wxWidgets dialog program", m.seconds * 1e3, m.residentKb);
    // The verdict uses the unrounded ratio: 1.504 prints as 1.50 but is over the limit.
    const double timeRatio = o.seconds / m.seconds;
    const double memoryRatio = o.residentKb / m.residentKb;
    bench::PrintRow("7a", timeWhat, Format("%.1f ms", o.seconds * 1e3), Format("minimal %.1f ms", m.seconds * 1e3),
                    Format("%.2f", timeRatio), "<= 1.5x minimal", bench::Verdict(timeRatio <= 1.5));
    bench::PrintRow("7b", memoryWhat, Format("%.0f kB", o.residentKb), Format("minimal %.0f kB", m.residentKb),
                    Format("%.2f", memoryRatio), "<= 1.5x minimal", bench::Verdict(memoryRatio <= 1.5));
    // Zero means that the measurement was completed; a missed limit shows only in the rows.
    return 0;
}
