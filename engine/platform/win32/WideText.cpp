/*
 * Converts in two calls each way: the first measures the result, the second fills a string of that
 * size.
 */
#include "engine/platform/win32/WideText.h"

#include <windows.h>

#include <climits>

namespace widetext {

std::optional<std::wstring> FromUtf8(std::string_view text)
{
    // Answered here because the system call fails for a length of 0, which would pass for invalid
    // text.
    if (text.empty())
        return std::wstring();
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    const int length = static_cast<int>(text.size());
    // The flag makes bad bytes an error; otherwise they would be replaced and a path could name
    // another file.
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wide <= 0)
        return std::nullopt;
    std::wstring result(static_cast<std::size_t>(wide), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, result.data(), wide) != wide)
        return std::nullopt;
    return result;
}

std::string ToUtf8(std::wstring_view text)
{
    // An empty result stands for empty, oversized and failed input alike.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return std::string();
    const int length = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string();
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), bytes, nullptr, nullptr);
    return result;
}

}  // namespace widetext
