/*
 * Destruction and move assignment both go through Reset, the one place where a handle is closed.
 */
#include "engine/platform/win32/UniqueHandle.h"

UniqueHandle::~UniqueHandle()
{
    Reset();
}

UniqueHandle& UniqueHandle::operator=(UniqueHandle&& other) noexcept
{
    if (this != &other)
        Reset(other.Release());
    return *this;
}

void UniqueHandle::Reset(HANDLE handle)
{
    // Resetting to the handle already held must not close it, since it stays in use.
    if (Valid() && handle_ != handle)
        CloseHandle(handle_);
    handle_ = handle;
}

HANDLE UniqueHandle::Release()
{
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
}
