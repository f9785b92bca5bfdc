/*
 * Checks which sequencer ports are offered as MIDI inputs and outputs, in what order and under
 * what name. The ports are made up in the tests and handed to the constructor, so no sequencer is
 * needed. Inputs and Outputs then give the filtered lists, which are compared by display name.
 */
#include "engine/mididriver/alsa/CAlsaPortList.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both bits are needed for a port to be offered: one allows reading, the other allows subscribing.
// The two ports of client 132 have just one bit each and appear in neither list.
constexpr unsigned kRead = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kWrite = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
// Hardware and software ports share the generic MIDI bit, so that bit cannot tell them apart.
constexpr unsigned kHardware = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE;
constexpr unsigned kSoftware = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
constexpr int kOwnClient = 128;

std::vector<std::string> Names(const std::vector<CAlsaPortList::Port>& ports)
{
    std::vector<std::string> names;
    for (const auto& port : ports)
        names.push_back(CAlsaPortList::DisplayName(port));
    return names;
}

TEST(AlsaPortList, OffersSubscribablePortsOfOtherClientsInClientAndPortOrder)
{
    // Given out of order, as a test of the ordering rule.
    const std::vector<CAlsaPortList::Port> all{
        {24, 1, "UM-ONE", "UM-ONE MIDI 2", kRead | kWrite, kHardware},
        {0, 0, "System", "Timer", kRead | kWrite, 0},
        {0, 1, "System", "Announce", kRead | SND_SEQ_PORT_CAP_NO_EXPORT, 0},
        {14, 0, "Midi Through", "Midi Through Port-0", kRead | kWrite, kSoftware},
        {24, 0, "UM-ONE", "UM-ONE MIDI 1", kRead | kWrite, kHardware},
        {kOwnClient, 0, "Varnholt", "Varnholt In", kWrite, kSoftware},
        {kOwnClient, 1, "Varnholt", "Varnholt Out", kRead, kSoftware},
        {129, 0, "Synth", "Synth input", kWrite, kSoftware},
        {130, 0, "Keyboard", "Keys", kRead, kSoftware},
        {131, 0, "Private", "Hidden", kRead | kWrite | SND_SEQ_PORT_CAP_NO_EXPORT, kSoftware},
        // Readable but not subscribable, and subscribable but not writable.
        {132, 0, "Odd", "Read only", SND_SEQ_PORT_CAP_READ, kSoftware},
        {132, 1, "Odd", "Subscribe only", SND_SEQ_PORT_CAP_SUBS_WRITE, kSoftware},
    };
    // Our own client 128 and the ports marked as not exported are left out. The system timer is
    // missing too, although it has all four capability bits, so capabilities alone do not decide.
    const CAlsaPortList list(all, kOwnClient);
    EXPECT_EQ(Names(list.Inputs()), (std::vector<std::string>{
                                        "Midi Through:Midi Through Port-0 (14:0)",
                                        "UM-ONE:UM-ONE MIDI 1 (24:0)",
                                        "UM-ONE:UM-ONE MIDI 2 (24:1)",
                                        "Keyboard:Keys (130:0)",
                                    }));
    // The order is by number, not by text: as text, 129 would come before 14. The synth only takes
    // data and is listed here alone, as the keyboard is among the inputs.
    EXPECT_EQ(Names(list.Outputs()), (std::vector<std::string>{
                                         "Midi Through:Midi Through Port-0 (14:0)",
                                         "UM-ONE:UM-ONE MIDI 1 (24:0)",
                                         "UM-ONE:UM-ONE MIDI 2 (24:1)",
                                         "Synth:Synth input (129:0)",
                                     }));
}

TEST(AlsaPortList, WithoutAClientOfOursNoClientIsLeftOutForBeingOurs)
{
    const std::vector<CAlsaPortList::Port> all{{kOwnClient, 0, "Varnholt", "Other", kRead, kSoftware}};
    // Client numbers are not negative, so -1 matches no port and client 128 is kept. With 128 as
    // our own, the same port goes.
    EXPECT_EQ(CAlsaPortList(all, -1).Inputs().size(), 1u);
    EXPECT_TRUE(CAlsaPortList(all, kOwnClient).Inputs().empty());
    EXPECT_TRUE(CAlsaPortList().Inputs().empty());
}

TEST(AlsaPortList, HardwarePortsAreKnownByTheirType)
{
    EXPECT_TRUE(CAlsaPortList::IsHardware({24, 0, "UM-ONE", "MIDI 1", kRead, kHardware}));
    EXPECT_FALSE(CAlsaPortList::IsHardware({14, 0, "Midi Through", "Port-0", kRead, kSoftware}));
}

}  // namespace
