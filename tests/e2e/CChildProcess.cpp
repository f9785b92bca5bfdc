/*
 * Forks and executes a program, then talks to it over two pipes and tracks its end by polling
 * waitpid. Running is the one place that reaps the child, and Wait, Stop and the destructor all go
 * through it, so the exit status is collected once and kept in status_. Output is gathered in
 * pending_ and handed out by ReadLine one line at a time.
 */
#include "tests/e2e/CChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

CChildProcess::CChildProcess(const std::vector<std::string>& argv, Pipes pipes, bool keepStderr)
{
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (pipes == Pipes::InAndOut && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0))
        return;
    // Built before the fork, because allocating memory is not async-signal-safe. The pointers
    // refer to the strings of argv, which outlive the exec call.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // jackd writes to the sockets of clients that may have closed while it shuts down; an
        // ignored SIGPIPE lets it finish in order and leave JACK's server registry clean.
        signal(SIGPIPE, SIG_IGN);
        // If the parent ended before prctl took effect, no death signal would come, so a changed
        // parent id ends the child here.
        if (getppid() != parent)
            _exit(127);
        // The copies made by dup2 lack O_CLOEXEC and survive the exec, while the original
        // descriptors close by themselves.
        dup2(pipes == Pipes::InAndOut ? in[0] : devNull, 0);
        dup2(pipes == Pipes::InAndOut ? out[1] : devNull, 1);
        if (!keepStderr)
            dup2(devNull, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    pid_ = pid;
    if (devNull >= 0)
        close(devNull);
    if (pipes == Pipes::InAndOut) {
        // The parent drops the child's ends; while it held out[1] open, reading would never report
        // the end of the output.
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        // A test that writes to a peer that has ended gets an error, not SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
    }
}

CChildProcess::~CChildProcess()
{
    if (Running())
        Stop(SIGKILL, std::chrono::seconds(5));
    if (toChild_ >= 0)
        close(toChild_);
    if (fromChild_ >= 0)
        close(fromChild_);
}

bool CChildProcess::Running()
{
    if (pid_ <= 0 || reaped_)
        return false;
    // Until it is reaped, the process id cannot be reused, so Stop may signal it after this has
    // returned true.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

int CChildProcess::Wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool CChildProcess::ReadLine(std::string& line, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // One read may bring several lines or part of one: after "a\nb" the caller gets "a", and
        // "b" waits in pending_ for its newline.
        const auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return true;
        }
        if (fromChild_ < 0)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{fromChild_, POLLIN, 0};
        // Clamped at 0 because a negative timeout makes poll wait without limit; with 0 it still
        // picks up output that has already arrived.
        if (poll(&fd, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0)
            return false;
        char buffer[512];
        const ssize_t n = read(fromChild_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

bool CChildProcess::WriteLine(const std::string& line)
{
    if (toChild_ < 0)
        return false;
    const std::string text = line + "\n";
    return write(toChild_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void CChildProcess::CloseInput()
{
    if (toChild_ >= 0)
        close(toChild_);
    toChild_ = -1;
}

bool CChildProcess::Stop(int signal, std::chrono::milliseconds timeout)
{
    if (!Running())
        return true;
    kill(pid_, signal);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
