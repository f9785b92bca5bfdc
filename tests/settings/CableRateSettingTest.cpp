// The cable rate kept per output port: found by the port's name with or without the numbers the
// ALSA sequencer gives a device anew each time it is plugged in.
#include "settings/CableRateSetting.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

TEST(CableRateSettingTest, TheKeptChoiceIsFoundForThePortWhateverItsSequencerNumbers)
{
    const std::map<std::string, bool> kept{{"USB MIDI Gadget:USB MIDI Gadget MIDI 1", false}, {"Synth (USB)", true}};
    const struct {
        const char* port;
        std::optional<bool> found;
    } cases[] = {
        {"USB MIDI Gadget:USB MIDI Gadget MIDI 1 (24:0)", false},
        {"USB MIDI Gadget:USB MIDI Gadget MIDI 1 (28:0)", false},
        {"USB MIDI Gadget:USB MIDI Gadget MIDI 1", false},
        {"Synth (USB)", true},  // brackets that are no sequencer numbers stay part of the name
        {"Synth", std::nullopt},
        {"USB MIDI Gadget:USB MIDI Gadget MIDI 2 (24:1)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(KeptCableRate(kept, c.port), c.found);
    }
    EXPECT_EQ(CableRateKey("USB MIDI Gadget:USB MIDI Gadget MIDI 1 (24:0)"), "USB MIDI Gadget:USB MIDI Gadget MIDI 1");
}

}  // namespace
