// The clipboard text of a file, built in one buffer of its final size that is written once and
// never cleared first. Move-only; no GUI toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class CClipboardText {
public:
    CClipboardText() = default;
    // Room for capacity characters. Throws std::bad_alloc when the memory cannot be had.
    explicit CClipboardText(std::size_t capacity);
    ~CClipboardText();
    CClipboardText(CClipboardText&& other) noexcept;
    CClipboardText& operator=(CClipboardText&& other) noexcept;
    CClipboardText(const CClipboardText&) = delete;
    CClipboardText& operator=(const CClipboardText&) = delete;

    // Room for the hex text of a file of n bytes. Throws std::bad_alloc as above.
    static CClipboardText ForBytes(std::size_t n);
    // A copy of plain text (what another program put on the clipboard, a test's known text).
    static CClipboardText FromText(std::string_view text);

    // Appends the hex text of n bytes. The lines run on across calls when every call but the
    // last passes a multiple of 16 bytes. Throws std::length_error past the capacity.
    void AppendHex(const std::uint8_t* data, std::size_t n);

    const char* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    std::string_view View() const { return {data_, size_}; }

private:
    void Release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // bytes mapped at data_
};
