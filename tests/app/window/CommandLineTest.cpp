// The command line's file to send: the arguments joined, exactly as given.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Case {
    std::vector<const char*> arguments;  // after the program's name
    std::optional<std::string> path;
};

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, JoinsTheArgumentsWithOneSpace)
{
    std::vector<const char*> argv{"varnholt"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    EXPECT_EQ(CommandLineSendPath(static_cast<int>(argv.size()), argv.data()), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(Case{{}, std::nullopt},
                      Case{{"dump.syx"}, "dump.syx"},
                      Case{{"/home/me/My", "Dumps/a.syx"}, "/home/me/My Dumps/a.syx"},
                      Case{{"a", "", "b"}, "a  b"},
                      Case{{"  "}, "  "},
                      Case{{" lead", "trail "}, " lead trail "},
                      Case{{""}, ""}));

}  // namespace
