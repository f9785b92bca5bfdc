/*
 * Reads a whole file into a string, with no newline translation.
 */
#include "tests/support/FileContents.h"

#include <fstream>
#include <iterator>

std::string Contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
