/*
 * Points descriptors 1 and 2 at a temporary file named after the process id, and puts the saved
 * ones back on the first Restore, whether Text or the destructor calls it.
 */
#include "tests/e2e/CCapturedOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

CCapturedOutput::CCapturedOutput() : path_(std::string(P_tmpdir) + "/varnholt-captured-" + std::to_string(getpid()))
{
    // Text still in the stdio buffers belongs to the old streams and would otherwise land in the
    // file.
    std::fflush(stdout);
    std::fflush(stderr);
    file_ = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    dup2(file_, 1);
    dup2(file_, 2);
}

CCapturedOutput::~CCapturedOutput()
{
    Restore();
    unlink(path_.c_str());
}

std::string CCapturedOutput::Text()
{
    Restore();
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void CCapturedOutput::Restore()
{
    if (file_ < 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
    close(file_);
    file_ = -1;
}
