#include "app/ProcessSetup.h"

#include <cstdlib>

namespace processsetup {

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);  // the bytes as given; names are UTF-8 by convention
}

void UseDisplay(const std::string& name)
{
    // Through the environment, not GTK's own --display option: wxWidgets leaks its copies
    // of the arguments that GTK takes out. An X display asks for GTK's X11 backend.
    // Before any thread starts.
    ::setenv("DISPLAY", name.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    ::setenv("GDK_BACKEND", "x11", 1);     // NOLINT(concurrency-mt-unsafe)
}

void ConnectStandardStreams()
{
    // A POSIX program inherits its streams from whoever started it: nothing to do.
}

bool AdoptEarlierProfile(const std::string&, std::string&)
{
    return true;  // the Linux program has had one place for its settings from the start
}

}  // namespace processsetup
