/*
 * Turns the program's arguments into one CommandLine value and supplies the help, version and
 * error texts. Parse works in two passes: a loop over the arguments sorts them into one mode, its
 * value options and plain FILE arguments, and the checks after it decide whether these fit
 * together, since an option may stand before the mode it belongs to. The two tables give the
 * spelling of modes and value options, while BelongsTo holds the rules for which go together. A
 * failure at any step leaves through Bad, which sets the action to BadOption and keeps the message
 * that ErrorText later prints.
 */
#include "app/CommandLine.h"

#include "engine/CMidi.h"

#include <charconv>
#include <cmath>

namespace {

using Action = CommandLine::Action;
using CheckOutput = CommandLine::CheckOutput;

// The options that choose what the program does, and the options that belong to some of them.
struct ModeOption {
    std::string_view name;
    // Two spellings can lead to the same action: --open maps to Run, which is also the action when
    // no mode is given, so code that must tell them apart looks at the mode pointer and not at the
    // action.
    Action action;
    // True: the option needs a value, which Parse stores in modePath. False: the option stands
    // alone, and a form such as --list=x is refused as an unknown option.
    bool takesFile;
};
// Parse keeps a pointer to the entry it found and compares such pointers to tell a repeated mode
// from a second, different one, so each name may stand here only once.
constexpr ModeOption kModes[] = {
    {"--list", Action::List, false},  {"--send", Action::Send, true},          {"--receive", Action::Receive, true},
    {"--check", Action::Check, true}, {"--open", Action::Run, true},           {"--split", Action::Split, true},
    {"--join", Action::Join, true},   {"--identify", Action::Identify, false},
};

// Each entry needs a row in kValueOptions, a case in BelongsTo and a case in the switch in Parse
// that stores its value.
enum class Value { Display, In, Out, Pause, CableRate, Request, QuietStop, Timeout, Into, Verify };
struct ValueOption {
    std::string_view name;
    Value value;
    // Used for the error text alone; BelongsTo makes the decision. A change to where an option is
    // allowed has to be made in both, or the message names the wrong modes. --display can leave it
    // empty because BelongsTo never turns it down.
    std::string_view modes;  // the modes it belongs to, as the error names them; empty: any
};
// These options all take a value, either as NAME=VALUE or as the next argument. --messages, --json
// and --force are not listed, as Parse handles them by name before it searches the tables.
constexpr ValueOption kValueOptions[] = {
    {"--display", Value::Display, ""},
    {"--in", Value::In, "--receive, --identify or --send --verify"},
    {"--out", Value::Out, "--send, --receive or --identify"},
    {"--pause", Value::Pause, "--send"},
    {"--cable-rate", Value::CableRate, "--send"},
    {"--request", Value::Request, "--receive"},
    {"--quiet-stop", Value::QuietStop, "--receive or --send --verify"},
    {"--timeout", Value::Timeout, "--receive or --send --verify"},
    {"--into", Value::Into, "--split"},
    {"--verify", Value::Verify, "--send"},
};

// verify: --verify was given, whose answer is received as --receive receives.
bool BelongsTo(Value value, Action action, bool verify)
{
    // With --verify a send is followed by a receive, so the input and the two receive limits apply
    // to it as well. --request does not join them: there the name given to --verify says what is
    // asked for.
    if (verify && action == Action::Send &&
        (value == Value::In || value == Value::QuietStop || value == Value::Timeout))
        return true;
    // There is no default case, so a new Value without a case here falls through to the final
    // return and is refused with every mode.
    switch (value) {
    case Value::Display:
        return true;
    case Value::Out:
        return action == Action::Send || action == Action::Receive || action == Action::Identify;
    case Value::Pause:
    case Value::CableRate:
    case Value::Verify:
        return action == Action::Send;
    case Value::In:
        return action == Action::Receive || action == Action::Identify;
    case Value::Request:
    case Value::QuietStop:
    case Value::Timeout:
        return action == Action::Receive;
    case Value::Into:
        return action == Action::Split;
    }
    return false;
}

// A whole number of milliseconds from 0 to the engine's longest pause.
std::optional<long> ParseMilliseconds(std::string_view text)
{
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so the end has to be compared as well:
    // "12x" would otherwise count as 12. It reads a minus sign but no plus sign or leading space,
    // which makes the test for a negative value necessary and refuses "+5" and " 5". A number too
    // large for long comes back as an error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0 ||
        value > CMidi::kMaxMessagePause.count())
        return std::nullopt;
    return value;
}

// A number of seconds from kMinSeconds to kMaxSeconds, as "2", "0.5" or "1.25".
std::optional<double> ParseSeconds(std::string_view text)
{
    double value = 0;
    // The fixed format leaves an exponent unread, so "1e3" stops after the 1 and fails the test of
    // the end.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // from_chars also accepts "inf" and "nan". NaN compares false with both limits and would slip
    // through the range test, so isfinite has to turn it down.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value) ||
        value < CommandLine::kMinSeconds || value > CommandLine::kMaxSeconds)
        return std::nullopt;
    return value;
}

// Whether text can only be a list of message numbers ("3,5-7"), not a file's name.
bool LooksLikeMessageList(std::string_view text)
{
    // Looks at the characters only: "7-5" and "3,,4" pass here and are refused later by
    // ParseMessageList, and then only with --send. A name such as "3.syx" does not pass, so it
    // stays a FILE argument.
    return !text.empty() && text.find_first_not_of("0123456789,-") == std::string_view::npos;
}

// A list of message numbers from 1 and ranges of them, as "3,5-7"; nullopt when an item is not one.
// bad: the item at fault.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> ParseMessageList(std::string_view text,
                                                                                 std::string& bad)
{
    const auto number = [](std::string_view digits) -> std::optional<std::size_t> {
        std::size_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Message numbers count from 1, so 0 is refused. The type is unsigned and from_chars takes
        // no sign for it; together with the test of the end this also refuses a second dash, as in
        // "3-5-7", where the part after the first dash is "5-7".
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value == 0)
            return std::nullopt;
        return value;
    };
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (;;) {
        // Without a comma the position is npos, and substr then yields all that is left, which
        // makes this the last item. For "3,5-7" the first round gives (3,3) and the second (5,7).
        // A trailing comma leaves an empty item, which is refused.
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        const std::optional<std::size_t> first = number(item.substr(0, dash));
        const std::optional<std::size_t> last = dash == std::string_view::npos ? first : number(item.substr(dash + 1));
        // A range may hold one message, as "5-5", but may not run backwards. Ranges that repeat or
        // overlap are passed on in the order given; nothing here merges or sorts them, or compares
        // them with the messages a file really has.
        if (!first || !last || *last < *first) {
            bad = item;
            return std::nullopt;
        }
        ranges.emplace_back(*first, *last);
        if (comma == std::string_view::npos)
            return ranges;
        text.remove_prefix(comma + 1);
    }
}

// Whether an argument is "--" or a long option, the program's or a mistyped one: such an
// argument is never taken as the value of the option before it.
bool IsLongOption(std::string_view argument)
{
    // A single dash does not count, so a value may begin with one: in "--pause -5" the "-5" is
    // taken as the value and then refused by the range test, with an error that names it.
    return argument.substr(0, 2) == "--";
}

// Takes the result by value and hands it back, so a caller can return it in one statement. Fields
// filled before the error stay as they were; only the action tells that they are not to be used.
CommandLine Bad(CommandLine result, std::string error)
{
    result.action = Action::BadOption;
    result.error = std::move(error);
    return result;
}

}  // namespace

// Reads the arguments from left to right, then checks the combination. Errors within a single
// option, and two modes at once, are reported as soon as they are met; whether an option suits the
// mode is known only after the loop. The path parts are views into argv or into the local
// messageList, so both have to stay unchanged until the paths are put into the result.
CommandLine CommandLine::Parse(int argc, const char* const* argv)
{
    CommandLine result;
    std::vector<std::string_view> pathParts;
    const ModeOption* mode = nullptr;
    // A mode followed by an option takes the first FILE argument after it: this many stood before.
    std::optional<std::size_t> modeFileAt;
    // The value options in the order they were given, repeats included, kept until the mode is
    // known. When several do not suit the mode, the first of them is the one reported.
    std::vector<const ValueOption*> given;
    std::string_view checkOutputOption;  // --messages or --json, when given
    // The value after --messages: a list for --send, or (by --check) the first FILE after all.
    std::optional<std::string> messageList;
    // Tells --messages=LIST from "--messages LIST". Only the second form can turn out to be a FILE
    // argument; the first is an error with --check.
    bool messageListInline = false;
    std::size_t messageListAt = 0;  // where it stands among the FILE arguments
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // The test for an empty argument has to come before front(), which may not be called on an
        // empty view. An empty argument therefore counts as a FILE argument.
        if (optionsEnded || argument.empty() || argument.front() != '-') {
            pathParts.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Ends the parse at once, so arguments after it are not looked at, and the checks of the
        // combination do not run: "--send a.syx --into d --help" shows the help. An error in an
        // argument before it has already been returned.
        if (argument == "--help" || argument == "--version") {
            result.action = argument == "--help" ? Action::ShowHelp : Action::ShowVersion;
            return result;
        }
        // NAME or NAME=VALUE.
        const std::size_t equals = argument.find('=');
        // Only the first '=' separates, so "--out=a=b" gives the value "a=b". Without one the
        // position is npos and the name is the whole argument.
        const std::string_view name = argument.substr(0, equals);
        std::optional<std::string_view> inlineValue;
        if (equals != std::string_view::npos)
            inlineValue = argument.substr(equals + 1);

        if (name == "--messages" || name == "--json") {
            if (inlineValue && name == "--json")
                return Bad(std::move(result), "unknown option '" + std::string(argument) + "'");
            // Repeating the same one of the two is allowed; only the mix is refused, since they
            // ask for different outputs.
            if (!checkOutputOption.empty() && checkOutputOption != name)
                return Bad(std::move(result), "options '--messages' and '--json' cannot be used together");
            checkOutputOption = name == "--messages" ? "--messages" : "--json";
            result.checkOutput = name == "--messages" ? CheckOutput::Messages : CheckOutput::Json;
            // --send's list; what the mode is, is known only at the end.
            if (inlineValue) {
                messageList = *inlineValue;
                messageListInline = true;
            } else if (name == "--messages" && i + 1 < argc && LooksLikeMessageList(argv[i + 1])) {
                messageList = argv[++i];
                messageListInline = false;
                messageListAt = pathParts.size();
            }
            continue;
        }
        if (name == "--force") {
            if (inlineValue)
                return Bad(std::move(result), "unknown option '" + std::string(argument) + "'");
            result.force = true;
            continue;
        }

        const ModeOption* modeOption = nullptr;
        for (const ModeOption& candidate : kModes)
            if (candidate.name == name)
                modeOption = &candidate;
        const ValueOption* valueOption = nullptr;
        for (const ValueOption& candidate : kValueOptions)
            if (candidate.name == name)
                valueOption = &candidate;
        // Past this test exactly one of the two pointers is set, as the tables share no name. The
        // code below relies on that when it uses modeOption after finding valueOption null.
        if ((!modeOption && !valueOption) || (modeOption && !modeOption->takesFile && inlineValue))
            return Bad(std::move(result), "unknown option '" + std::string(argument) + "'");

        // The value is NAME=VALUE's or the next argument, which may begin with '-' but not with
        // "--": options count wherever they stand.
        std::string value;
        bool fileFollows = false;
        if (valueOption || modeOption->takesFile) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < argc && !IsLongOption(argv[i + 1])) {
                value = argv[++i];
            } else if (modeOption && i + 1 < argc) {
                // The file may come later, after other options: in "--send --pause 5 a.syx" the
                // mode is followed by a long option, so its file is picked from the FILE arguments
                // after the loop. The same path lets "--send -- -a.syx" name a file that begins
                // with a dash. Value options have no such second chance and need their value at
                // once.
                fileFollows = true;
            } else {
                return Bad(std::move(result), "option '" + std::string(name) + "' needs a value");
            }
        }

        if (modeOption) {
            if (mode == modeOption)
                return Bad(std::move(result), "option '" + std::string(name) + "' is given twice");
            if (mode)
                return Bad(std::move(result), "options '" + std::string(mode->name) + "' and '" + std::string(name) +
                                                  "' cannot be used together");
            mode = modeOption;
            // Empty for now when the file follows later; it is filled in once the loop has ended.
            result.modePath = value;
            if (fileFollows)
                modeFileAt = pathParts.size();
            continue;
        }
        // A repeated value option is no error: the later value replaces the earlier, so "--out 1
        // --out 2" leaves 2.
        given.push_back(valueOption);
        switch (valueOption->value) {
        case Value::Display:
            result.displayName = value;
            break;
        case Value::In:
            result.inPort = value;
            break;
        case Value::Out:
            result.outPort = value;
            break;
        case Value::Request:
            result.request = value;
            break;
        case Value::Into:
            result.intoPath = value;
            break;
        case Value::Verify:
            result.verify = value;
            break;
        case Value::Pause:
            result.pauseMs = ParseMilliseconds(value);
            if (!result.pauseMs)
                return Bad(std::move(result), "option '--pause' needs a whole number of milliseconds from 0 to " +
                                                  std::to_string(CMidi::kMaxMessagePause.count()) + ", not '" + value +
                                                  "'");
            break;
        case Value::CableRate:
            // Compared letter by letter, so "ON" or "1" is refused and not taken for off.
            if (value != "on" && value != "off")
                return Bad(std::move(result), "option '--cable-rate' needs 'on' or 'off', not '" + value + "'");
            result.cableRate = value == "on";
            break;
        case Value::QuietStop:
        case Value::Timeout: {
            // Both options share the parser and its limits. The limits stand as plain text in the
            // error below and in the help, so a change of kMinSeconds or kMaxSeconds has to be
            // made there too.
            const std::optional<double> seconds = ParseSeconds(value);
            if (!seconds)
                return Bad(std::move(result), "option '" + std::string(name) +
                                                  "' needs a number of seconds from 0.001 to 86400, not '" + value +
                                                  "'");
            if (valueOption->value == Value::QuietStop)
                result.quietStopSeconds = *seconds;
            else
                result.timeoutSeconds = *seconds;
            break;
        }
        }
    }

    const Action action = mode ? mode->action : Action::Run;
    // By any mode but --send, a list after --messages was a FILE argument.
    if (messageList && !messageListInline && action != Action::Send) {
        // Puts the argument back where it stood. For "--check a.syx --messages 12 b.syx" the mode
        // took a.syx, the list was noted at 0, and the parts [b.syx] become [12, b.syx], so the
        // files checked are a.syx, 12 and b.syx.
        pathParts.insert(pathParts.begin() + static_cast<std::ptrdiff_t>(messageListAt), *messageList);
        // The insertion moves the parts behind it up by one, so a mode's file noted further on
        // moves with them. At equal positions the index stays: in "--check --messages 12" both are
        // 0, and 12 becomes the file of --check.
        if (modeFileAt && *modeFileAt > messageListAt)
            ++*modeFileAt;
    }
    if (modeFileAt) {
        // No FILE argument came after the mode, as in "--send --pause 5". Those before the mode do
        // not count, because the index was taken where the mode stood.
        if (*modeFileAt == pathParts.size())
            return Bad(std::move(result), "option '" + std::string(mode->name) + "' needs a value");
        const auto file = pathParts.begin() + static_cast<std::ptrdiff_t>(*modeFileAt);
        result.modePath = *file;
        // Taken out of the list so that what remains are the other FILE arguments; left in, the
        // file would be refused below as unexpected or be listed twice for --check.
        pathParts.erase(file);
    }
    // No mode and --open both run the window, where --display is the only value option that
    // BelongsTo allows.
    const bool windowMode = !mode || mode->action == Action::Run;
    for (const ValueOption* option : given)
        if (!BelongsTo(option->value, windowMode ? Action::Run : action, result.verify.has_value()))
            return Bad(std::move(result),
                       "option '" + std::string(option->name) + "' needs " + std::string(option->modes));
    if (action == Action::Send && checkOutputOption == "--messages") {
        if (!messageList)
            return Bad(std::move(result), "option '--messages' with --send needs the messages' numbers, such as 3,5-7");
        std::string bad;
        std::optional<std::vector<std::pair<std::size_t, std::size_t>>> ranges = ParseMessageList(*messageList, bad);
        if (!ranges)
            return Bad(std::move(result),
                       "option '--messages' needs message numbers from 1 and ranges from low to "
                       "high, such as 3,5-7, not '" +
                           bad + "'");
        // What comes back is the whole bank, not the messages picked from the file.
        if (result.verify)
            return Bad(std::move(result), "options '--messages' and '--verify' cannot be used together");
        result.sendMessages = std::move(*ranges);
        // While reading, --messages had set the output form meant for --check; with --send it only
        // picks messages, so that setting is taken back.
        result.checkOutput = CheckOutput::Summary;
    } else if (!checkOutputOption.empty() && action != Action::Check) {
        return Bad(std::move(result), "option '" + std::string(checkOutputOption) + "' needs " +
                                          (checkOutputOption == "--messages" ? "--check or --send" : "--check"));
    } else if (messageListInline) {
        return Bad(std::move(result), "option '--messages' takes no value with --check");
    }
    if (result.force && action != Action::Join)
        return Bad(std::move(result), "option '--force' needs --join");
    // An empty value, as in "--into=", counts as missing here.
    if (action == Action::Split && result.intoPath.empty())
        return Bad(std::move(result), "option '--split' needs --into DIR");
    // --join and --check return from their own branches because they take several files; the test
    // further down refuses FILE arguments beside any other mode. In "--join out.syx a.syx b.syx"
    // the first name is already in modePath as the target, and the other two become joinPaths.
    if (action == Action::Join) {
        if (pathParts.empty())
            return Bad(std::move(result), "option '--join' needs the files to join after OUT");
        result.action = action;
        result.joinPaths.assign(pathParts.begin(), pathParts.end());
        return result;
    }
    if (action == Action::Check) {
        result.action = action;
        // The mode's own file comes first, then the other FILE arguments in their order, even
        // those that stood before the option: "b.syx --check a.syx" checks a.syx and then b.syx.
        result.checkPaths.push_back(result.modePath);
        result.checkPaths.insert(result.checkPaths.end(), pathParts.begin(), pathParts.end());
        return result;
    }
    // A path with spaces has to be quoted beside a mode: "--send My Bank.syx" takes "My" as the
    // file and stops here at "Bank.syx".
    if (mode && !pathParts.empty())
        return Bad(std::move(result), "unexpected argument '" + std::string(pathParts.front()) + "' beside '" +
                                          std::string(mode->name) + "'");
    result.action = action;
    if (mode && mode->action == Action::Run)
        result.openPath = result.modePath;
    // Reached with FILE arguments only when no mode was given. "varnholt My Bank.syx" arrives as
    // two arguments and becomes "My Bank.syx"; a run of several spaces survives only inside
    // quotes, since the shell drops it otherwise.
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

bool CommandLine::IsHeadless() const
{
    // Lists the actions that work without a window. Run is left out, and so are help, version and
    // a bad option, so a caller has to deal with those three by themselves. A new mode without a
    // window has to be added here.
    return action == Action::List || action == Action::Send || action == Action::Receive || action == Action::Check ||
           action == Action::Split || action == Action::Join || action == Action::Identify;
}

std::string CommandLine::HelpText(std::string_view settingsPath)
{
    // Limits and defaults are written out as plain text, such as 0 to 60000 for --pause, where
    // Parse takes the limit from CMidi::kMaxMessagePause. A change to a limit, an option or an
    // exit status has to be carried over by hand.
    std::string text =
        "Usage: varnholt [--help] [--version] [--] [FILE...]\n"
        "       varnholt --open FILE\n"
        "       varnholt --list\n"
        "       varnholt --send FILE [--messages LIST] [--out PORT] [--pause MS]\n"
        "                [--cable-rate on|off]\n"
        "                [--verify NAME [--in PORT] [--quiet-stop S] [--timeout S]]\n"
        "       varnholt --receive FILE [--in PORT] [--out PORT] [--request HEX|NAME]\n"
        "                [--quiet-stop S] [--timeout S]\n"
        "       varnholt --check FILE... [--messages | --json]\n"
        "       varnholt --split FILE --into DIR\n"
        "       varnholt --join OUT FILE... [--force]\n"
        "       varnholt --identify [--in PORT] [--out PORT]\n"
        "Records MIDI System Exclusive dumps into .syx files and sends them back.\n"
        "A FILE named here is sent to the saved MIDI output, then the program ends.\n"
        "\n"
        "Options:\n"
        "  --help             print this help and exit\n"
        "  --version          print the version and exit\n"
        "  --display=DISPLAY  the X display to open the window on, in place of $DISPLAY\n"
        "  --open FILE        open the window and ask before FILE is sent\n"
        "  --                 end of the options: what follows is FILE, even if it\n"
        "                     begins with '-'\n"
        "The FILE arguments are joined by single spaces into one path, so a path with\n"
        "spaces works unquoted.\n"
        "\n"
        "Without a window (no display needed):\n"
        "  --list             print the MIDI inputs and outputs, one a line:\n"
        "                     'in' or 'out', the port's number and its name\n"
        "  --send FILE        send FILE to the MIDI output; of a Standard MIDI File\n"
        "                     (a name ending in .mid), its System Exclusive events in\n"
        "                     time order, and nothing of one that is malformed\n"
        "  --messages LIST    with --send: only these messages, numbered as --check\n"
        "                     --messages lists them: numbers and ranges such as 3,5-7\n"
        "  --receive FILE     record System Exclusive data from the MIDI input into FILE\n"
        "                     until the input is quiet after a complete message; FILE\n"
        "                     is replaced only by complete messages, and Ctrl+C, SIGTERM\n"
        "                     and SIGHUP end the receive as Stop does\n"
        "  --check FILE...    print a summary of the messages of each FILE and check them\n"
        "  --messages         with --check: one line per message instead, tab-separated:\n"
        "                     number, offset, size, manufacturer ID, maker, format,\n"
        "                     device ID, checksum verdict and patch names ('-' where a\n"
        "                     message has none); with several files, each line begins\n"
        "                     with the file's path and a tab\n"
        "  --json             with --check: the summary and the messages of each file as\n"
        "                     one JSON document a line\n"
        "  A FILE that is a Standard MIDI File (.mid, format 0 or 1) is checked by its\n"
        "  System Exclusive events, in time order; its lines and JSON add each\n"
        "  message's time in ticks and seconds\n"
        "  --split FILE       write each complete message of FILE as a .syx of its own\n"
        "  --into DIR         with --split: the folder to write into; a file is named\n"
        "                     after the message's patch name, or FILE's name and the\n"
        "                     message's number; an existing file is never overwritten\n"
        "                     (it is skipped and named, and the status is 1)\n"
        "  --join OUT FILE... write the complete messages of each FILE, in the order\n"
        "                     given, into OUT; OUT is replaced only once whole\n"
        "  --force            with --join: replace an existing OUT (without it, an\n"
        "                     existing OUT is refused)\n"
        "  --identify         send the universal identity request to the MIDI output\n"
        "                     and print each answer that comes to the input within\n"
        "                     2 seconds: the device ID, the manufacturer, family,\n"
        "                     model and version; the status is 1 when none came\n"
        "  --in PORT          the input to record from, in place of the saved one\n"
        "  --out PORT         the output to send to, in place of the saved one\n"
        "  --pause MS         wait MS milliseconds (0 to 60000) after each message sent,\n"
        "                     in place of the saved pause\n"
        "  --cable-rate on|off  on: send at the MIDI cable's rate (3125 bytes/s), as\n"
        "                     hardware ports are sent to unless told; off: as fast as\n"
        "                     the port takes it (an instrument on its own USB port)\n"
        "  --verify NAME      with --send: once the whole file is sent, send the stored\n"
        "                     command NAME, receive the answer as --receive does and\n"
        "                     compare it with the file, message by message; the status\n"
        "                     is 1 when a message differs, is missing or is extra (each\n"
        "                     is named, with the offset of its first differing byte)\n"
        "  --request HEX|NAME send this request first: hex bytes such as\n"
        "                     'F0 7D 10 11 F7', or the name of a stored command\n"
        "  --quiet-stop S     end the receive S seconds after the input fell quiet\n"
        "                     after a complete message (default 2)\n"
        "  --timeout S        give up when nothing has arrived S seconds after the start\n"
        "                     (default 10 with a request; without one, no limit), and\n"
        "                     when the input has been silent S seconds (default 10) in\n"
        "                     the middle of a message, keeping the messages before it\n"
        "S is a number of seconds from 0.001 to 86400 (a day), such as 2 or 0.5.\n"
        "PORT is the port's number in --list, its name, or a part of the name that only\n"
        "one port has. A progress line goes to stderr when stderr is a terminal.\n"
        "\n"
        "Settings: ";
    // The one part that is known only at run time, placed between the two fixed halves of the
    // text.
    text += settingsPath;
    text +=
        "\n"
        "\n"
        "Exit status:\n"
        "  0  normal end: the work was done and reported (--check: every file holds\n"
        "     at least one complete message and no problem)\n"
        "  1  cannot start (for example no display), a port not found, a transfer\n"
        "     that failed, was stopped or received no complete message, an identity\n"
        "     request that no instrument answered, a restore that --verify found\n"
        "     different, or a result that could not be written\n"
        "  2  bad option\n"
        "  129, 130, 143  a receive ended by SIGHUP, SIGINT or SIGTERM (what was complete\n"
        "     was kept), or a send of --messages or of a MIDI file ended so\n";
    return text;
}

std::string CommandLine::VersionText()
{
    return "Varnholt V1.0\n";
}

std::string CommandLine::ErrorText() const
{
    // Makes sense only after Parse returned BadOption, since Bad is what fills in the error. The
    // line break is included, so the text can be written out as it is.
    return "varnholt: " + error + " (try 'varnholt --help')\n";
}
