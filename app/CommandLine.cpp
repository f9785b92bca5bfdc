#include "app/CommandLine.h"

std::optional<std::string> CommandLineSendPath(int argc, const char* const* argv)
{
    if (argc < 2)
        return std::nullopt;
    std::string path = argv[1];
    for (int i = 2; i < argc; ++i) {
        path += ' ';
        path += argv[i];
    }
    return path;
}
