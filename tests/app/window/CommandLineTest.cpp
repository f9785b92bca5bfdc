// The command line: options up to "--", the display option, and the file to send joined
// exactly as given.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

// Checks the parser by table: each Case pairs the arguments with the result they must give, and
// one parameterised test runs through them all. Parse puts a program name in front and calls the
// real parser, so a row lists only what a user would type. The four tables cover joined paths, the
// end of options, options that end the run, and the display; the wording of errors has a plain
// test of its own.
struct Case {
    std::vector<const char*> arguments;  // after the program's name
    Action action = Action::Run;
    std::optional<std::string> path;
    std::optional<std::string> display = {};
    std::string badOption = {};
};

// GoogleTest finds this by argument type and prints it for a failing case. The quotes keep blanks
// and empty arguments visible: a, an empty one and b print as { 'a' '' 'b' }.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << '{';
    for (const char* argument : c.arguments)
        *out << " '" << argument << '\'';
    *out << " }";
}

CommandLine Parse(const std::vector<const char*>& arguments)
{
    std::vector<const char*> argv{"varnholt"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The count includes the program's name, and no null pointer follows the last argument. The
    // array is gone on return, so the result must not point into it.
    return CommandLine::Parse(static_cast<int>(argv.size()), argv.data());
}

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, ParsesTheArguments)
{
    const Case& c = GetParam();
    const CommandLine parsed = Parse(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.badOption, c.badOption);
    // The path and display are compared for Run alone, so the nullopt in the other rows demands
    // nothing.
    if (c.action == Action::Run) {
        EXPECT_EQ(parsed.sendPath, c.path);
        EXPECT_EQ(parsed.displayName, c.display);
    }
}

// One blank goes between neighbours, even around an empty argument: a, empty, b gives two blanks.
// A lone empty argument is a present but empty path, unlike no arguments.
INSTANTIATE_TEST_SUITE_P(
    Paths, CommandLineTest,
    ::testing::Values(Case{{}, Action::Run, std::nullopt},
                      Case{{"dump.syx"}, Action::Run, "dump.syx"},
                      Case{{"/home/me/My", "Dumps/a.syx"}, Action::Run, "/home/me/My Dumps/a.syx"},
                      Case{{"a", "", "b"}, Action::Run, "a  b"},
                      Case{{"  "}, Action::Run, "  "},
                      Case{{" lead", "trail "}, Action::Run, " lead trail "},
                      Case{{""}, Action::Run, ""}));

// Only the first "--" is dropped; a second one is already file text.
INSTANTIATE_TEST_SUITE_P(
    EndOfOptions, CommandLineTest,
    ::testing::Values(Case{{"--", "-file.syx"}, Action::Run, "-file.syx"},
                      Case{{"--"}, Action::Run, std::nullopt},
                      Case{{"--", "--"}, Action::Run, "--"},
                      Case{{"--", "--help"}, Action::Run, "--help"},
                      Case{{"--", "-x", "--version", "b"}, Action::Run, "-x --version b"},
                      Case{{"my", "--", "-dump.syx"}, Action::Run, "my -dump.syx"},
                      Case{{"a -b.syx"}, Action::Run, "a -b.syx"}));

// The first deciding option wins, and names must match whole.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTest,
    ::testing::Values(Case{{"--help"}, Action::ShowHelp, std::nullopt},
                      Case{{"--version"}, Action::ShowVersion, std::nullopt},
                      Case{{"dump.syx", "--help"}, Action::ShowHelp, std::nullopt},
                      Case{{"--version", "--help"}, Action::ShowVersion, std::nullopt},
                      Case{{"--help", "-x"}, Action::ShowHelp, std::nullopt},
                      Case{{"-x", "--help"}, Action::BadOption, std::nullopt, {}, "-x"},
                      Case{{"-x"}, Action::BadOption, std::nullopt, {}, "-x"},
                      Case{{"-"}, Action::BadOption, std::nullopt, {}, "-"},
                      Case{{"-h"}, Action::BadOption, std::nullopt, {}, "-h"},
                      Case{{"--help=all"}, Action::BadOption, std::nullopt, {}, "--help=all"},
                      Case{{"--versions"}, Action::BadOption, std::nullopt, {}, "--versions"},
                      Case{{"dump.syx", "-x", "--"}, Action::BadOption, std::nullopt, {}, "-x"}));

// The separate form takes the next argument even if it starts with a dash, and the last display
// given wins.
INSTANTIATE_TEST_SUITE_P(
    Display, CommandLineTest,
    ::testing::Values(Case{{"--display=:1"}, Action::Run, std::nullopt, ":1"},
                      Case{{"--display", ":1", "a.syx"}, Action::Run, "a.syx", ":1"},
                      Case{{"a", "--display", "-b", "c"}, Action::Run, "a c", "-b"},
                      Case{{"--display=:1", "--display", ":2"}, Action::Run, std::nullopt, ":2"},
                      Case{{"--display="}, Action::Run, std::nullopt, ""},
                      Case{{"--", "--display=:1"}, Action::Run, "--display=:1"},
                      Case{{"--displays"}, Action::BadOption, std::nullopt, {}, "--displays"},
                      Case{{"--display"}, Action::BadOption, std::nullopt, {}, "--display"}));

TEST(CommandLineErrorTest, NamesTheOptionAndPointsToHelp)
{
    EXPECT_EQ(Parse({"-x"}).ErrorText(), "varnholt: unknown option '-x'\nTry 'varnholt --help'.\n");
    // The same BadOption action needs different wording here: the option is known but nothing
    // follows it.
    EXPECT_EQ(Parse({"--display"}).ErrorText(),
              "varnholt: option '--display' needs a value\nTry 'varnholt --help'.\n");
}

}  // namespace
