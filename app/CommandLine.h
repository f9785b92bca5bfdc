// The program's command line, read before the GUI toolkit starts: --help, --version, --display,
// a file that is sent at start (the program ends when the transfer is done), a file that is
// offered for sending (--open), and the modes that run without a window.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CommandLine {
public:
    enum class Action {
        Run,          // open the window (and send sendPath, or offer openPath, if any)
        ShowHelp,     // print HelpText() and end
        ShowVersion,  // print VersionText() and end
        BadOption,    // print ErrorText() to stderr and end with kExitBadOption
        List,         // print the MIDI ports and end; no window
        Send,         // send modePath; no window
        Receive,      // record into modePath; no window
        Check,        // print the summary of each of checkPaths; no window
        Split,        // write each message of modePath as a file of its own in intoPath; no window
        Join,         // write the messages of joinPaths, in their order, to modePath; no window
        Identify,     // ask the instruments who they are and print their answers; no window
    };

    // What --check prints of each file.
    enum class CheckOutput {
        Summary,   // the summary's text
        Messages,  // --messages: one tab-separated line per message
        Json,      // --json: one JSON document per file, one a line
    };

    // The program's exit statuses.
    static constexpr int kExitNormal = 0;
    static constexpr int kExitCannotStart = 1;  // no display, a failed transfer, a port not found
    static constexpr int kExitBadOption = 2;

    // Defaults of the options that run without a window.
    static constexpr double kDefaultQuietStopSeconds = 2.0;
    // How long a receive with a request waits for the first byte of the answer.
    static constexpr double kDefaultAnswerSeconds = 10.0;
    // The range of --quiet-stop and --timeout: from a millisecond, the engine's unit (less
    // would be 0, which switches the ending off), to a day.
    static constexpr double kMinSeconds = 0.001;
    static constexpr double kMaxSeconds = 86400.0;

    // argv as main gets it (argv[0] the program). Up to "--", every argument that begins with '-'
    // is an option; the first --help, --version or unknown option decides the action. All other
    // arguments, and every one after "--", are joined by single spaces into sendPath, so that an
    // unquoted path with spaces still names the file; no such argument, no sendPath.
    // "--display=NAME" and "--display NAME" set displayName; the last one counts. Every option
    // with a value takes it either way; the next argument may begin with '-', but one that begins
    // with "--" ("--" itself or an option) is never taken as a value: options count wherever they
    // stand. A mode followed by one takes the first FILE argument after it ("--check --json a.syx").
    // --list, --send FILE, --receive FILE and --check FILE... choose a mode without a window, and
    // --open FILE the window with a question first; at most one of them, with no FILE argument
    // beside it but the further files of --check, and only the options of that mode
    // (--messages or --json for --check, --messages LIST for --send: message numbers from 1 and
    // ranges of them, as "3,5-7", each range from low to high). --split FILE needs --into DIR;
    // --join OUT takes one FILE or more after it, and --force. --send takes --verify NAME (not
    // beside --messages), and with it --in, --quiet-stop and --timeout. --identify takes no FILE,
    // only --in and --out.
    static CommandLine Parse(int argc, const char* const* argv);

    // Usage, what the program does, the options, where the settings live and the exit statuses.
    static std::string HelpText(std::string_view settingsPath);
    // "Varnholt V1.0" and a line end.
    static std::string VersionText();
    // BadOption: what was wrong and where to look, one line with its line end.
    std::string ErrorText() const;

    // Whether the action runs without a window.
    bool IsHeadless() const;

    Action action = Action::Run;
    std::optional<std::string> sendPath;
    std::optional<std::string> openPath;     // --open: asked about before it is sent
    std::optional<std::string> displayName;  // the X display to open the window on

    // The modes without a window.
    std::string modePath;                 // the FILE of --send, --receive or --check
    std::vector<std::string> checkPaths;  // --check: every FILE, modePath first
    std::string intoPath;                 // --split: the folder --into names
    std::vector<std::string> joinPaths;   // --join: the files after OUT
    bool force = false;                   // --join --force: an existing OUT is replaced
    CheckOutput checkOutput = CheckOutput::Summary;
    // --send --messages: the messages to send, as ranges of 1-based numbers (first, last), in the
    // order given; empty: the whole file.
    std::vector<std::pair<std::size_t, std::size_t>> sendMessages;
    std::optional<std::string> inPort;   // --in: a device id, a name or a unique part of one
    std::optional<std::string> outPort;  // --out: the same
    std::optional<std::string> request;  // --request: hex text or a stored command's name
    std::optional<std::string> verify;   // --send --verify: the stored command that asks for it back
    std::optional<long> pauseMs;         // --pause: milliseconds after each message
    std::optional<bool> cableRate;       // --cable-rate on|off: paced at the MIDI cable's rate
    double quietStopSeconds = kDefaultQuietStopSeconds;
    std::optional<double> timeoutSeconds;  // --timeout: the longest a receive waits for the answer

    std::string error;  // BadOption: what was wrong, without the program's name
};
