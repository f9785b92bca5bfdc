// Owns a Windows kernel object handle (a file, an event): closed exactly once, when the owner
// goes or takes another. Move-only. INVALID_HANDLE_VALUE and null both mean none.
#pragma once

#include <windows.h>

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle();
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept;
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    // Closes the one held (if any) and holds handle.
    void Reset(HANDLE handle = nullptr);
    // Hands the handle over without closing it.
    HANDLE Release();

private:
    HANDLE handle_ = nullptr;
};
