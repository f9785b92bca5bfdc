// A program the tests start and stop: jackd, or a peer script. Its standard input and output
// are pipes to the test (or /dev/null); standard error is passed through, or dropped. It gets
// SIGTERM when the test process ends, however it ends, so that no server outlives a test, and
// it starts with SIGPIPE ignored.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class CChildProcess {
public:
    enum class Pipes { None, InAndOut };

    CChildProcess(const std::vector<std::string>& argv, Pipes pipes, bool keepStderr);
    // Kills the program (SIGKILL) if it still runs, and reaps it.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    int Pid() const { return pid_; }
    bool Running();
    // Waits up to timeout for the program to end by itself; its exit status, or -1 when it was
    // ended by a signal or still runs.
    int Wait(std::chrono::milliseconds timeout);

    // The next line of its output, without the newline; false if none came within timeout.
    bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
    bool WriteLine(const std::string& line);
    void CloseInput();

    // Sends the signal and waits up to timeout for the program to end; false if it did not.
    bool Stop(int signal, std::chrono::milliseconds timeout);

private:
    int pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
    bool reaped_ = false;
    int status_ = 0;  // waitpid's, once reaped
};
