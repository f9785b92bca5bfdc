// What the answers to an identity request say, as lines for the user: the maker by name, the
// family, model and version, and the device ID each answered from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One line (no line end) for one reply, F0 to F7: "device 10: manufacturer 7D (non-commercial),
// family 00 00, model 00 00, version 01 00 00 00". A reply whose length does not fit its ID says
// so in place of the numbers.
std::string IdentityReplyLine(const std::vector<std::uint8_t>& reply);

// The lines of all replies, each with its line end; what no reply at all says when there is none.
std::string IdentityRepliesText(const std::vector<std::vector<std::uint8_t>>& replies);

// What an identity request without an answer says.
inline constexpr const char* kNoIdentityReplyText =
    "No instrument answered the identity request within 2 seconds. Check the MIDI cables and the "
    "chosen input and output; some instruments answer only with their SysEx reception switched on.";
