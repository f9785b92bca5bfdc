// The program's command line: a file named there is sent at start, and the program ends when
// the transfer is done.
#pragma once

#include <optional>
#include <string>

// argv as main gets it (argv[0] the program). The arguments joined by single spaces, so that an
// unquoted path with spaces still names the file; nothing when there are no arguments.
std::optional<std::string> CommandLineSendPath(int argc, const char* const* argv);
