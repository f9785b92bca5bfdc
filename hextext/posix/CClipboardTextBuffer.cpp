// The buffer of CClipboardText on POSIX systems: an anonymous mapping.
#include "hextext/CClipboardText.h"

#include <sys/mman.h>

#include <new>

namespace {

// Transparent huge pages cut the page faults of a large text by 512 when the system allows them.
constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

}  // namespace

CClipboardText::CClipboardText(std::size_t capacity)
{
    if (capacity == 0)
        return;
    void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    if (capacity >= kHugePageSize)
        madvise(p, capacity, MADV_HUGEPAGE);  // only advice: failing changes nothing
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
}

void CClipboardText::Release() noexcept
{
    if (data_ != nullptr)
        munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}
