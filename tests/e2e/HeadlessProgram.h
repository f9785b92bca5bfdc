// The command line that starts the program as from a shell without a desktop: no DISPLAY or
// WAYLAND_DISPLAY, no JACK server started on its behalf, and settings, home and runtime folders
// of the test's own (made here, in folder). /bin/sh runs shell with the program as "$0" and its
// arguments as "$@"; environment adds NAME=value pairs that shell may use.
#pragma once

#include "tests/support/CTempFolder.h"

#include <filesystem>
#include <string>
#include <vector>

inline std::vector<std::string> HeadlessProgramCommand(const CTempFolder& folder, const std::string& program,
                                                       const std::vector<std::string>& environment,
                                                       const std::string& shell,
                                                       const std::vector<std::string>& arguments)
{
    for (const char* folderName : {"config", "home", "runtime"})
        std::filesystem::create_directories(folder.Path(folderName));
    std::filesystem::permissions(folder.Path("runtime"), std::filesystem::perms::owner_all);
    std::vector<std::string> argv{"/usr/bin/env",
                                  "-u",
                                  "DISPLAY",
                                  "-u",
                                  "WAYLAND_DISPLAY",
                                  "JACK_NO_START_SERVER=1",
                                  "XDG_CONFIG_HOME=" + folder.Path("config"),
                                  "HOME=" + folder.Path("home"),
                                  "XDG_RUNTIME_DIR=" + folder.Path("runtime")};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.insert(argv.end(), {"/bin/sh", "-c", shell, program});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}
