/*
 * Pairs the sent messages with the answer's by position and turns what does not match into lines
 * of text. Compare walks the pairs both lists have, then notes the rest of the longer list as
 * missing or extra; Text looks the messages up again by the numbers Compare gave, so it needs the
 * same two lists. Nothing is realigned: one message left out of the middle of the answer shifts
 * each later pair.
 */
#include "summary/CMessageComparison.h"

#include <algorithm>
#include <cstdio>

std::vector<CMessageComparison::Difference> CMessageComparison::Compare(const std::vector<Message>& sent,
                                                                        const std::vector<Message>& answer)
{
    std::vector<Difference> differences;
    const std::size_t both = std::min(sent.size(), answer.size());
    for (std::size_t i = 0; i < both; ++i) {
        const Message& a = sent[i];
        const Message& b = answer[i];
        // Stops at the end of the shorter message, so a message that is only the start of the
        // other also counts as different, with the shorter length as offset: 263 bytes against 270
        // give 263.
        const auto parted = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        if (parted.first != a.end() || parted.second != b.end())
            differences.push_back(
                {i + 1, Difference::Kind::Differs, static_cast<std::size_t>(parted.first - a.begin())});
    }
    for (std::size_t i = both; i < sent.size(); ++i)
        differences.push_back({i + 1, Difference::Kind::Missing, 0});
    for (std::size_t i = both; i < answer.size(); ++i)
        differences.push_back({i + 1, Difference::Kind::Extra, 0});
    return differences;
}

std::string CMessageComparison::Text(const std::vector<Difference>& differences, const std::vector<Message>& sent,
                                     const std::vector<Message>& answer)
{
    std::string text;
    for (const Difference& difference : differences) {
        const std::string message = "message " + std::to_string(difference.number);
        switch (difference.kind) {
        case Difference::Kind::Differs: {
            const Message& a = sent[difference.number - 1];
            const Message& b = answer[difference.number - 1];
            text += message + " differs at offset " + std::to_string(difference.offset);
            if (difference.offset < a.size() && difference.offset < b.size()) {
                char bytes[40];
                std::snprintf(bytes, sizeof bytes, " (sent %02X, answer %02X)\n", a[difference.offset],
                              b[difference.offset]);
                text += bytes;
            } else {
                // One message ended at the offset, so the lengths are unequal and there is no pair
                // of bytes to show.
                const bool longer = b.size() > a.size();
                text += std::string(": the answer's message is ") + (longer ? "longer" : "shorter") + " (" +
                        std::to_string(b.size()) + " bytes, " + std::to_string(a.size()) + " sent)\n";
            }
            break;
        }
        case Difference::Kind::Missing:
            text += message + " is missing from the answer\n";
            break;
        case Difference::Kind::Extra:
            text += message + " was not sent but is in the answer\n";
            break;
        }
    }
    return text;
}
