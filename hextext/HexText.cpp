// Hex byte text conversion. The clipboard text is written in one pass from a table of the
// 256 three-character groups into a string sized once up front.
#include "hextext/HexText.h"

#include <array>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kBytesPerLine = 16;
constexpr std::size_t kGroupLength = 3;
constexpr std::size_t kLineLength = kBytesPerLine * kGroupLength + 2;

// Eight lines are 400 characters, a whole number of 16-byte stores.
constexpr std::size_t kLinesPerBlock = 8;
constexpr std::size_t kBlockLength = kLinesPerBlock * kLineLength;

constexpr char kDigits[] = "0123456789ABCDEF";

// Four characters a group ("F0 " and a padding space) so that a whole group is one 32-bit copy.
constexpr std::array<std::array<char, 4>, 256> MakeGroupTable()
{
    std::array<std::array<char, 4>, 256> table{};
    for (std::size_t value = 0; value < 256; ++value) {
        table[value] = {kDigits[value >> 4], kDigits[value & 0x0F], ' ', ' '};
    }
    return table;
}

// Value of a hex digit; every other character is 0.
constexpr std::array<std::uint8_t, 256> MakeDigitValueTable()
{
    std::array<std::uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    }
    for (int c = 'A'; c <= 'F'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return table;
}

constexpr auto kGroups = MakeGroupTable();
constexpr auto kDigitValue = MakeDigitValueTable();

std::uint8_t DigitValue(char c)
{
    return kDigitValue[static_cast<unsigned char>(c)];
}

// Writes one full line of 16 groups and CRLF: exactly kLineLength characters.
void WriteLine(const std::uint8_t* data, char* out)
{
    // Four-character copies: each padding character is overwritten by the next group or by
    // the '\r', so nothing is written past the line.
    for (std::size_t i = 0; i < kBytesPerLine; ++i) {
        std::memcpy(out + i * kGroupLength, kGroups[data[i]].data(), 4);
    }
    out[kLineLength - 2] = '\r';
    out[kLineLength - 1] = '\n';
}

// Writes the lines of whole blocks from the start of data and returns how
// many lines it wrote (0: all are left to the caller). Each block is built in L1 and then
// stored non-temporally, which saves reading the destination memory before writing it.
std::size_t WriteStreamedLines(const std::uint8_t* data, std::size_t lines, char* out)
{
#if defined(__SSE2__)
    if (reinterpret_cast<std::uintptr_t>(out) % 16 != 0) {
        return 0;
    }
    alignas(16) char block[kBlockLength];
    const std::size_t blocks = lines / kLinesPerBlock;
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t line = 0; line < kLinesPerBlock; ++line) {
            WriteLine(data, block + line * kLineLength);
            data += kBytesPerLine;
        }
        for (std::size_t offset = 0; offset < kBlockLength; offset += 16) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + offset),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(block + offset)));
        }
        out += kBlockLength;
    }
    _mm_sfence();
    return blocks * kLinesPerBlock;
#else
    (void)data;
    (void)lines;
    (void)out;
    return 0;
#endif
}

}  // namespace

std::vector<std::uint8_t> HexTextToBytes(std::string_view text)
{
    std::vector<std::uint8_t> bytes((text.size() + kGroupLength - 1) / kGroupLength);
    const char* p = text.data();
    const std::size_t whole = text.size() / kGroupLength;
    for (std::size_t k = 0; k < whole; ++k, p += kGroupLength) {
        bytes[k] = static_cast<std::uint8_t>(DigitValue(p[0]) * 16 + DigitValue(p[1]));
    }
    // A last group of one or two characters: a missing low digit adds nothing.
    const std::size_t rest = text.size() % kGroupLength;
    if (rest != 0) {
        const std::uint8_t low = rest == 2 ? DigitValue(p[1]) : 0;
        bytes[whole] = static_cast<std::uint8_t>(DigitValue(p[0]) * 16 + low);
    }
    return bytes;
}

std::optional<std::string> NormalisedHexText(std::string_view text)
{
    std::string pairs;
    std::size_t digitsInWord = 0;
    bool any = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (c == ' ' || c == '\t') {
            // A pair may not be split by a blank ("F 07D").
            if (digitsInWord % 2 != 0)
                return std::nullopt;
            digitsInWord = 0;
            continue;
        }
        const auto u = static_cast<unsigned char>(c);
        const char upper = static_cast<char>(u >= 'a' && u <= 'f' ? u - 'a' + 'A' : u);
        if (!((upper >= '0' && upper <= '9') || (upper >= 'A' && upper <= 'F')))
            return std::nullopt;
        if (digitsInWord % 2 == 0 && any)
            pairs += ' ';
        pairs += upper;
        ++digitsInWord;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return pairs;
}

std::string HexTextWarning(std::string_view text)
{
    std::string problem;
    std::size_t character = 0;  // of the text as UTF-8, counted from 1
    for (std::size_t i = 0; i < text.size() && problem.empty(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if ((u & 0xC0) != 0x80)
            ++character;
        // The character itself only when it is printable ASCII: a byte of a longer UTF-8
        // character cannot be shown alone.
        const std::string where =
            "Character " + std::to_string(character) + (u > 0x20 && u < 0x7F ? " ('" + std::string(1, c) + "')" : "");
        if (i % kGroupLength == kGroupLength - 1) {
            if (c != ' ')
                problem = where + " is skipped: the program reads two digits and one space at a time.";
        } else if (c >= 'a' && c <= 'f') {
            problem = where + " is read as 0: write the digits A to F in capitals.";
        } else if (c == ' ') {
            problem = where + " is a space where a digit belongs: write one space between pairs.";
        } else if (DigitValue(c) == 0 && c != '0') {
            problem = where + " is not a hex digit: it is read as 0.";
        }
    }
    if (problem.empty() && text.size() % kGroupLength == 1)
        problem =
            "The last pair has one digit only: it is read as " + BytesToHexText({HexTextToBytes(text).back()}) + ".";
    if (problem.empty())
        return problem;
    if (const std::optional<std::string> normalised = NormalisedHexText(text))
        problem += " Meant as " + *normalised + "?";
    return problem;
}

std::string BytesToHexText(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    text.reserve(bytes.size() * kGroupLength);
    for (std::uint8_t byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += kGroups[byte][0];
        text += kGroups[byte][1];
    }
    return text;
}

void ByteToHexText(std::uint8_t byte, char* out)
{
    std::memcpy(out, kGroups[byte].data(), kGroupLength);
}

std::size_t ClipboardTextLength(std::size_t n)
{
    return kGroupLength * n + 2 * (n / kBytesPerLine);
}

std::string BytesToClipboardText(const std::uint8_t* data, std::size_t n)
{
    std::string text;
    // 3n + 2*(n/16) <= 3.125n; refuse what cannot be represented instead of wrapping around.
    if (n > std::numeric_limits<std::size_t>::max() / 4 || ClipboardTextLength(n) > text.max_size()) {
        throw std::bad_alloc();
    }
    text.resize(ClipboardTextLength(n));
    WriteClipboardText(data, n, text.data(), text.size() >= kUncachedTextSize);
    return text;
}

void WriteClipboardText(const std::uint8_t* data, std::size_t n, char* out, bool bypassCache)
{
    const std::size_t fullLines = n / kBytesPerLine;
    const std::size_t streamed = bypassCache ? WriteStreamedLines(data, fullLines, out) : 0;
    data += streamed * kBytesPerLine;
    out += streamed * kLineLength;
    for (std::size_t line = streamed; line < fullLines; ++line) {
        WriteLine(data, out);
        out += kLineLength;
        data += kBytesPerLine;
    }
    for (std::size_t i = 0; i < n % kBytesPerLine; ++i) {
        ByteToHexText(data[i], out + i * kGroupLength);
    }
}
