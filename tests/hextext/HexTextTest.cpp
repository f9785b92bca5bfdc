// Parse of hex byte text and layout of the clipboard text.
#include "hextext/HexText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One text and the bytes it is read as. The name becomes part of the test's name, so names must
// stay different once their punctuation is replaced.
struct ParseCase {
    const char* name;
    std::string text;
    Bytes expected;
};

// Each group of three characters gives one byte: high digit, low digit, and a third character that
// is skipped unseen. What is not a digit counts as 0, and so does a missing low digit. "F041"
// splits into "F04" and "1", giving F0 and 10. "F0  41" splits into "F0 " and " 41", giving F0 and
// 04, with the 1 skipped. The last case takes the characters just outside the ranges 0 to 9 and A
// to F.
const ParseCase kParseCases[] = {
    {"request line",
     "F0 41 10 6A 11 11 00 00 00 02 40 00 00 2D F7",
     {0xF0, 0x41, 0x10, 0x6A, 0x11, 0x11, 0x00, 0x00, 0x00, 0x02, 0x40, 0x00, 0x00, 0x2D, 0xF7}},
    {"high digit at the end", "F0 4", {0xF0, 0x40}},
    {"pairs without separator", "F041", {0xF0, 0x10}},
    {"lower case is not a digit", "f0 41", {0x00, 0x41}},
    {"lower case low digit", "Fa", {0xF0}},
    {"empty", "", {}},
    {"non-digit high character", "G5", {0x05}},
    {"two non-digits", "ZZ", {0x00}},
    {"any separator character", "7F-01xAB", {0x7F, 0x01, 0xAB}},
    {"separator is not checked to be a space", "123456", {0x12, 0x45}},
    {"every digit", "01 23 45 67 89 AB CD EF", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
    {"two characters between pairs", "F0  41", {0xF0, 0x04}},
    {"single character", "9", {0x90}},
    {"digit next to letter ranges", "/: @G", {0x00, 0x00}},
};

class HexTextToBytesTest : public testing::TestWithParam<ParseCase> {};

TEST_P(HexTextToBytesTest, ParsesGroupsOfThree)
{
    const ParseCase& c = GetParam();
    EXPECT_EQ(HexTextToBytes(c.text), c.expected) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(Cases, HexTextToBytesTest, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& testInfo) {
                             // Test names may hold only letters, digits and underscores, so
                             // "non-digit high character" becomes non_digit_high_character. The
                             // cast keeps negative char values away from isalnum, which is
                             // undefined for them.
                             std::string name = testInfo.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

TEST(HexTextToBytes, YieldsOneByteForEveryStartedGroup)
{
    // The lengths lie around the group borders: 47 and 48 characters both give 16 bytes, and 49
    // starts a seventeenth.
    for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 47u, 48u, 49u, 50u, 3000u, 3001u}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'A');
        EXPECT_EQ(HexTextToBytes(text).size(), (length + 2) / 3);
    }
}

TEST(HexTextToBytes, ReadsDigitsOnlyAtGroupPositions)
{
    // Characters at 3k+2 are skipped even when they are digits.
    EXPECT_EQ(HexTextToBytes("12F34E56D"), (Bytes{0x12, 0x34, 0x56}));
}

TEST(ByteToHexText, WritesTwoUpperCaseDigitsAndASpaceForEveryValue)
{
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        char expected[8];
        std::snprintf(expected, sizeof expected, "%02X ", value);
        // Three places for the output, then a '#' as guard that must survive.
        char out[5] = {'#', '#', '#', '#', '\0'};
        ByteToHexText(static_cast<std::uint8_t>(value), out);
        // ByteToHexText writes no terminating zero, so the length is given explicitly.
        EXPECT_EQ(std::string(out, 3), std::string(expected));
        EXPECT_EQ(out[3], '#') << "wrote past the three characters";
        EXPECT_EQ(HexTextToBytes(std::string(out, 3)), Bytes{static_cast<std::uint8_t>(value)});
    }
}

// The values wrap after 0xFF, so 256 elements hold each byte value once and longer sequences
// repeat.
Bytes Sequence(std::size_t n, std::uint8_t first = 0)
{
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::string Clipboard(const Bytes& bytes)
{
    return BytesToClipboardText(bytes.data(), bytes.size());
}

TEST(BytesToClipboardText, ShortInputIsOneLineWithoutBreak)
{
    // A null pointer is allowed together with a size of 0.
    EXPECT_EQ(BytesToClipboardText(nullptr, 0), "");
    EXPECT_EQ(Clipboard({0x0A}), "0A ");
    EXPECT_EQ(Clipboard({0xF0, 0x41, 0xF7}), "F0 41 F7 ");
}

TEST(BytesToClipboardText, BreaksLineAfterEverySixteenthByte)
{
    // Each byte takes three characters, including the last on the line, whose space stands before
    // the break: 16 * 3 + 2 = 50.
    const std::string line16 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n";
    ASSERT_EQ(line16.size(), 50u);
    // A full line gets its break even when nothing follows it. Fifteen bytes have none and end
    // after 45 characters.
    EXPECT_EQ(Clipboard(Sequence(16)), line16);
    EXPECT_EQ(Clipboard(Sequence(17)), line16 + "10 ");
    EXPECT_EQ(Clipboard(Sequence(15)), line16.substr(0, 45));
    const std::string line32 = "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F \r\n";
    EXPECT_EQ(Clipboard(Sequence(32)), line16 + line32);
    EXPECT_EQ(Clipboard(Sequence(33)), line16 + line32 + "20 ");
}

TEST(BytesToClipboardText, LengthMatchesClipboardTextLength)
{
    for (std::size_t n : {0u, 1u, 3u, 15u, 16u, 17u, 32u, 33u, 1000u}) {
        SCOPED_TRACE(n);
        // Worked out here independently of the function under test: 1000 bytes give 3000
        // characters and 62 breaks of two, 3124 in all.
        const std::size_t expected = 3 * n + 2 * (n / 16);
        EXPECT_EQ(ClipboardTextLength(n), expected);
        EXPECT_EQ(Clipboard(Sequence(n)).size(), expected);
    }
}

TEST(BytesToClipboardText, ShowsEveryByteValueInUpperCase)
{
    const Bytes all = Sequence(256);
    const std::string text = Clipboard(all);
    ASSERT_EQ(text.size(), ClipboardTextLength(256));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        char expected[8];
        std::snprintf(expected, sizeof expected, "%02X ", static_cast<unsigned>(all[i]));
        // Each full line before the byte adds two characters: byte 17 stands at 17 * 3 + 2 = 53.
        EXPECT_EQ(text.substr(i * 3 + (i / 16) * 2, 3), expected);
    }
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
}

TEST(BytesToClipboardText, LargeInputKeepsTheLayoutToTheLastByte)
{
    // Large enough for the block-wise path, with a partial block and a partial line at the end.
    const std::size_t n = (std::size_t{3} << 20) + 16 * 5 + 7;
    Bytes bytes(n);
    // The fixed start value gives the same bytes on each run, so a failure can be repeated. A
    // plain sequence would repeat every 16 lines and could hide a block written to the wrong
    // place. The top eight bits are taken because the low bits of such a generator repeat after
    // short periods.
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    const std::string text = Clipboard(bytes);
    ASSERT_EQ(text.size(), ClipboardTextLength(n));
    // Mismatches are counted and reported once; an expectation per byte could print millions of
    // failures.
    std::size_t mismatches = 0;
    std::size_t firstMismatch = n;
    // Has no room for a terminating zero, hence the explicit length in the comparison.
    char group[3];
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = i * 3 + (i / 16) * 2;
        ByteToHexText(bytes[i], group);
        bool same = text.compare(at, 3, group, 3) == 0;
        // Bytes 15, 31 and so on end a line, so the break after them is checked too. The partial
        // last line has none.
        if (i % 16 == 15)
            same = same && text.compare(at + 3, 2, "\r\n") == 0;
        if (!same) {
            ++mismatches;
            firstMismatch = std::min(firstMismatch, i);
        }
    }
    EXPECT_EQ(mismatches, 0u) << "first wrong byte at " << firstMismatch;
}

TEST(BytesToClipboardText, SingleLineParsesBackToTheSameBytes)
{
    const Bytes bytes = Sequence(16, 0xF0);
    std::string text = Clipboard(bytes);
    // The two break characters would otherwise begin a seventeenth group and add a byte.
    text.resize(48);  // without the line break
    EXPECT_EQ(HexTextToBytes(text), bytes);
}

TEST(BytesToClipboardText, TextWithLineBreaksDoesNotParseBack)
{
    const Bytes bytes = Sequence(17, 0x40);
    // The break shifts the grouping. After 16 correct bytes the next groups are "\r\n5" and "0 ",
    // both read as 00, so 18 bytes come back and the final 0x50 is lost.
    EXPECT_NE(HexTextToBytes(Clipboard(bytes)), bytes);
}

TEST(BytesToClipboardText, UnrepresentableSizeThrowsBadAlloc)
{
    const std::uint8_t byte = 0;
    // Three characters per byte would exceed what size_t can hold. Only one byte really exists
    // behind the pointer, so the exception must come before the input is read.
    EXPECT_THROW(BytesToClipboardText(&byte, std::numeric_limits<std::size_t>::max() / 2), std::bad_alloc);
}

// What the command editor warns of, and the --request reading of the same text: text without a
// warning is read the same by both; the form a warning suggests has no warning and holds the bytes
// that were meant.
TEST(HexTextWarningTest, WarnsOfWhatIsNotReadAsWrittenAndAgreesWithTheRequestReading)
{
    struct Case {
        std::string text;
        std::string warning;                 // empty: none
        std::optional<std::string> request;  // NormalisedHexText
    };
    // A suggestion appears only where the digits can be paired without guessing. "F07D1011F7" has
    // all its pairs and gets one. "F 07D" has a lone F, and "GG" has no digits to regroup, so
    // their warnings stand without a suggestion and the request reading refuses them.
    const Case cases[] = {
        {"", "", std::nullopt},
        {"F0 7D 10 11 F7", "", "F0 7D 10 11 F7"},
        {"F0 7D ", "", "F0 7D"},  // one space at the end starts no byte
        {"F0 7D GG 11 F7", "Character 7 ('G') is not a hex digit: it is read as 0.", std::nullopt},
        {"f0 7d 10 11 f7",
         "Character 1 ('f') is read as 0: write the digits A to F in capitals. Meant as F0 7D 10 11 F7?",
         "F0 7D 10 11 F7"},
        {"F07D1011F7",
         "Character 3 ('7') is skipped: the program reads two digits and one space at a time. Meant as F0 7D 10 11 "
         "F7?",
         "F0 7D 10 11 F7"},
        {"F0  7D", "Character 4 is a space where a digit belongs: write one space between pairs. Meant as F0 7D?",
         "F0 7D"},
        {" F0", "Character 1 is a space where a digit belongs: write one space between pairs. Meant as F0?", "F0"},
        {"F0\t7D", "Character 3 is skipped: the program reads two digits and one space at a time. Meant as F0 7D?",
         "F0 7D"},
        // Characters count as the user sees them, not as bytes; one of two bytes is not shown.
        {"\xC3\xA4"
         "F 07",
         "Character 1 is not a hex digit: it is read as 0.", std::nullopt},
        {"F0 \xC3\xA4", "Character 4 is not a hex digit: it is read as 0.", std::nullopt},
        {"F0 7", "The last pair has one digit only: it is read as 70.", std::nullopt},
        {"F 07D", "Character 2 is a space where a digit belongs: write one space between pairs.", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(HexTextWarning(c.text), c.warning);
        EXPECT_EQ(NormalisedHexText(c.text), c.request);
        // Empty text is left out because it has neither a warning nor a request form. Any other
        // text without a warning must have one, and ASSERT_TRUE guards the dereference after it.
        if (c.warning.empty() && !c.text.empty()) {
            ASSERT_TRUE(c.request);
            EXPECT_EQ(HexTextToBytes(*c.request), HexTextToBytes(c.text)) << "the editor and --request differ";
        }
        // This also covers texts that were warned of: following the suggestion must not lead to
        // another warning.
        if (c.request) {
            EXPECT_EQ(HexTextWarning(*c.request), "") << "the suggested form is warned of";
        }
    }
    // Shows the bytes behind the warning for "GG": both characters are read as 0. Unlike the
    // clipboard text, this form has no space at the end.
    EXPECT_EQ(BytesToHexText(HexTextToBytes("F0 7D GG 11 F7")), "F0 7D 00 11 F7");
    EXPECT_EQ(BytesToHexText({}), "");
}

}  // namespace
