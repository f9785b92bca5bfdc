// Hex byte text: bytes as "F0 41 ..." groups for the clipboard (16 groups a line, CRLF line
// breaks) and the parse of such text back to bytes. No GUI toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads one byte from every started group of three characters: high digit, low digit, one
// character skipped. Digits are '0'-'9' and 'A'-'F'; any other character counts as 0.
std::vector<std::uint8_t> HexTextToBytes(std::string_view text);

// Hex text as a person writes it: pairs of hex digits in either case, apart or together,
// separated by blanks (spaces, tabs). The same pairs in the form HexTextToBytes reads as written
// ("F0 7D 10"); nullopt for any other text, and for none.
std::optional<std::string> NormalisedHexText(std::string_view text);

// Why HexTextToBytes does not read text as it is written, in one sentence, and the text as it
// should be written when NormalisedHexText has it; empty when text is read as written (upper-case
// pairs, one space between pairs) or empty. Text without a warning, less one space at its end,
// is what NormalisedHexText makes of it, and both are read as the same bytes.
std::string HexTextWarning(std::string_view text);

// The bytes as "F0 7D 10": upper-case pairs, one space between them.
std::string BytesToHexText(const std::vector<std::uint8_t>& bytes);

// Writes exactly three characters to out: two upper-case hex digits and a space.
void ByteToHexText(std::uint8_t byte, char* out);

// Length of BytesToClipboardText(data, n): 3n + 2*(n/16).
std::size_t ClipboardTextLength(std::size_t n);

// From this text size on the output cannot stay in the processor's cache anyway.
constexpr std::size_t kUncachedTextSize = std::size_t{8} << 20;

// Writes exactly ClipboardTextLength(n) characters to out. With bypassCache (for a text far larger
// than the processor's cache) whole blocks go to memory with non-temporal stores.
void WriteClipboardText(const std::uint8_t* data, std::size_t n, char* out, bool bypassCache);

// Throws std::bad_alloc when the text does not fit in memory.
std::string BytesToClipboardText(const std::uint8_t* data, std::size_t n);
