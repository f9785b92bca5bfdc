/*
 * Checks how a list of sent System Exclusive messages is compared with the list of answers, and
 * the wording of the report. Each row of one table goes through Compare, and the result then goes
 * into Text together with the same two lists, so a row tests both steps at once. Messages are
 * paired by position and numbered from 1, byte offsets count from 0, and a pair is reported with
 * its first difference alone.
 */
#include "summary/CMessageComparison.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Message = CMessageComparison::Message;

// kA and kB differ at offsets 4 and 6, so the swapped row, which expects offset 4 alone, shows
// that comparing a pair stops at its first difference.
const Message kA{0xF0, 0x7D, 0x10, 0x12, 0x00, 0x05, 0x7B, 0xF7};
const Message kB{0xF0, 0x7D, 0x10, 0x12, 0x01, 0x05, 0x7A, 0xF7};

// Works on its own copy, so kA and kB stay as they are for the later rows. The index is not
// checked: at must be below the message's size.
Message Changed(Message message, std::size_t at, std::uint8_t to)
{
    message[at] = to;
    return message;
}

struct Case {
    const char* name;
    std::vector<Message> sent;
    std::vector<Message> answer;
    std::string text;  // empty: they agree
};

TEST(MessageComparisonTest, NamesEachMessageThatDiffersAndWhere)
{
    // Equal to kA for seven bytes, then 00 where kA has F7. Against kA the difference is therefore
    // a byte at offset 7; cut to those seven bytes it is a true prefix, and the length is reported
    // instead.
    const Message longer{0xF0, 0x7D, 0x10, 0x12, 0x00, 0x05, 0x7B, 0x00, 0xF7};
    const Case cases[] = {
        {"the same messages", {kA, kB}, {kA, kB}, ""},
        {"nothing sent, nothing answered", {}, {}, ""},
        // A changed byte in the second message only: the first is not named.
        {"one byte changed",
         {kA, kB},
         {kA, Changed(kB, 5, 0x06)},
         "message 2 differs at offset 5 (sent 05, answer 06)\n"},
        {"the first byte after F0",
         {kA},
         {Changed(kA, 1, 0x41)},
         "message 1 differs at offset 1 (sent 7D, answer 41)\n"},
        {"the end byte", {kA}, {Changed(kA, 7, 0x00)}, "message 1 differs at offset 7 (sent F7, answer 00)\n"},
        {"two messages differ",
         {kA, kB},
         {Changed(kA, 4, 0x02), Changed(kB, 6, 0x00)},
         "message 1 differs at offset 4 (sent 00, answer 02)\nmessage 2 differs at offset 6 (sent 7A, answer 00)\n"},
        // Same bytes up to where the shorter one ends: the length is what differs.
        {"an answer longer by a byte", {kA}, {longer}, "message 1 differs at offset 7 (sent F7, answer 00)\n"},
        {"an answer that is a prefix",
         {longer},
         {Message(longer.begin(), longer.begin() + 7)},
         "message 1 differs at offset 7: the answer's message is shorter (7 bytes, 9 sent)\n"},
        {"a sent message that is a prefix",
         {Message(kA.begin(), kA.begin() + 5)},
         {kA},
         "message 1 differs at offset 5: the answer's message is longer (8 bytes, 5 sent)\n"},
        {"an answer short of a message", {kA, kB, kA}, {kA, kB}, "message 3 is missing from the answer\n"},
        {"no answer to any",
         {kA, kB},
         {},
         "message 1 is missing from the answer\nmessage 2 is missing from the answer\n"},
        {"an answer with one more", {kA}, {kA, kB}, "message 2 was not sent but is in the answer\n"},
        // The answers in another order: every message differs, none is missing.
        {"the answers swapped",
         {kA, kB},
         {kB, kA},
         "message 1 differs at offset 4 (sent 00, answer 01)\nmessage 2 differs at offset 4 (sent 01, answer 00)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto differences = CMessageComparison::Compare(c.sent, c.answer);
        // Compare's own result is checked apart from the text, so a difference that Text failed to
        // mention would still show.
        EXPECT_EQ(differences.empty(), c.text.empty());
        EXPECT_EQ(CMessageComparison::Text(differences, c.sent, c.answer), c.text);
    }
}

}  // namespace
