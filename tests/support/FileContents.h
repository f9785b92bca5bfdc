// A file's bytes, for the tests that check what was written.
#pragma once

#include <filesystem>
#include <string>

// The whole file at path, read in binary; empty when it cannot be opened.
std::string Contents(const std::filesystem::path& path);
