/*
 * Counts a message atomically before printing it, whatever its type.
 */
#include "bench/engine/CBenchMessages.h"

#include <cstdio>

void CBenchMessages::Show(const std::string& text, MessageBoxType)
{
    ++count_;
    std::fprintf(stderr, "engine message: %s\n", text.c_str());
}
