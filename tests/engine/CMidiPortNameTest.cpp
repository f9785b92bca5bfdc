// Ports remembered by name: found again wherever they are in the list, and a missing one reported
// at its use instead of opening whatever port now has its number. On the virtual backend, whose
// one port each way is "Varnholt Virtual Instrument".
#include "engine/mididriver/MidiPortNames.h"
#include "tests/support/EngineFixture.h"

#include <optional>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The expected positions show the order of matching: an exact name wins, and only then is a
// trailing "(client:port)" dropped from the wanted name and the rest compared. "USB Keys:USB Keys
// MIDI 1 (36:0)" has no exact match, so ports 2 and 3 are alike: 2 is found by default, 3 when the
// port was last at 3.
TEST(FindPortByNameTest, ExactNameFirstThenTheSameNameWithOtherAlsaNumbers)
{
    // The results below are positions in this list, so a new entry belongs at the end, or the
    // expected numbers shift.
    const std::vector<std::string> names = {
        "system:midi_capture_1",
        "Virtual Raw MIDI 0-0:VirMIDI 0-0 (24:0)",
        "USB Keys:USB Keys MIDI 1 (20:0)",
        "USB Keys:USB Keys MIDI 1 (28:0)",
        "Varnholt Virtual Instrument",
        "Twin",
        "Twin",
    };
    // The largest unsigned value is no position in the list, so rows that leave out the third
    // field test the search without a remembered place.
    constexpr unsigned kNone = static_cast<unsigned>(-1);
    struct Case {
        const char* wanted;
        std::optional<unsigned> found;
        unsigned preferred = kNone;  // where the port was
    };
    const Case cases[] = {
        {"system:midi_capture_1", 0u},
        {"system:midi_capture_1", 0u, 4},  // moved
        {"system:midi_capture_1", 0u, 99},
        {"Twin", 5u},
        {"Twin", 6u, 6},  // the one of two alike that was chosen
        {"Twin (3:0)", 6u, 6},
        {"Virtual Raw MIDI 0-0:VirMIDI 0-0 (24:0)", 1u},
        {"Virtual Raw MIDI 0-0:VirMIDI 0-0 (32:0)", 1u},  // the client numbered anew
        {"USB Keys:USB Keys MIDI 1 (28:0)", 3u},          // the exact one of two alike
        {"USB Keys:USB Keys MIDI 1 (36:0)", 2u},          // else the first alike
        {"USB Keys:USB Keys MIDI 1 (36:0)", 3u, 3},       // or the alike one that was chosen
        {"Virtual Raw MIDI 0-0:VirMIDI 0-0 (24:1)", 1u},
        {"Virtual Raw MIDI 0-0:VirMIDI 0-0", std::nullopt},  // numbers are part of a name that has them
        {"VirMIDI 0-0", std::nullopt},
        {"system:midi_capture_2", std::nullopt},
        {"varnholt virtual instrument", std::nullopt},  // case counts
        {"Varnholt Virtual Instrument (1:2)", 4u},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // The position is part of the trace because several rows share a name and differ only in
        // where the port was.
        SCOPED_TRACE(std::string(c.wanted) + " at " + std::to_string(c.preferred));
        EXPECT_EQ(FindPortByName(names, c.wanted, c.preferred), c.found);
    }
    EXPECT_EQ(FindPortByName({}, "system:midi_capture_1"), std::nullopt);
}

class CMidiPortNameTest : public EngineFixture {
protected:
    // True means only that the send came to an end or showed a message, not that it succeeded;
    // callers check the messages and the captured stream. Neither record is cleared here, so a
    // WM_TRANSFERDONE or message left from before would end the wait at once.
    bool Sent(const Bytes& file)
    {
        const std::string path = TempPath("file.syx");
        WriteFile(path, file);
        engine->SetFileName(path);
        engine->StartSend();
        return PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) >= 1 || !messages.shown.empty(); });
    }
};

TEST_F(CMidiPortNameTest, ANamedPortIsFollowedToWhereItIsNow)
{
    // Saved at position 3, now the only port, at 0.
    MakeEngine(3, 3);
    engine->SetOutputPortName(CVirtualDriver::kPortName);
    engine->SetInputPortName(CVirtualDriver::kPortName);
    const Bytes file = {0xF0, 0x7D, 0x01, 0xF7};
    ASSERT_TRUE(Sent(file));
    EXPECT_TRUE(messages.shown.empty()) << MessageTexts().front();
    EXPECT_EQ(virtualDriver->CapturedStream(), file);
    // Using the port by its name also corrects the stored number, here from 3 to 0. The input's
    // number is checked separately, once thru has opened it.
    EXPECT_EQ(engine->GetOutputDevice(), 0u);

    engine->SetThru(1);
    EXPECT_TRUE(engine->IsInputOpen());
    EXPECT_EQ(engine->GetInputDevice(), 0u);
}

// Number 0 is a working port here, so falling back to the number would succeed and leave bytes in
// the capture instead of a message.
TEST_F(CMidiPortNameTest, AMissingNamedPortIsReportedAtItsUseAndTheNumberIsNotUsed)
{
    const std::string missing = "Virtual Raw MIDI 0-0:VirMIDI 0-0 (24:0)";
    const std::string outputGone = "The MIDI output '" + missing + "' is not available.";
    const std::string inputGone = "The MIDI input '" + missing + "' is not available.";
    struct Case {
        const char* use;
        bool inputMissing;
        bool outputMissing;
        std::function<void()> act;
        std::vector<ShownMessage> shown;
    };
    const std::vector<Case> cases = {
        {"send",
         false,
         true,
         [this] {
             // ASSERT_TRUE leaves only this lambda when it fails; the checks after c.act() still
             // run.
             ASSERT_TRUE(Sent({0xF0, 0x01, 0xF7}));
         },
         {{outputGone, MB_ICONHAND}}},
        {"receive",
         true,
         false,
         [this] {
             engine->SetFileName(TempPath("in.syx"));
             // An empty request needs no output, so the missing input is the only thing to report.
             engine->StartReceive({});
         },
         {{inputGone, MB_ICONEXCLAMATION}}},
        {"request",
         false,
         true,
         [this] {
             engine->SetFileName(TempPath("in.syx"));
             engine->StartReceive({0xF0, 0x7D, 0x10, 0x11, 0xF7});
         },
         {{outputGone, MB_ICONHAND}}},
        {"thru",
         false,
         true,
         [this] {
             // Thru needs its output only when there is something to forward, so the missing port
             // shows up with the first message played.
             engine->SetThru(1);  // nothing is said yet
             ASSERT_TRUE(messages.shown.empty());
             virtualDriver->Play({0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00});
             PumpUntil([this] { return !messages.shown.empty(); });
             PumpAll();
         },
         {{outputGone, MB_ICONHAND}}},  // once, not for each message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.use);
        // A new engine for each case keeps a missing name set for one case from reaching the next.
        MakeEngine(0, 0);
        messages.shown.clear();
        virtualDriver->ClearCapture();
        if (c.inputMissing)
            engine->SetInputPortName(missing);
        if (c.outputMissing)
            engine->SetOutputPortName(missing);
        c.act();
        PumpAll();
        EXPECT_EQ(messages.shown, c.shown);
        EXPECT_TRUE(virtualDriver->CapturedStream().empty()) << "the port that has the number was used";
        EXPECT_TRUE(virtualDriver->CapturedShortMessages().empty());
        // Only the missing side must stay closed: in the request and thru cases the input is
        // present and may be open.
        EXPECT_FALSE(engine->IsOutputOpen() && c.outputMissing);
        EXPECT_FALSE(engine->IsInputOpen() && c.inputMissing);
        engine->SetThru(0);
        engine->StopTransfer();
        PumpAll();
    }
}

TEST_F(CMidiPortNameTest, WithoutANameTheNumberAloneChoosesThePort)
{
    EXPECT_EQ(engine->OutputPortName(), "");
    const Bytes file = {0xF0, 0x02, 0xF7};
    ASSERT_TRUE(Sent(file));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(virtualDriver->CapturedStream(), file);
}

}  // namespace
