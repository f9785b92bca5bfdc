// Counting the complete System Exclusive messages of a byte string: F0, data bytes (real-time
// bytes may come between them), F7. No GUI toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::size_t CountCompleteSysEx(const std::vector<std::uint8_t>& bytes);
