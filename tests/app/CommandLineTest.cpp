// The command line: options up to "--", the display option, and the file to send joined
// exactly as given.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Action = CommandLine::Action;

// One command line and what the parser must make of it. The test compares path and display for
// Action::Run only; action and error count in every row.
struct Case {
    std::vector<const char*> arguments;  // after the program's name
    Action action = Action::Run;
    // No value means that no file argument was given, which differs from an empty text: the single
    // argument "" gives a path that is present and empty.
    std::optional<std::string> path;
    // Here too, none and empty differ: "--display=" gives an empty name, no option at all gives
    // none.
    std::optional<std::string> display = {};
    // Rows that leave this out still check it: the parser must then report no error.
    std::string error = {};  // BadOption: the error, without the program's name
};

// GoogleTest finds this by the type of its argument, so it has to stand in the same namespace as
// Case. Without it a failed row would be shown as raw bytes. The quotes make empty arguments and
// outer spaces visible.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << '{';
    for (const char* argument : c.arguments)
        *out << " '" << argument << '\'';
    *out << " }";
}

// Builds an argument array as main gets it, with the program's name in front, so that the rows
// need to list only what the user types. No null pointer follows the last argument, so the count
// alone marks the end.
CommandLine Parse(const std::vector<const char*>& arguments)
{
    std::vector<const char*> argv{"varnholt"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return CommandLine::Parse(static_cast<int>(argv.size()), argv.data());
}

// Holds no state; it ties the Case rows to the test below. The suites Paths, EndOfOptions, Options
// and Display all run through that one test.
class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, ParsesTheArguments)
{
    const Case& c = GetParam();
    const CommandLine parsed = Parse(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.error, c.error);
    // For help, version and errors the path and display are not compared, so a row such as
    // "dump.syx --help" says nothing about what becomes of the file name.
    if (c.action == Action::Run) {
        EXPECT_EQ(parsed.sendPath, c.path);
        EXPECT_EQ(parsed.displayName, c.display);
    }
}

// Arguments are joined with one space and nothing is trimmed or dropped. That is why "a", "", "b"
// gives two spaces between a and b: the empty argument still has a separator on both sides.
INSTANTIATE_TEST_SUITE_P(Paths, CommandLineTest,
                         ::testing::Values(Case{{}, Action::Run, std::nullopt},
                                           Case{{"dump.syx"}, Action::Run, "dump.syx"},
                                           Case{{"/home/me/My", "Dumps/a.syx"}, Action::Run, "/home/me/My Dumps/a.syx"},
                                           Case{{"a", "", "b"}, Action::Run, "a  b"}, Case{{"  "}, Action::Run, "  "},
                                           Case{{" lead", "trail "}, Action::Run, " lead trail "},
                                           Case{{""}, Action::Run, ""}));

// The first "--" is removed and ends the options; whatever follows is file text, even a second
// "--" or "--help". Words before and after it are joined as usual, so "my", "--", "-dump.syx"
// gives "my -dump.syx". In "a -b.syx" the dash is inside one argument that begins with a letter,
// so no "--" is needed.
INSTANTIATE_TEST_SUITE_P(EndOfOptions, CommandLineTest,
                         ::testing::Values(Case{{"--", "-file.syx"}, Action::Run, "-file.syx"},
                                           Case{{"--"}, Action::Run, std::nullopt},
                                           Case{{"--", "--"}, Action::Run, "--"},
                                           Case{{"--", "--help"}, Action::Run, "--help"},
                                           Case{{"--", "-x", "--version", "b"}, Action::Run, "-x --version b"},
                                           Case{{"my", "--", "-dump.syx"}, Action::Run, "my -dump.syx"},
                                           Case{{"a -b.syx"}, Action::Run, "a -b.syx"}));

// The first argument that settles the outcome wins: "--help -x" shows the help, while "-x --help"
// is an error, and "--version --help" shows the version. Names must match in full, so "--versions"
// and "--help=all" are unknown, and so is a lone "-". A "--" protects only what comes after it,
// not the "-x" before it.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTest,
    ::testing::Values(Case{{"--help"}, Action::ShowHelp, std::nullopt},
                      Case{{"--version"}, Action::ShowVersion, std::nullopt},
                      Case{{"dump.syx", "--help"}, Action::ShowHelp, std::nullopt},
                      Case{{"--version", "--help"}, Action::ShowVersion, std::nullopt},
                      Case{{"--help", "-x"}, Action::ShowHelp, std::nullopt},
                      Case{{"-x", "--help"}, Action::BadOption, std::nullopt, {}, "unknown option '-x'"},
                      Case{{"-x"}, Action::BadOption, std::nullopt, {}, "unknown option '-x'"},
                      Case{{"-"}, Action::BadOption, std::nullopt, {}, "unknown option '-'"},
                      Case{{"-h"}, Action::BadOption, std::nullopt, {}, "unknown option '-h'"},
                      Case{{"--help=all"}, Action::BadOption, std::nullopt, {}, "unknown option '--help=all'"},
                      Case{{"--versions"}, Action::BadOption, std::nullopt, {}, "unknown option '--versions'"},
                      Case{{"dump.syx", "-x", "--"}, Action::BadOption, std::nullopt, {}, "unknown option '-x'"}));

// The value may follow "=" or be the next argument, and the last one given wins. As the next
// argument it may begin with a single dash, so "--display -b" takes "-b" and leaves "a c" as the
// path. After "--" the same text is part of the file name.
INSTANTIATE_TEST_SUITE_P(
    Display, CommandLineTest,
    ::testing::Values(Case{{"--display=:1"}, Action::Run, std::nullopt, ":1"},
                      Case{{"--display", ":1", "a.syx"}, Action::Run, "a.syx", ":1"},
                      Case{{"a", "--display", "-b", "c"}, Action::Run, "a c", "-b"},
                      Case{{"--display=:1", "--display", ":2"}, Action::Run, std::nullopt, ":2"},
                      Case{{"--display="}, Action::Run, std::nullopt, ""},
                      Case{{"--", "--display=:1"}, Action::Run, "--display=:1"},
                      Case{{"--displays"}, Action::BadOption, std::nullopt, {}, "unknown option '--displays'"},
                      Case{{"--display"}, Action::BadOption, std::nullopt, {}, "option '--display' needs a value"}));

// ErrorText puts the program's name before the bare error and the hint and line end after it. The
// tables compare the bare error, so the full line is checked here.
TEST(CommandLineErrorTest, IsOneLineThatNamesTheProblemAndPointsToHelp)
{
    EXPECT_EQ(Parse({"-x"}).ErrorText(), "varnholt: unknown option '-x' (try 'varnholt --help')\n");
    EXPECT_EQ(Parse({"--display"}).ErrorText(), "varnholt: option '--display' needs a value (try 'varnholt --help')\n");
}

// The modes without a window and --open: what each takes, and the one-line errors of a
// command line that mixes them up.
struct ModeCase {
    std::vector<const char*> arguments;
    Action action;
    // Left empty in the accepted rows, where the test then requires that no error was set.
    std::string error = {};  // BadOption only
};

// Wraps the arguments in a Case to use its printer. The action and the path are only fillers: that
// printer shows nothing but the arguments.
void PrintTo(const ModeCase& c, std::ostream* out)
{
    PrintTo(Case{c.arguments, Action::Run, std::nullopt}, out);
}

// A fixture of its own because GoogleTest binds a fixture to one parameter type, here ModeCase.
class CommandLineModeTest : public ::testing::TestWithParam<ModeCase> {};

// Checks only which mode was chosen and the error. The values that a mode keeps are checked in the
// CommandLineModeValuesTest tests.
TEST_P(CommandLineModeTest, ChoosesTheModeOrNamesTheMistake)
{
    const ModeCase& c = GetParam();
    const CommandLine parsed = Parse(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.error, c.error);
}

// Accepted rows show both ways to give a value, and "--check -dash.syx" shows that a single dash
// does not stop an argument from being the mode's file. The refused rows fix the exact text for
// two modes at once, a mode given twice, a missing value, an extra file, and an option without the
// mode it needs. Some options depend on a pair: --in and --timeout go with --send only when
// --verify is there too. A new mode or option has to keep these texts or change them here.
INSTANTIATE_TEST_SUITE_P(
    Modes, CommandLineModeTest,
    ::testing::Values(
        ModeCase{{"--list"}, Action::List}, ModeCase{{"--send", "a.syx", "--out", "2", "--pause", "0"}, Action::Send},
        ModeCase{{"--receive=a.syx", "--in=Virtual", "--request", "F0 7D 10 11 F7", "--quiet-stop", "0.5", "--timeout",
                  "30"},
                 Action::Receive},
        ModeCase{{"--check", "-dash.syx"}, Action::Check},
        ModeCase{{"--open", "a.syx", "--display", ":3"}, Action::Run},
        ModeCase{{"--send", "a.syx", "--help"}, Action::ShowHelp},
        ModeCase{
            {"--list", "--send", "a.syx"}, Action::BadOption, "options '--list' and '--send' cannot be used together"},
        ModeCase{{"--send", "a", "--send", "b"}, Action::BadOption, "option '--send' is given twice"},
        ModeCase{{"--send"}, Action::BadOption, "option '--send' needs a value"},
        ModeCase{{"--list=1"}, Action::BadOption, "unknown option '--list=1'"},
        ModeCase{{"--send", "a.syx", "b.syx"}, Action::BadOption, "unexpected argument 'b.syx' beside '--send'"},
        ModeCase{{"a.syx", "--open", "b.syx"}, Action::BadOption, "unexpected argument 'a.syx' beside '--open'"},
        ModeCase{{"--send", "a.syx", "--in", "1"},
                 Action::BadOption,
                 "option '--in' needs --receive, --identify or --send --verify"},
        ModeCase{{"--send", "a.syx", "--verify", "Bank", "--in", "1", "--quiet-stop", "1", "--timeout", "3"},
                 Action::Send},
        ModeCase{{"--receive", "a.syx", "--verify", "Bank"}, Action::BadOption, "option '--verify' needs --send"},
        ModeCase{{"--send", "a.syx", "--verify"}, Action::BadOption, "option '--verify' needs a value"},
        ModeCase{{"--send", "a.syx", "--verify", "Bank", "--messages", "3"},
                 Action::BadOption,
                 "options '--messages' and '--verify' cannot be used together"},
        ModeCase{{"--receive", "a.syx", "--pause", "5"}, Action::BadOption, "option '--pause' needs --send"},
        ModeCase{{"--out", "1", "a.syx"}, Action::BadOption, "option '--out' needs --send, --receive or --identify"},
        ModeCase{
            {"--list", "--timeout", "3"}, Action::BadOption, "option '--timeout' needs --receive or --send --verify"},
        ModeCase{{"--receive", "a", "--cable-rate", "off"}, Action::BadOption, "option '--cable-rate' needs --send"},
        ModeCase{{"--send", "a", "--cable-rate", "yes"},
                 Action::BadOption,
                 "option '--cable-rate' needs 'on' or 'off', not 'yes'"},
        ModeCase{{"--send", "a", "--cable-rate", "ON"},
                 Action::BadOption,
                 "option '--cable-rate' needs 'on' or 'off', not 'ON'"},
        ModeCase{{"--send", "a.syx", "--messages"},
                 Action::BadOption,
                 "option '--messages' with --send needs the messages' numbers, such as 3,5-7"},
        ModeCase{{"--messages", "3", "a.syx"}, Action::BadOption, "option '--messages' needs --check or --send"},
        ModeCase{
            {"--check", "a.syx", "--messages=3"}, Action::BadOption, "option '--messages' takes no value with --check"},
        ModeCase{{"--json", "a.syx"}, Action::BadOption, "option '--json' needs --check"},
        ModeCase{{"--check", "a.syx", "--json", "--messages"},
                 Action::BadOption,
                 "options '--messages' and '--json' cannot be used together"},
        ModeCase{{"--check", "a.syx", "--json=yes"}, Action::BadOption, "unknown option '--json=yes'"},
        ModeCase{{"--split", "a.syx", "--into", "d"}, Action::Split},
        ModeCase{{"--identify", "--in", "1", "--out=synth"}, Action::Identify},
        ModeCase{{"--identify", "--request", "F0 F7"}, Action::BadOption, "option '--request' needs --receive"},
        ModeCase{{"--split", "a.syx"}, Action::BadOption, "option '--split' needs --into DIR"},
        ModeCase{{"--split", "a.syx", "b.syx", "--into", "d"},
                 Action::BadOption,
                 "unexpected argument 'b.syx' beside '--split'"},
        ModeCase{{"--check", "a.syx", "--into", "d"}, Action::BadOption, "option '--into' needs --split"},
        ModeCase{{"--join", "out.syx"}, Action::BadOption, "option '--join' needs the files to join after OUT"},
        ModeCase{{"--split", "a.syx", "--into", "d", "--force"}, Action::BadOption, "option '--force' needs --join"},
        ModeCase{{"--join", "o.syx", "a.syx", "--force=1"}, Action::BadOption, "unknown option '--force=1'"}));

// --join takes OUT, then every file in the order given; --force only with it.
TEST(CommandLineModeValuesTest, JoinTakesOutThenTheFilesInOrder)
{
    // The first file becomes OUT and the others keep their order. --force stands among them
    // without being taken for a file, and "--" lets "-c.syx" through as one.
    const CommandLine join = Parse({"--join", "out.syx", "b.syx", "a b.syx", "--force", "--", "-c.syx"});
    // Streaming the error shows the parser's own reason when an accepted command line is refused.
    EXPECT_EQ(join.action, Action::Join) << join.error;
    EXPECT_EQ(join.modePath, "out.syx");
    EXPECT_EQ(join.joinPaths, (std::vector<std::string>{"b.syx", "a b.syx", "-c.syx"}));
    EXPECT_TRUE(join.force);
    EXPECT_FALSE(Parse({"--join", "out.syx", "a.syx"}).force);
    // Here --into comes before the mode it belongs to, so whether an option fits its mode cannot
    // depend on which was read first.
    const CommandLine split = Parse({"--into=dir", "--split", "bank.syx"});
    EXPECT_EQ(split.action, Action::Split) << split.error;
    EXPECT_EQ(split.modePath, "bank.syx");
    EXPECT_EQ(split.intoPath, "dir");
}

// --check takes every file after it, each a path of its own, and one way of printing them.
TEST(CommandLineModeValuesTest, CheckTakesSeveralFilesAndOneOutput)
{
    // The output option comes before the mode. "b c.syx" stays one path, and the files are kept
    // apart, not joined with spaces as they are without a mode.
    const CommandLine several = Parse({"--messages", "--check", "a.syx", "b c.syx", "--", "-d.syx"});
    EXPECT_EQ(several.action, Action::Check) << several.error;
    EXPECT_EQ(several.checkPaths, (std::vector<std::string>{"a.syx", "b c.syx", "-d.syx"}));
    EXPECT_EQ(several.checkOutput, CommandLine::CheckOutput::Messages);
    EXPECT_FALSE(several.sendPath);
    // Repeating --json is allowed, unlike a mode such as --send, which is refused when given
    // twice.
    const CommandLine one = Parse({"--check", "a.syx", "--json", "--json"});
    EXPECT_EQ(one.checkPaths, (std::vector<std::string>{"a.syx"}));
    EXPECT_EQ(one.checkOutput, CommandLine::CheckOutput::Json);
    EXPECT_EQ(Parse({"--check", "a.syx"}).checkOutput, CommandLine::CheckOutput::Summary);
}

// --send --messages takes numbers and ranges, checked as they are read; by --check the same
// argument is a file to check, in its place among the others.
TEST(CommandLineModeValuesTest, SendTakesTheMessagesToSendAndCheckTakesAFileOfThatName)
{
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    // The list stands between --send and its file. --messages takes "3,5-7,2" as its value, so the
    // mode's file is the next free argument, "bank.syx".
    const CommandLine send = Parse({"--send", "--messages", "3,5-7,2", "bank.syx"});
    EXPECT_EQ(send.action, Action::Send) << send.error;
    EXPECT_EQ(send.modePath, "bank.syx");
    // A single number becomes a range with equal ends, and the order is the one given: 2 stays
    // last and is not sorted to the front.
    EXPECT_EQ(send.sendMessages, (Ranges{{3, 3}, {5, 7}, {2, 2}}));
    EXPECT_EQ(Parse({"--send", "bank.syx", "--messages=4-4"}).sendMessages, (Ranges{{4, 4}}));
    EXPECT_TRUE(Parse({"--send", "bank.syx"}).sendMessages.empty());
    // In turn: zero, though numbers start at 1; a range that runs backwards; an empty item at the
    // end and at the start; a doubled dash; a range without a start and one without an end; and a
    // number too large for 64 bits.
    for (const char* bad : {"0", "7-5", "3,", ",3", "3--4", "-4", "3-", "99999999999999999999999"}) {
        const CommandLine parsed = Parse({"--send", "bank.syx", "--messages", bad});
        EXPECT_EQ(parsed.action, Action::BadOption) << bad;
        EXPECT_NE(parsed.error.find("option '--messages' needs message numbers from 1"), std::string::npos)
            << parsed.error;
    }
    // The closing quote in the searched text matters: the error must quote only the faulty item,
    // not the whole "7-5,3".
    EXPECT_NE(Parse({"--send", "bank.syx", "--messages", "7-5,3"}).error.find("not '7-5'"), std::string::npos);

    // "12" would be a valid list for --send, so this shows that the mode, not the look of the
    // argument, decides. The last line of the test puts it after the other file to show that the
    // order is kept.
    const CommandLine check = Parse({"--check", "--messages", "12", "a.syx"});
    EXPECT_EQ(check.action, Action::Check) << check.error;
    EXPECT_EQ(check.checkPaths, (std::vector<std::string>{"12", "a.syx"}));
    EXPECT_EQ(check.checkOutput, CommandLine::CheckOutput::Messages);
    EXPECT_EQ(Parse({"--check", "a.syx", "--messages", "12"}).checkPaths, (std::vector<std::string>{"a.syx", "12"}));
}

// An option counts wherever it stands: right after a mode or an option that takes a value, an
// argument that begins with "--" is not taken as that value (a mistyped option is named). A mode
// then takes the first FILE argument after it; an option's value has none to take.
struct FlagOrderCase {
    std::vector<const char*> arguments;
    Action action;
    // Not compared for BadOption and ShowHelp, whose rows leave it empty.
    std::string modePath = {};
    // For the modes that take a single file, such as --send, this stays empty, and the test then
    // checks that checkPaths is empty too.
    std::vector<std::string> paths = {};  // checkPaths or joinPaths
    std::string error = {};
};

void PrintTo(const FlagOrderCase& c, std::ostream* out)
{
    PrintTo(Case{c.arguments, Action::Run, std::nullopt}, out);
}

class CommandLineFlagOrderTest : public ::testing::TestWithParam<FlagOrderCase> {};

TEST_P(CommandLineFlagOrderTest, RecognisesOptionsWhereAValueCouldStand)
{
    const FlagOrderCase& c = GetParam();
    const CommandLine parsed = Parse(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.error, c.error);
    // Action and error are all that counts for these two; what the parser had gathered by then is
    // left open.
    if (c.action == Action::BadOption || c.action == Action::ShowHelp)
        return;
    EXPECT_EQ(parsed.modePath, c.modePath);
    // Only --join fills joinPaths; for the other modes the row is held against checkPaths.
    EXPECT_EQ(c.action == Action::Join ? parsed.joinPaths : parsed.checkPaths, c.paths);
}

// With --check the first file is both modePath and the first of the paths; with --join modePath is
// OUT and the paths hold only the files after it. "--display --json" lacks a value, although
// "--display -b" is accepted in the Display suite: two dashes make the difference. "--check --JSON
// a.syx" must name the unknown option, while "--check --json" has only valid options and so
// reports the missing file.
INSTANTIATE_TEST_SUITE_P(
    FlagOrder, CommandLineFlagOrderTest,
    ::testing::Values(
        FlagOrderCase{{"--check", "--json", "a.syx"}, Action::Check, "a.syx", {"a.syx"}},
        FlagOrderCase{{"--check", "--messages", "a.syx", "b.syx"}, Action::Check, "a.syx", {"a.syx", "b.syx"}},
        FlagOrderCase{{"--check", "--", "-d.syx"}, Action::Check, "-d.syx", {"-d.syx"}},
        FlagOrderCase{{"--join", "--force", "out.syx", "a.syx"}, Action::Join, "out.syx", {"a.syx"}},
        FlagOrderCase{{"--send", "--pause", "5", "a.syx"}, Action::Send, "a.syx"},
        FlagOrderCase{{"--split", "--into=d", "bank.syx"}, Action::Split, "bank.syx"},
        FlagOrderCase{{"--send", "--help"}, Action::ShowHelp},
        FlagOrderCase{{"--check", "--json"}, Action::BadOption, {}, {}, "option '--check' needs a value"},
        FlagOrderCase{{"--send", "--out=2"}, Action::BadOption, {}, {}, "option '--send' needs a value"},
        FlagOrderCase{{"--out", "--send", "a.syx"}, Action::BadOption, {}, {}, "option '--out' needs a value"},
        FlagOrderCase{{"--display", "--json", "a.syx"}, Action::BadOption, {}, {}, "option '--display' needs a value"},
        FlagOrderCase{{"--check", "--JSON", "a.syx"}, Action::BadOption, {}, {}, "unknown option '--JSON'"},
        FlagOrderCase{{"--check", "--list"},
                      Action::BadOption,
                      {},
                      {},
                      "options '--check' and '--list' cannot be used together"}));

// Every time is checked where it is read: a value that would round to 0 (which switches a bound
// off) or overflow on its way to the engine is refused, and the message gives the range.
struct ValueCase {
    const char* option;
    // Kept as text, because many rows hold what is no number at all, such as "5ms" or an empty
    // value.
    const char* value;
    bool accepted;
};

class CommandLineValueTest : public ::testing::TestWithParam<ValueCase> {};

// Uses one option with one value at a time, so an error can only come from that value.
TEST_P(CommandLineValueTest, TakesTheRangeOnlyAndNamesItOtherwise)
{
    const ValueCase& c = GetParam();
    const std::string option = c.option;
    // The option needs a mode that allows it: --pause goes with --send, the two times in seconds
    // with --receive. In the wrong mode the parser would complain about the mode, and the refused
    // rows would not get the error about the range.
    const CommandLine parsed = Parse({option == "--pause" ? "--send" : "--receive", "a.syx", c.option, c.value});
    // An accepted row shows only that the value is not refused; what is stored for it is checked
    // in KeepsTheValuesOfTheirMode.
    if (c.accepted) {
        EXPECT_NE(parsed.action, Action::BadOption) << parsed.error;
        return;
    }
    EXPECT_EQ(parsed.action, Action::BadOption);
    // --quiet-stop and --timeout share one range and one wording, so a change to the limits of one
    // of them needs a third case here.
    const std::string range = option == "--pause" ? "needs a whole number of milliseconds from 0 to 60000"
                                                  : "needs a number of seconds from 0.001 to 86400";
    // The error repeats the value as it was typed, so the empty one ends in "not ''".
    EXPECT_EQ(parsed.error, "option '" + option + "' " + range + ", not '" + c.value + "'");
}

// The rows sit on and just past the limits: 60000 passes and 60001 does not, 0.001 passes and
// 0.0001 does not. 0.0004 seconds is 0.4 ms, which would round to 0. "nan" is neither below nor
// above a limit, so a test for those two alone would let it in. "1e3" is refused although 1000 is
// in the range: exponents are not accepted.
INSTANTIATE_TEST_SUITE_P(
    Values, CommandLineValueTest,
    ::testing::Values(ValueCase{"--pause", "0", true}, ValueCase{"--pause", "60000", true},
                      ValueCase{"--pause", "60001", false}, ValueCase{"--pause", "-1", false},
                      ValueCase{"--pause", "10000000000000", false},
                      ValueCase{"--pause", "9223372036854775808", false},  // one past the largest long
                      ValueCase{"--pause", "5ms", false}, ValueCase{"--pause", "", false},
                      ValueCase{"--quiet-stop", "0.001", true}, ValueCase{"--quiet-stop", "86400", true},
                      ValueCase{"--quiet-stop", "0.0001", false}, ValueCase{"--quiet-stop", "0", false},
                      ValueCase{"--quiet-stop", "100000", false}, ValueCase{"--quiet-stop", "-2", false},
                      ValueCase{"--timeout", "0.0004", false}, ValueCase{"--timeout", "86400.5", false},
                      ValueCase{"--timeout", "nan", false}, ValueCase{"--timeout", "inf", false},
                      ValueCase{"--timeout", "1e3", false}, ValueCase{"--timeout", "0.5", true}));

TEST(CommandLineModeValuesTest, KeepsTheValuesOfTheirMode)
{
    // Mixes both ways of giving a value. Ports are kept as text, so "3" and "Virtual" are stored
    // alike, and the file name keeps its space.
    const CommandLine receive = Parse({"--receive", "my dump.syx", "--in", "Virtual", "--out=3", "--request", "Bank A",
                                       "--quiet-stop", "0.25", "--timeout=12"});
    EXPECT_TRUE(receive.IsHeadless());
    EXPECT_EQ(receive.modePath, "my dump.syx");
    EXPECT_EQ(receive.inPort, "Virtual");
    EXPECT_EQ(receive.outPort, "3");
    EXPECT_EQ(receive.request, "Bank A");
    EXPECT_DOUBLE_EQ(receive.quietStopSeconds, 0.25);
    EXPECT_EQ(receive.timeoutSeconds, 12.0);
    EXPECT_FALSE(receive.sendPath);

    // Without their options the two times differ: the quiet stop falls back to a default, while
    // the timeout stays unset, which can be told apart from any number.
    const CommandLine plain = Parse({"--receive", "a.syx"});
    EXPECT_DOUBLE_EQ(plain.quietStopSeconds, CommandLine::kDefaultQuietStopSeconds);
    EXPECT_FALSE(plain.timeoutSeconds);
    EXPECT_FALSE(plain.inPort);

    // --open belongs with the window, so it is not headless. Its file goes to openPath, and
    // sendPath stays empty, unlike for a file given without an option.
    const CommandLine open = Parse({"--open", "/music/bank one.syx"});
    EXPECT_FALSE(open.IsHeadless());
    EXPECT_EQ(open.openPath, "/music/bank one.syx");
    EXPECT_FALSE(open.sendPath);
    EXPECT_EQ(Parse({"--send", "a.syx", "--pause", "40"}).pauseMs, 40);
    // cableRate has three states. An optional without a value does not equal false, so this line
    // fails if "off" is merely left unset.
    EXPECT_EQ(Parse({"--send", "a.syx", "--cable-rate", "off"}).cableRate, false);
    EXPECT_EQ(Parse({"--send", "a.syx", "--cable-rate=on"}).cableRate, true);
    EXPECT_EQ(Parse({"--send", "a.syx"}).cableRate, std::nullopt) << "the port's own pacing";
}

}  // namespace
