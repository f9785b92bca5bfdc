// Sends this process's standard output and error (the file descriptors, so that what libraries
// print is caught too) to a file while it lives.
#pragma once

#include <string>

class CCapturedOutput {
public:
    CCapturedOutput();
    ~CCapturedOutput();
    CCapturedOutput(const CCapturedOutput&) = delete;
    CCapturedOutput& operator=(const CCapturedOutput&) = delete;

    // Restores the streams and returns what was written meanwhile.
    std::string Text();

private:
    void Restore();

    std::string path_;
    int file_ = -1;
    int savedOut_ = -1;
    int savedErr_ = -1;
};
