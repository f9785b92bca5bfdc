// The program's command line, read before the GUI toolkit starts: --help, --version, --display,
// and a file that is sent at start (the program ends when the transfer is done).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CommandLine {
public:
    enum class Action {
        Run,          // open the window (and send sendPath, if any)
        ShowHelp,     // print HelpText() and end
        ShowVersion,  // print VersionText() and end
        BadOption,    // print ErrorText() to stderr and end with kExitBadOption
    };

    // The program's exit statuses.
    static constexpr int kExitNormal = 0;
    static constexpr int kExitCannotStart = 1;  // no display, for example
    static constexpr int kExitBadOption = 2;

    // argv as main gets it (argv[0] the program). Up to "--", every argument that begins with '-'
    // is an option; the first --help, --version or unknown option decides the action. All other
    // arguments, and every one after "--", are joined by single spaces into sendPath, so that an
    // unquoted path with spaces still names the file; no such argument, no sendPath.
    // "--display=NAME" and "--display NAME" set displayName; the last one counts.
    static CommandLine Parse(int argc, const char* const* argv);

    // Usage, what the program does, the options, where the settings live and the exit statuses.
    static std::string HelpText(std::string_view settingsPath);
    // "Varnholt V1.0" and a line end.
    static std::string VersionText();
    // BadOption: what was wrong and where to look, two lines, each with its line end.
    std::string ErrorText() const;

    Action action = Action::Run;
    std::optional<std::string> sendPath;
    std::optional<std::string> displayName;  // the X display to open the window on
    std::string badOption;      // BadOption: the argument as given
    bool missingValue = false;  // BadOption: badOption is known but needs a value after it
};
