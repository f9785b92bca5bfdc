/*
 * Feeds byte streams to a CSysExCollector and checks which messages, from F0 through F7, reach the
 * callback. Each stream in the table is cut into pieces of several sizes and must give the same
 * result, so a message in progress has to survive from one Feed to the next. Reset is the one call
 * that discards it on purpose.
 */
#include "engine/mididriver/CSysExCollector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A stream fed in pieces of every size: the messages it yields, with a bound of 6 bytes.
std::vector<Bytes> Collect(const Bytes& stream, std::size_t piece)
{
    // The bound counts F0 and F7 too: four data bytes make 6 and pass, five make 7 and are
    // dropped.
    CSysExCollector collector(6);
    std::vector<Bytes> messages;
    // The piece must not be zero, or the loop would never advance; the last one may be shorter.
    for (std::size_t at = 0; at < stream.size(); at += piece)
        collector.Feed(stream.data() + at, std::min(piece, stream.size() - at),
                       [&](const Bytes& message) { messages.push_back(message); });
    return messages;
}

TEST(CSysExCollector, YieldsWholeMessagesUpToTheBoundAndDropsTheRest)
{
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> messages;
    };
    const Case cases[] = {
        {"two messages among channel bytes",
         {0x90, 0x3C, 0x40, 0xF0, 0x7D, 0x01, 0xF7, 0x80, 0xF0, 0x7E, 0xF7},
         {{0xF0, 0x7D, 0x01, 0xF7}, {0xF0, 0x7E, 0xF7}}},
        {"exactly the bound", {0xF0, 1, 2, 3, 4, 0xF7}, {{0xF0, 1, 2, 3, 4, 0xF7}}},
        {"one byte past the bound, then one that fits", {0xF0, 1, 2, 3, 4, 5, 0xF7, 0xF0, 9, 0xF7}, {{0xF0, 9, 0xF7}}},
        {"cut short by a status", {0xF0, 1, 2, 0x90, 0x3C, 0x40, 0xF7}, {}},
        {"cut short by the next F0", {0xF0, 1, 0xF0, 2, 0xF7}, {{0xF0, 2, 0xF7}}},
        {"real-time bytes inside are left out", {0xF0, 1, 0xF8, 2, 0xFE, 0xF7}, {{0xF0, 1, 2, 0xF7}}},
        {"a stray F7 and data outside", {0xF7, 1, 2, 0xF7}, {}},
    };
    for (const Case& c : cases)
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
            SCOPED_TRACE(std::string(c.name) + ", in pieces of " + std::to_string(piece));
            EXPECT_EQ(Collect(c.stream, piece), c.messages);
        }
}

TEST(CSysExCollector, ResetForgetsTheMessageInProgress)
{
    CSysExCollector collector(16);
    std::vector<Bytes> messages;
    const auto keep = [&](const Bytes& message) { messages.push_back(message); };
    const Bytes begun{0xF0, 1, 2};
    collector.Feed(begun.data(), begun.size(), keep);
    collector.Reset();
    const Bytes rest{3, 0xF7, 0xF0, 4, 0xF7};
    // Without the reset, 3 F7 would complete F0 1 2 3 F7; now both bytes lie outside a message and
    // are ignored.
    collector.Feed(rest.data(), rest.size(), keep);
    EXPECT_EQ(messages, (std::vector<Bytes>{{0xF0, 4, 0xF7}}));
}

}  // namespace
