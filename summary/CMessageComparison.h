// Whether an instrument's answer holds the messages that were sent to it, message by message:
// what a restore is checked with. No GUI toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CMessageComparison {
public:
    using Message = std::vector<std::uint8_t>;  // one complete message, F0 to F7

    struct Difference {
        enum class Kind {
            Differs,  // both have the message; offset is where they first part
            Missing,  // sent, but the answer ends before it
            Extra,    // in the answer after the last message sent
        };
        std::size_t number;  // 1-based, in the order sent (and answered)
        Kind kind;
        std::size_t offset;  // Differs: of the first byte that differs, 0 at the message's F0
    };

    // The n-th message sent is compared with the n-th of the answer. Empty when they agree.
    static std::vector<Difference> Compare(const std::vector<Message>& sent, const std::vector<Message>& answer);

    // One line per difference, each with its line end: "message 3 differs at offset 17 (sent 05,
    // answer 06)", "message 3 differs at offset 263: the answer's message is longer (270 bytes,
    // 263 sent)", "message 9 is missing from the answer", "message 9 was not sent but is in the
    // answer". sent and answer as given to Compare.
    static std::string Text(const std::vector<Difference>& differences, const std::vector<Message>& sent,
                            const std::vector<Message>& answer);

    static constexpr const char* kSameText = "The instrument sends back exactly what was sent.";
};
