// The names of System Exclusive manufacturer IDs, one-byte and three-byte (00 xx xx), as data.
// Only IDs whose holder is certain are listed; any other ID is shown by its hex bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CManufacturerTable {
public:
    using Id = std::vector<std::uint8_t>;

    // The holder of id, or empty when it is not in the table (or id is neither 1 nor 3 bytes).
    static std::string_view Name(const Id& id);
    // The ID's bytes in hex, separated by spaces: "43", "00 20 33"; empty for no ID.
    static std::string IdText(const Id& id);
};
