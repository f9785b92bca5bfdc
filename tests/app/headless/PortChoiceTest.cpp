// Naming a port on the command line: by number, by name, by a unique part of a name, and the
// errors that name the candidates.
#include "app/headless/PortChoice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// A port's number is its index in this list, so reordering it changes the expected ids and kAll.
// The names overlap on purpose of the cases: "VirMIDI" is in two of them, "-" in three, "(20:0)"
// and "playback" in one.
const std::vector<std::string> kPorts = {
    "Midi Through:Midi Through Port-0 (14:0)",
    "VirMIDI 0-0:VirMIDI 0-0 (20:0)",
    "VirMIDI 0-1:VirMIDI 0-1 (21:0)",
    "system:midi_playback_1",
    "Varnholt Virtual Instrument",
};
// Written out by hand, not built from kPorts, so the two must be changed together.
const std::string kAll =
    "0 'Midi Through:Midi Through Port-0 (14:0)', 1 'VirMIDI 0-0:VirMIDI 0-0 (20:0)', "
    "2 'VirMIDI 0-1:VirMIDI 0-1 (21:0)', 3 'system:midi_playback_1', "
    "4 'Varnholt Virtual Instrument'";

struct Case {
    const char* asked;  // what the user gave: a number or part of a name
    std::optional<unsigned> id;
    // Left out by the cases that find a port, which thereby also require that no error text comes
    // with the id.
    std::string error = {};
};

class PortChoiceTest : public ::testing::TestWithParam<Case> {};

TEST_P(PortChoiceTest, FindsOnePortOrNamesTheCandidates)
{
    const Case& c = GetParam();
    const PortChoice choice = ChoosePort(c.asked, kPorts, "output");
    EXPECT_EQ(choice.deviceId, c.id);
    EXPECT_EQ(choice.error, c.error);
}

// "0" and "4" are taken as numbers although those digits also occur inside names, and "004" is
// still port 4. The twenty nines exceed 64 bits and must be reported as given, not wrapped round
// to some port. "virtual" shows that case is ignored.
INSTANTIATE_TEST_SUITE_P(
    Specs, PortChoiceTest,
    ::testing::Values(Case{"0", 0u}, Case{"4", 4u}, Case{"004", 4u}, Case{"Varnholt Virtual Instrument", 4u},
                      Case{"virtual", 4u}, Case{"VirMIDI 0-1", 2u}, Case{"(20:0)", 1u}, Case{"playback", 3u},
                      Case{"5", std::nullopt, "there is no MIDI output 5; the outputs are: " + kAll},
                      Case{"99999999999999999999", std::nullopt,
                           "there is no MIDI output 99999999999999999999; the outputs are: " + kAll},
                      Case{"Roland", std::nullopt, "no MIDI output matches 'Roland'; the outputs are: " + kAll},
                      Case{"", std::nullopt, "no MIDI output matches ''; the outputs are: " + kAll},
                      Case{"virmidi", std::nullopt,
                           "'virmidi' matches several MIDI outputs: 1 'VirMIDI 0-0:VirMIDI 0-0 (20:0)', "
                           "2 'VirMIDI 0-1:VirMIDI 0-1 (21:0)'"},
                      Case{"-", std::nullopt,
                           "'-' matches several MIDI outputs: 0 'Midi Through:Midi Through Port-0 (14:0)', "
                           "1 'VirMIDI 0-0:VirMIDI 0-0 (20:0)', 2 'VirMIDI 0-1:VirMIDI 0-1 (21:0)'"}));

TEST(PortChoiceEdgeTest, TwoPortsOfTheSameNameAreAmbiguousAndAnEmptyListIsSaid)
{
    // Even the exact full name does not decide between twins, so the error lists both with their
    // numbers.
    const std::vector<std::string> twins = {"Synth", "Synth"};
    EXPECT_EQ(ChoosePort("Synth", twins, "input").error, "'Synth' matches several MIDI inputs: 0 'Synth', 1 'Synth'");
    EXPECT_EQ(ChoosePort("0", {}, "input").error, "there is no MIDI input 0; the inputs are: none");
}

}  // namespace
