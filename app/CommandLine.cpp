#include "app/CommandLine.h"

namespace {

constexpr std::string_view kDisplayOption = "--display";
constexpr std::string_view kDisplayWithValue = "--display=";

}  // namespace

CommandLine CommandLine::Parse(int argc, const char* const* argv)
{
    CommandLine result;
    std::vector<std::string_view> pathParts;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument.empty() || argument.front() != '-') {
            pathParts.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument.starts_with(kDisplayWithValue)) {
            result.displayName = std::string(argument.substr(kDisplayWithValue.size()));
        } else if (argument == kDisplayOption) {
            if (i + 1 == argc) {
                result.action = Action::BadOption;
                result.badOption = argument;
                result.missingValue = true;
                return result;
            }
            result.displayName = argv[++i];
        } else {
            result.action = argument == "--help"      ? Action::ShowHelp
                            : argument == "--version" ? Action::ShowVersion
                                                      : Action::BadOption;
            if (result.action == Action::BadOption)
                result.badOption = argument;
            return result;
        }
    }
    if (!pathParts.empty()) {
        std::string path(pathParts.front());
        for (std::size_t i = 1; i < pathParts.size(); ++i) {
            path += ' ';
            path += pathParts[i];
        }
        result.sendPath = std::move(path);
    }
    return result;
}

std::string CommandLine::HelpText(std::string_view settingsPath)
{
    std::string text =
        "Usage: varnholt [--help] [--version] [--] [FILE...]\n"
        "Records MIDI System Exclusive dumps into .syx files and sends them back.\n"
        "A FILE named here is sent to the saved MIDI output, then the program ends.\n"
        "\n"
        "Options:\n"
        "  --help             print this help and exit\n"
        "  --version          print the version and exit\n"
        "  --display=DISPLAY  the X display to open the window on, in place of $DISPLAY\n"
        "  --                 end of the options: what follows is FILE, even if it\n"
        "                     begins with '-'\n"
        "The FILE arguments are joined by single spaces into one path, so a path with\n"
        "spaces works unquoted.\n"
        "\n"
        "Settings: ";
    text += settingsPath;
    text +=
        "\n"
        "\n"
        "Exit status:\n"
        "  0  normal end\n"
        "  1  cannot start, for example no display\n"
        "  2  bad option\n";
    return text;
}

std::string CommandLine::VersionText()
{
    return "Varnholt V1.0\n";
}

std::string CommandLine::ErrorText() const
{
    const std::string what = missingValue ? "option '" + badOption + "' needs a value"
                                          : "unknown option '" + badOption + "'";
    return "varnholt: " + what + "\nTry 'varnholt --help'.\n";
}
