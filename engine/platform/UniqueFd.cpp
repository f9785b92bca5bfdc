/*
 * Closing goes through Reset, which skips a negative descriptor and one that is the same as the
 * new one.
 */
#include "engine/platform/UniqueFd.h"

#include <unistd.h>

UniqueFd::~UniqueFd()
{
    Reset();
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        Reset(other.Release());
    return *this;
}

void UniqueFd::Reset(int fd)
{
    if (fd_ >= 0 && fd_ != fd)
        close(fd_);
    fd_ = fd;
}

int UniqueFd::Release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}
