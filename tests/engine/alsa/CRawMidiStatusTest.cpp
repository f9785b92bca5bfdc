// Where the raw MIDI input behind a sequencer port is found, and how its overrun count is read
// from the kernel's text: a card with two inputs, as /proc/asound/cardC/midiD shows it.
#include "engine/mididriver/alsa/CRawMidiStatus.h"

#include "tests/support/CTempFolder.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

constexpr unsigned kHardware = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_PORT;
constexpr unsigned kSoftware = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_PORT;

// Input 0 is open (by the sequencer), input 1 is not, so it shows no count.
const std::string kTwoInputs =
    "USB MIDI Interface\n"
    "\n"
    "Output 0\n"
    "  Tx bytes     : 12\n"
    "  Owner PID    : 311\n"
    "  Mode         : native\n"
    "  Buffer size  : 4096\n"
    "  Avail        : 4090\n"
    "Input 0\n"
    "  Rx bytes     : 1048578\n"
    "  Owner PID    : 311\n"
    "  Buffer size  : 4096\n"
    "  Avail        : 0\n"
    "  Overruns     : 106538\n"
    "Input 1\n"
    "  Rx bytes     : 0\n";

TEST(CRawMidiStatus, ReadsTheFiguresOfItsOwnInputAndOutputOnly)
{
    const struct {
        std::string text;
        int subdevice;
        std::optional<std::uint64_t> count;
    } cases[] = {
        {kTwoInputs, 0, 106538},
        {kTwoInputs, 1, std::nullopt},  // not open: the kernel shows no count
        {kTwoInputs, 2, std::nullopt},  // no such input
        {"X\n\nInput 0\n  Overruns     : 0\n", 0, 0},
        {"X\n\nInput 0\n  Overruns     : 12x\n", 0, std::nullopt},
        {"X\n\nInput 0\n  Overruns     :\n", 0, std::nullopt},
        {"X\n\nInput 0\n  Overruns     : 99999999999999999999999\n", 0, std::nullopt},
        {"X\n\nOutput 0\n  Overruns     : 5\n", 0, std::nullopt},  // an output's line is not the input's
        {"X\n\nInput 10\n  Overruns     : 5\n", 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRawMidiStatus::Parse(c.text, "Input", c.subdevice, "Overruns"), c.count)
            << c.text << " input " << c.subdevice;
    EXPECT_EQ(CRawMidiStatus::Parse(kTwoInputs, "Output", 0, "Avail"), 4090u);
    EXPECT_EQ(CRawMidiStatus::Parse(kTwoInputs, "Output", 1, "Avail"), std::nullopt);
    EXPECT_EQ(CRawMidiStatus::Parse(kTwoInputs, "Input", 0, "Avail"), 0u) << "the input's, not the output's";
}

TEST(CRawMidiStatus, IsFoundBehindHardwarePortsOfACardOnly)
{
    CTempFolder proc;
    std::filesystem::create_directories(proc.Path("card2"));
    proc.Write("card2/midi1", "Y\n\nOutput 1\n  Avail        : 300\nInput 1\n  Overruns     : 7\n");

    CAlsaPortList::Port port;
    port.client = 24;
    port.port = 33;  // snd-seq-midi: device 1, subdevice 1
    port.type = kHardware;
    port.card = 2;
    const std::optional<CRawMidiStatus> raw = CRawMidiStatus::Behind(port, proc.Path(""));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->Subdevice(), 1);
    EXPECT_EQ(raw->InputOverruns(), 7u);
    EXPECT_EQ(raw->OutputRoom(), 300u);

    port.card = 3;  // a card with no entry: nothing to read
    EXPECT_EQ(CRawMidiStatus::Behind(port, proc.Path(""))->InputOverruns(), std::nullopt);

    CAlsaPortList::Port software = port;
    software.type = kSoftware;  // snd-virmidi's ports, a program's ports
    software.card = 2;
    EXPECT_FALSE(CRawMidiStatus::Behind(software, proc.Path("")));
    CAlsaPortList::Port noCard = port;
    noCard.card = -1;  // a user-space client that calls its port hardware
    EXPECT_FALSE(CRawMidiStatus::Behind(noCard, proc.Path("")));
}

}  // namespace
