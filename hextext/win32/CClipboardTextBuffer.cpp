// The buffer of CClipboardText on Windows: committed virtual memory, whose pages the system
// hands out zeroed on first touch, as an anonymous mapping's on Linux.
#include "hextext/CClipboardText.h"

#include <windows.h>

#include <new>

CClipboardText::CClipboardText(std::size_t capacity)
{
    if (capacity == 0)
        return;
    void* p = VirtualAlloc(nullptr, capacity, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr)
        throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
}

void CClipboardText::Release() noexcept
{
    if (data_ != nullptr)
        VirtualFree(data_, 0, MEM_RELEASE);
    data_ = nullptr;
    size_ = capacity_ = 0;
}
