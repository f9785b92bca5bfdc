// The signals that ask the program to end: SIGINT (Ctrl+C), SIGTERM (kill, the end of a
// session) and SIGHUP (a closed terminal). While an object lives the first one is only noted,
// so that the program can end as Stop ends a transfer, keeping what is complete; a second one
// ends the process at once, with status 128 + its number.
//
// Threading: made and destroyed on one thread, one object at a time; Caught() may be read from
// any thread. The handler itself only stores a number or calls _exit.
// Every thread of the program, who starts and ends it, and how it talks to the UI thread:
// docs/threads.md.
#pragma once

#include <memory>

class CStopSignals {
public:
    // Installs the handlers; the dispositions before are restored by the destructor.
    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // The number of the first signal caught since the object was made; 0 when none.
    static int Caught();
    // The exit status for a program ended by signal: 128 + its number.
    static int ExitStatus(int signal) { return 128 + signal; }

private:
    struct Previous;  // what was there before: the platform's (posix/, win32/CStopSignals.cpp)
    std::unique_ptr<Previous> previous_;
};
