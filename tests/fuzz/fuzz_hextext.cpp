// The request parser takes any text a user types: one byte per started group of three
// characters, and the clipboard text has exactly its promised length.
#include "hextext/HexText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto bytes = HexTextToBytes(text);
    if (bytes.size() != (size + 2) / 3)
        std::abort();
    const std::string clipboard = BytesToClipboardText(data, size);
    if (clipboard.size() != ClipboardTextLength(size))
        std::abort();
    // Each full line of the clipboard text parses back to its 16 bytes.
    for (std::size_t line = 0; line < size / 16; ++line) {
        const auto back = HexTextToBytes(std::string_view(clipboard).substr(line * 50, 48));
        for (std::size_t i = 0; i < 16; ++i)
            if (back[i] != data[line * 16 + i])
                std::abort();
    }
    return 0;
}
