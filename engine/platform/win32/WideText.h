// UTF-8, the program's text everywhere, to and from UTF-16, the text of the Windows calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace widetext {

// Empty optional when text is not valid UTF-8 (a path that no Windows file can have).
std::optional<std::wstring> FromUtf8(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::wstring_view text);

}  // namespace widetext
