// The buffer's memory is the platform's (posix/, win32/CClipboardTextBuffer.cpp): pages the
// system hands out zeroed on first touch, so each page is written once, by the conversion,
// instead of once by a clear and again by the text.
#include "hextext/CClipboardText.h"

#include "hextext/HexText.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

CClipboardText::~CClipboardText()
{
    Release();
}

CClipboardText::CClipboardText(CClipboardText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

CClipboardText& CClipboardText::operator=(CClipboardText&& other) noexcept
{
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

CClipboardText CClipboardText::ForBytes(std::size_t n)
{
    // 3n + 2*(n/16) <= 3.125n; refuse what cannot be represented instead of wrapping around.
    if (n > std::numeric_limits<std::size_t>::max() / 4)
        throw std::bad_alloc();
    return CClipboardText(ClipboardTextLength(n));
}

CClipboardText CClipboardText::FromText(std::string_view text)
{
    CClipboardText copy(text.size());
    if (!text.empty())
        std::memcpy(copy.data_, text.data(), text.size());
    copy.size_ = text.size();
    return copy;
}

void CClipboardText::AppendHex(const std::uint8_t* data, std::size_t n)
{
    const std::size_t length = ClipboardTextLength(n);
    if (length > capacity_ - size_)
        throw std::length_error("clipboard text past its capacity");
    if (length == 0)
        return;
    WriteClipboardText(data, n, data_ + size_, capacity_ >= kUncachedTextSize);
    size_ += length;
}
