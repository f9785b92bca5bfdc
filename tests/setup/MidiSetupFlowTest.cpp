// The MIDI Setup flow on the engine and a settings file: OK gives the engine the choice and
// saves it step by step, Cancel changes nothing, a failed save is reported once.
#include "setup/MidiSetupFlow.h"

#include "engine/CMidi.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"
#include "settings/CSettings.h"
#include "tests/setup/TwoPortFixture.h"
#include "tests/support/CRecordingOwner.h"
#include "tests/support/CTempFolder.h"

#include <climits>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

class MidiSetupFlowTest : public TwoPortFixture {
protected:
    MidiSetupFlowTest() { MakeEngine(0, 0, 8192, 64); }
    ~MidiSetupFlowTest() override
    {
        engine.reset();
        dispatcher.Pump();
    }

    void MakeEngine(unsigned input, unsigned output, int blockSize, int blockCount)
    {
        engine.reset();
        dispatcher.Pump();
        engine =
            std::make_unique<CMidi>(&owner, dispatcher, engineMessages, drivers, input, output, blockSize, blockCount);
    }

    // Runs the flow; the dialog is checked by inspect and answered with answer's button after
    // its controls are filled in (OK) as the user would.
    void Run(int answer, const SetupAnswer& fill, const std::function<void(CMidiSetupDlg&)>& inspect = {})
    {
        bool shown = false;
        wxTEST_DIALOG(RunMidiSetup(nullptr, *engine, drivers, settings, messages),
                      CExpectDialog<CMidiSetupDlg>(answer, [&](CMidiSetupDlg& dialog) {
                          shown = true;
                          if (inspect)
                              inspect(dialog);
                          FillIn(dialog, fill);
                          // What the OK button does before the dialog ends.
                          if (answer == wxID_OK) {
                              ASSERT_TRUE(dialog.Validate() && dialog.TransferDataFromWindow());
                          }
                      }));
        EXPECT_TRUE(shown);
        dispatcher.Pump();
    }

    CSettings::MidiSetup Saved() const { return CSettings(settingsPath).ReadSetup(); }

    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    CTempFolder folder;
    std::string settingsPath = folder.Path("varnholt.INI");
    CSettings settings{settingsPath};
    CRecordingMessages messages;        // the flow's
    CRecordingMessages engineMessages;  // the engine's
    CDispatcher dispatcher;
    CRecordingOwner owner;
    std::unique_ptr<CMidi> engine;
};

TEST_F(MidiSetupFlowTest, OkGivesTheEngineTheChoiceAndSavesIt)
{
    Run(wxID_OK, SetupAnswer{1, 1, "4096", "16", true}, [&](CMidiSetupDlg& dialog) {
        EXPECT_EQ(InputList(dialog).GetSelection(), 0);
        EXPECT_EQ(OutputList(dialog).GetSelection(), 0);
        EXPECT_EQ(BlockSizeField(dialog).GetValue(), "8192");
        EXPECT_EQ(BlockCountField(dialog).GetValue(), "64");
        EXPECT_FALSE(ThruBox(dialog).GetValue());
        auto* pause = guitest::FindControl<wxTextCtrl>(dialog, CMidiSetupDlg::IDC_MESSAGEPAUSE);
        EXPECT_EQ(pause->GetValue(), "0");
        pause->SetValue("120");
    });

    EXPECT_EQ(engine->GetInputDevice(), 1u);
    EXPECT_EQ(engine->GetOutputDevice(), 1u);
    EXPECT_EQ(engine->GetBlockSize(), 4096);
    EXPECT_EQ(engine->GetBlockCount(), 16);
    EXPECT_EQ(engine->GetThru(), 1);
    EXPECT_EQ(engine->MessagePause(), std::chrono::milliseconds(120));
    // Thru opened both ports on the chosen devices only.
    EXPECT_TRUE(second->IsInputOpen());
    EXPECT_TRUE(second->IsOutputOpen());
    EXPECT_EQ(first->InputOpenCount() + first->OutputOpenCount(), 0);

    const CSettings::MidiSetup saved = Saved();
    EXPECT_EQ(saved.midiIn, 1);
    EXPECT_EQ(saved.midiOut, 1);
    EXPECT_EQ(saved.blockSize, 4096);
    EXPECT_EQ(saved.blockCount, 16);
    EXPECT_EQ(saved.thru, 1);
    EXPECT_EQ(saved.messagePause, 120);
    // The chosen ports' names too, which the engine now follows.
    EXPECT_EQ(saved.midiInName, CVirtualDriver::kPortName);
    EXPECT_EQ(saved.midiOutName, CVirtualDriver::kPortName);
    EXPECT_EQ(engine->InputPortName(), CVirtualDriver::kPortName);
    EXPECT_EQ(engine->OutputPortName(), CVirtualDriver::kPortName);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(engineMessages.shown.empty());
}

TEST_F(MidiSetupFlowTest, AMissingSavedPortStaysChosenUntilAnotherIsChosen)
{
    const std::string missing = "Virtual Raw MIDI 0-0:VirMIDI 0-0 (24:0)";
    MakeEngine(1, 1, 8192, 64);
    engine->SetInputPortName(missing);
    engine->SetOutputPortName(missing);
    // Shown after the ports that are there, marked and chosen; the user leaves the input as it
    // is and picks an output.
    int missingAt = wxNOT_FOUND;
    Run(wxID_OK, SetupAnswer{2, 0, "8192", "64", false}, [&](CMidiSetupDlg& dialog) {
        for (wxChoice* list : {&InputList(dialog), &OutputList(dialog)}) {
            missingAt = list->GetSelection();
            ASSERT_EQ(missingAt, static_cast<int>(list->GetCount()) - 1);
            EXPECT_EQ(list->GetString(static_cast<unsigned>(missingAt)).utf8_string(), missing + " (not available)");
        }
    });
    EXPECT_EQ(missingAt, 2);
    EXPECT_EQ(engine->InputPortName(), missing);
    EXPECT_EQ(engine->GetInputDevice(), 1u);
    EXPECT_EQ(engine->OutputPortName(), CVirtualDriver::kPortName);
    EXPECT_EQ(engine->GetOutputDevice(), 0u);
    const CSettings::MidiSetup saved = Saved();
    EXPECT_EQ(saved.midiIn, 1);
    EXPECT_EQ(saved.midiInName, missing);
    EXPECT_EQ(saved.midiOut, 0);
    EXPECT_EQ(saved.midiOutName, CVirtualDriver::kPortName);
    EXPECT_TRUE(messages.shown.empty());

    // Its use says that it is missing.
    engine->SetFileName(folder.Path("in.syx"));
    engine->StartReceive({});
    dispatcher.Pump();
    EXPECT_EQ(engineMessages.shown,
              (std::vector<ShownMessage>{{"The MIDI input '" + missing + "' is not available.", MB_ICONEXCLAMATION}}));
    EXPECT_EQ(first->InputOpenCount() + second->InputOpenCount(), 0);
}

// The devices change while the old thru still holds, so with thru on the ports come back at once
// on the new devices; thru is applied after them.
TEST_F(MidiSetupFlowTest, WithThruOnThePortsReopenOnTheNewDevicesBeforeThruIsApplied)
{
    for (const bool thruAfter : {true, false}) {
        SCOPED_TRACE(thruAfter ? "thru stays on" : "thru switched off");
        MakeEngine(0, 0, 8192, 64);
        engine->SetThru(1);
        ASSERT_TRUE(first->IsInputOpen() && first->IsOutputOpen());
        const int firstInCloses = first->InputCloseCount(), firstOutCloses = first->OutputCloseCount();
        const int secondInOpens = second->InputOpenCount(), secondOutOpens = second->OutputOpenCount();
        const int secondInCloses = second->InputCloseCount(), secondOutCloses = second->OutputCloseCount();

        Run(wxID_OK, SetupAnswer{1, 1, "8192", "64", thruAfter},
            [](CMidiSetupDlg& dialog) { EXPECT_TRUE(ThruBox(dialog).GetValue()); });

        EXPECT_FALSE(first->IsInputOpen() || first->IsOutputOpen());
        EXPECT_EQ(first->InputCloseCount() - firstInCloses, 1);
        EXPECT_EQ(first->OutputCloseCount() - firstOutCloses, 1);
        // Opened once each by the device change, whatever thru becomes afterwards.
        EXPECT_EQ(second->InputOpenCount() - secondInOpens, 1);
        EXPECT_EQ(second->OutputOpenCount() - secondOutOpens, 1);
        EXPECT_EQ(second->IsInputOpen(), thruAfter);
        EXPECT_EQ(second->IsOutputOpen(), thruAfter);
        EXPECT_EQ(second->InputCloseCount() - secondInCloses, thruAfter ? 0 : 1);
        EXPECT_EQ(second->OutputCloseCount() - secondOutCloses, thruAfter ? 0 : 1);
        EXPECT_EQ(Saved().thru, thruAfter ? 1 : 0);
    }
}

TEST_F(MidiSetupFlowTest, UnchangedOkStopsARunningReceiveAndTheNextReceiveUsesTheNewBlocks)
{
    MakeEngine(0, 0, 16, 4);
    engine->SetFileName(folder.Path("first.syx"));
    engine->StartReceive({});
    ASSERT_EQ(engine->InputBlocksHeld(), 4u);

    // Only the block size and count change; the ports are set anew all the same.
    Run(wxID_OK, SetupAnswer{0, 0, "10", "3", false}, [&](CMidiSetupDlg&) {
        EXPECT_EQ(engine->InputBlocksHeld(), 4u);  // nothing is applied while the dialog is open
    });
    EXPECT_EQ(engine->GetBlockSize(), 10);
    EXPECT_EQ(engine->GetBlockCount(), 3);
    EXPECT_FALSE(first->IsInputOpen());
    EXPECT_EQ(engine->InputBlocksHeld(), 0u);
    // The receive records nothing more, but keeps its file until the user stops it.
    EXPECT_TRUE(engine->IsFileOpen());
    EXPECT_FALSE(first->Play({0xF0, 0x01, 0xF7}));
    engine->StopTransfer();
    dispatcher.Pump();
    EXPECT_FALSE(engine->IsFileOpen());

    owner.received.clear();
    engine->SetFileName(folder.Path("second.syx"));
    engine->StartReceive({});
    EXPECT_EQ(engine->InputBlocksHeld(), 3u);
    std::vector<std::uint8_t> dump(25, 0x11);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    ASSERT_TRUE(first->Play(dump));
    ASSERT_TRUE(guitest::PumpUntil([&] { return engine->ReceivedTotal() == 25; }, &dispatcher));
    // Blocks of 10 bytes: two full ones and the end of the dump.
    EXPECT_EQ(owner.Values(WM_BYTESRECEIVED), (std::vector<long>{0, 10, 20, 25}));
    engine->StopTransfer();
    dispatcher.Pump();
    const std::string received = ReadText(folder.Path("second.syx"));
    EXPECT_EQ(received, std::string(dump.begin(), dump.end()));
}

TEST_F(MidiSetupFlowTest, WithoutPortsBothListsAreEmptyAndNoDeviceIsStored)
{
    first->SetNoPorts(true);
    second->SetNoPorts(true);
    Run(wxID_OK, SetupAnswer{wxNOT_FOUND, wxNOT_FOUND, "8192", "64", false}, [](CMidiSetupDlg& dialog) {
        EXPECT_EQ(InputList(dialog).GetCount(), 0u);
        EXPECT_EQ(OutputList(dialog).GetCount(), 0u);
        EXPECT_EQ(InputList(dialog).GetSelection(), wxNOT_FOUND);
        EXPECT_EQ(OutputList(dialog).GetSelection(), wxNOT_FOUND);
    });
    EXPECT_EQ(static_cast<int>(engine->GetInputDevice()), -1);
    EXPECT_EQ(static_cast<int>(engine->GetOutputDevice()), -1);
    EXPECT_EQ(Saved().midiIn, -1);
    EXPECT_EQ(Saved().midiOut, -1);
}

// Saved ids are positions; one past the end of today's list, or one too large for an int, shows
// no port, and OK without a choice stores none.
TEST_F(MidiSetupFlowTest, AnIdPastTheListShowsNoPortAndOkStoresNone)
{
    MakeEngine(5, UINT_MAX, 8192, 64);
    bool confirmed = false;
    bool shown = false;
    wxTEST_DIALOG(RunMidiSetup(nullptr, *engine, drivers, settings, messages),
                  CExpectDialog<CMidiSetupDlg>(wxID_OK, [&](CMidiSetupDlg& dialog) {
                      shown = true;
                      EXPECT_EQ(InputList(dialog).GetSelection(), wxNOT_FOUND);
                      EXPECT_EQ(OutputList(dialog).GetSelection(), wxNOT_FOUND);
                      confirmed = dialog.TransferDataFromWindow();
                  }));
    ASSERT_TRUE(shown && confirmed);
    EXPECT_EQ(engine->GetInputDevice(), UINT_MAX);
    EXPECT_EQ(engine->GetOutputDevice(), UINT_MAX);
    EXPECT_EQ(Saved().midiIn, -1);
    EXPECT_EQ(Saved().midiOut, -1);
}

TEST_F(MidiSetupFlowTest, AFailedSaveIsShownOnceAndTheEngineStillTakesTheValues)
{
    // The settings folder is a file, so no save can succeed.
    const std::string blocker = folder.Write("blocker", std::string("not a folder"));
    CSettings unsaveable(blocker + "/varnholt.INI");
    bool shown = false;
    wxTEST_DIALOG(RunMidiSetup(nullptr, *engine, drivers, unsaveable, messages),
                  CExpectDialog<CMidiSetupDlg>(wxID_OK, [&](CMidiSetupDlg& dialog) {
                      shown = true;
                      FillIn(dialog, SetupAnswer{1, 1, "100", "2", true});
                      ASSERT_TRUE(dialog.TransferDataFromWindow());
                  }));
    ASSERT_TRUE(shown);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].type, MB_ICONEXCLAMATION);
    EXPECT_EQ(messages.shown[0].text.rfind("Settings could not be saved: ", 0), 0u) << messages.shown[0].text;
    EXPECT_GT(messages.shown[0].text.size(), std::string("Settings could not be saved: ").size());
    EXPECT_EQ(engine->GetInputDevice(), 1u);
    EXPECT_EQ(engine->GetOutputDevice(), 1u);
    EXPECT_EQ(engine->GetBlockSize(), 100);
    EXPECT_EQ(engine->GetBlockCount(), 2);
    EXPECT_EQ(engine->GetThru(), 1);
    EXPECT_TRUE(second->IsInputOpen());
}

TEST_F(MidiSetupFlowTest, CancelChangesNothing)
{
    engine->SetThru(1);
    ASSERT_TRUE(settings.WriteSetupValue(CSettings::kBlockSize, 8192).ok);
    const std::string before = ReadText(settingsPath);
    const int opens = first->InputOpenCount() + first->OutputOpenCount();

    Run(wxID_CANCEL, SetupAnswer{1, 1, "12", "3", false});

    EXPECT_EQ(engine->GetInputDevice(), 0u);
    EXPECT_EQ(engine->GetOutputDevice(), 0u);
    EXPECT_EQ(engine->GetBlockSize(), 8192);
    EXPECT_EQ(engine->GetBlockCount(), 64);
    EXPECT_EQ(engine->GetThru(), 1);
    EXPECT_TRUE(first->IsInputOpen() && first->IsOutputOpen());
    EXPECT_EQ(first->InputOpenCount() + first->OutputOpenCount(), opens);
    EXPECT_EQ(first->InputCloseCount() + first->OutputCloseCount(), 0);
    EXPECT_EQ(second->InputOpenCount() + second->OutputOpenCount(), 0);
    EXPECT_EQ(ReadText(settingsPath), before);
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
