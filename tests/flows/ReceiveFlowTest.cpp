// The receive flow from the Save dialog to a running receive, on the virtual instrument: where
// it ends when cancelled, what it sends, and the file it receives into.
#include "flows/ReceiveFlow.h"
#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "flows/CReceiveDlg.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/gui/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Positions in the dialog's list: the manual entry comes first, then the commands in the order the
// fixture's constructor adds them. A command that a test adds later therefore sits at kListenEntry
// + 1. Keep the two orders in step, or the tests select the wrong command.
enum Entry { kManualEntry, kIdentityEntry, kBankEntry, kListenEntry };

class ReceiveFlowTest : public EngineFixture {
protected:
    ReceiveFlowTest() : path(TempPath("dump.syx"))
    {
        virtualDriver->SetInstrumentPace(0);
        // The bytes are appended, not stored per call, so a request is compared whole however many
        // calls deliver it. The lock pairs with the one in Heard().
        virtualDriver->SetListener([this](const std::uint8_t* bytes, std::size_t count) {
            std::lock_guard lock(heardMutex);
            heard.insert(heard.end(), bytes, bytes + count);
        });
        // The order of these three calls fixes the values of Entry.
        engine->AddCommand("Identity", "F0 7E 7F 06 01 F7");
        engine->AddCommand("Bank", "F0 7D 10 11 F7");
        engine->AddCommand("Listen", "");
    }
    // The listener captures this and writes to heard, so it is taken away while heard and its
    // mutex still exist: members are destroyed right after this body, the base class with the
    // driver only later. The transfer is stopped and its pending events are pumped first, so that
    // a test that failed half way leaves no receive running.
    ~ReceiveFlowTest() override
    {
        engine->StopTransfer();
        PumpAll();
        virtualDriver->SetListener({});
    }

    // Runs the flow without a parent window and without a remembered silence stop. The callback
    // takes a snapshot of the engine at the moment Stop is enabled, because the order of file
    // name, Stop and file opening can no longer be seen once the flow has returned.
    void Run()
    {
        RunReceiveFlow(nullptr, *engine, [this] {
            ++stopEnabled;
            fileOpenWhenStopEnabled = engine->IsFileOpen();
            nameWhenStopEnabled = engine->GetFileName();
        });
    }
    // The user selects entry in the list and presses Receive.
    static std::function<void(CReceiveDlg&)> Choose(int entry)
    {
        // The entry is captured by value because the returned function runs after Choose has
        // ended. A failed ASSERT_TRUE leaves only this function, not the test that called it.
        return [entry](CReceiveDlg& dlg) {
            auto* list = guitest::FindControl<wxListBox>(dlg, CReceiveDlg::kCommandListId);
            wxWindow* receive = dlg.FindWindow(wxID_OK);
            ASSERT_TRUE(list && receive);
            list->SetSelection(entry);
            // The dialog is not shown under the hook, so the button's event is sent directly.
            wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
            // A real click carries its button as the event object, so the hand-made event gets it
            // too.
            click.SetEventObject(receive);
            receive->ProcessWindowEvent(click);
        };
    }
    void RunChoosing(int entry)
    {
        // The expectations are used up in the order given: the Save dialog answers with path, then
        // the Receive dialog runs the choice.
        wxTEST_DIALOG(Run(), CExpectFileDialog(path).Saving(), CExpectDialog<CReceiveDlg>(wxID_OK, Choose(entry)));
    }
    // As RunChoosing, with the silence stop remembered as stop; the user sets the box to tick.
    bool RunWithSilenceStop(int entry, SilenceStop& stop, bool tick)
    {
        // The macro takes the flow call as an expression to run, so its result comes out through
        // this variable.
        bool started = false;
        const auto choose = Choose(entry);
        wxTEST_DIALOG(started = RunReceiveFlow(nullptr, *engine, {}, &stop), CExpectFileDialog(path).Saving(),
                      CExpectDialog<CReceiveDlg>(wxID_OK, [&](CReceiveDlg& dlg) {
                          // The box is set before the button's event is sent, so the handler of
                          // Receive already finds the user's choice. SetValue itself sends no
                          // check box event.
                          guitest::FindControl<wxCheckBox>(dlg, CReceiveDlg::kStopWhenSilentId)->SetValue(tick);
                          choose(dlg);
                      }));
        return started;
    }
    // Gives back a copy made under the lock, so that the caller can compare it while the listener
    // goes on appending.
    Bytes Heard()
    {
        std::lock_guard lock(heardMutex);
        return heard;
    }
    // Holds only for a flow that was the first in its test: stopEnabled counts over runs, and an
    // earlier receive would have left its name in the engine and perhaps a file at path.
    void ExpectNoReceiveStarted()
    {
        EXPECT_FALSE(engine->IsFileOpen());
        EXPECT_FALSE(engine->IsInputOpen());
        EXPECT_EQ(stopEnabled, 0);
        EXPECT_NE(engine->GetFileName(), path);
        EXPECT_TRUE(Heard().empty());
        EXPECT_FALSE(std::filesystem::exists(path));
    }

    const std::string path;
    int stopEnabled = 0;
    // Starts as true, the value the tests reject, so a callback that never ran cannot pass for one
    // that saw the file closed.
    bool fileOpenWhenStopEnabled = true;
    std::string nameWhenStopEnabled;
    // Guards heard, which the driver's listener fills while the test reads it.
    std::mutex heardMutex;
    Bytes heard;
};

TEST_F(ReceiveFlowTest, CancelAtTheSaveDialogEndsTheFlow)
{
    wxTEST_DIALOG(Run(), CExpectFileDialog::Cancelled().Saving());
    ExpectNoReceiveStarted();
}

TEST_F(ReceiveFlowTest, CancelAtTheReceiveDialogEndsTheFlow)
{
    wxTEST_DIALOG(Run(), CExpectFileDialog(path).Saving(), CExpectDialog<CReceiveDlg>(wxID_CANCEL));
    ExpectNoReceiveStarted();
}

TEST_F(ReceiveFlowTest, TheChosenCommandIsSentAndItsAnswerReceived)
{
    const Bytes identityReply{0xF0, 0x7E, 0x10, 0x06, 0x02, 0x7D, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7};
    struct Case {
        const char* name;
        int entry;
        Bytes request;
        Bytes answer;
    };
    // Both cases use the same fixture and path, so the bank is received over the file that the
    // identity reply left behind.
    const std::vector<Case> cases{
        {"Identity", kIdentityEntry, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, identityReply},
        {"Bank", kBankEntry, {0xF0, 0x7D, 0x10, 0x11, 0xF7}, CVirtualInstrument::DemoBank()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter and the heard bytes add up over runs; without the reset the second case
        // would see two enables and both requests.
        stopEnabled = 0;
        {
            std::lock_guard lock(heardMutex);
            heard.clear();
        }
        RunChoosing(c.entry);
        EXPECT_EQ(stopEnabled, 1);
        EXPECT_FALSE(fileOpenWhenStopEnabled) << "Stop is offered before the receive starts";
        EXPECT_EQ(nameWhenStopEnabled, path) << "and after the file name is set";
        EXPECT_TRUE(engine->IsFileOpen());
        EXPECT_EQ(Heard(), c.request);
        // The answer arrives through pumped events, so the test waits for the full count, which is
        // 15 bytes for the identity reply, before it stops. Stopping earlier could cut the answer
        // short.
        ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == static_cast<long>(c.answer.size()); }));
        engine->StopTransfer();
        PumpAll();
        EXPECT_EQ(ReadFile(path), c.answer);
        EXPECT_TRUE(messages.shown.empty());
    }
}

TEST_F(ReceiveFlowTest, ManualAndAnEmptyCommandSendNothingAndListen)
{
    for (int entry : {kManualEntry, kListenEntry}) {
        SCOPED_TRACE(entry);
        RunChoosing(entry);
        EXPECT_TRUE(engine->IsFileOpen());
        EXPECT_TRUE(engine->IsInputOpen());
        EXPECT_FALSE(engine->IsOutputOpen()) << "no request, no output";
        // The count also catches an output that was opened and closed again, which IsOutputOpen
        // would miss. It covers both passes of the loop.
        EXPECT_EQ(virtualDriver->OutputOpenCount(), 0);
        EXPECT_TRUE(Heard().empty()) << "the instrument heard nothing";

        const Bytes dump = SysEx(300, static_cast<std::uint8_t>(entry));
        ASSERT_TRUE(virtualDriver->Play(dump));
        ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == 300; }));
        engine->StopTransfer();
        PumpAll();
        EXPECT_EQ(ReadFile(path), dump);
    }
}

// The user confirmed "Replace", but the backup is replaced only once something complete has
// come: a Stop with nothing, or with only part of a message, leaves it byte for byte.
TEST_F(ReceiveFlowTest, AnExistingFileIsReplacedOnlyByCompleteMessages)
{
    // Longer than the 300-byte dump that replaces it at the end, so old bytes left behind the new
    // ones would show in the last comparison.
    const Bytes backup(5000, 0x55);
    WriteFile(path, backup);
    RunChoosing(kManualEntry);
    ASSERT_TRUE(engine->IsFileOpen());
    EXPECT_EQ(ReadFile(path), backup) << "emptied when the receive started";
    engine->StopTransfer();
    PumpAll();
    EXPECT_EQ(ReadFile(path), backup) << "a Stop with nothing received";
    EXPECT_TRUE(messages.shown.empty());

    RunChoosing(kManualEntry);
    const Bytes dump = SysEx(300, 4);
    // The first 100 of 300 bytes hold the start of the message but not its end.
    ASSERT_TRUE(virtualDriver->Play(Bytes(dump.begin(), dump.begin() + 100)));
    PumpAll();
    engine->StopTransfer();
    PumpAll();
    EXPECT_EQ(ReadFile(path), backup) << "a Stop in the middle of the first message";

    // The same path is received into a third time, which also shows that the two abandoned
    // receives do not hinder a later one.
    RunChoosing(kManualEntry);
    ASSERT_TRUE(virtualDriver->Play(dump));
    ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == 300; }));
    engine->StopTransfer();
    PumpAll();
    EXPECT_EQ(ReadFile(path), dump);
}

// ---------------------------------------------------------------------------------------------
// A receive that ends by itself

TEST_F(ReceiveFlowTest, WithTheBoxARequestedBankEndsByItselfWithExactlyTheBank)
{
    // Starts switched off with 1 second, so a stop.on that is true afterwards can only come from
    // the box.
    SilenceStop stop{false, 1};
    ASSERT_TRUE(RunWithSilenceStop(kBankEntry, stop, true));
    EXPECT_TRUE(stop.on) << "the user's choice goes back to be remembered";
    EXPECT_EQ(stop.seconds, 1);
    // No StopTransfer is called here: the wait succeeds only if the silence itself ends the
    // receive.
    ASSERT_TRUE(PumpUntil([&] { return engine->LastReceiveEnd() == ReceiveEnd::Quiet; }));
    EXPECT_FALSE(engine->IsFileOpen());
    EXPECT_EQ(ReadFile(path), CVirtualInstrument::DemoBank());
    // Pins the size by number as well, so that a changed demo bank does not pass unnoticed by
    // being compared with itself.
    EXPECT_EQ(ReadFile(path).size(), 2104u);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ReceiveFlowTest, WithTheBoxARequestWithoutAnswerEndsWithTheMessageAndLeavesNoFile)
{
    engine->AddCommand("Whole bank", "F0 7D 10 13 F7");  // a command the instrument ignores
    SilenceStop stop{true, 2};
    ASSERT_TRUE(RunWithSilenceStop(kListenEntry + 1, stop, true));
    // The wait allows 10 seconds more than the engine's own limit. The message below names 10 s
    // and not the 2 s of the silence stop: silence before any answer is measured by a limit of its
    // own.
    ASSERT_TRUE(PumpUntil([&] { return !messages.shown.empty(); }, std::chrono::seconds(kNoAnswerSeconds + 10)));
    EXPECT_EQ(engine->LastReceiveEnd(), ReceiveEnd::NoAnswer);
    EXPECT_EQ(messages.shown[0],
              (ShownMessage{"No answer to the request 'Whole bank' after 10 s.", MB_ICONEXCLAMATION}));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(engine->IsInputOpen());
}

TEST_F(ReceiveFlowTest, ManualWithoutTheBoxNeverEndsByItself)
{
    // Remembered as on with 1 second, and the user clears the box. If the old value were still
    // used, the 2.5 second wait after the dump would be long enough to end the receive.
    SilenceStop stop{true, 1};
    ASSERT_TRUE(RunWithSilenceStop(kManualEntry, stop, false));
    EXPECT_FALSE(stop.on);
    const Bytes dump = SysEx(300, 9);
    ASSERT_TRUE(virtualDriver->Play(dump));
    ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == 300; }));
    // Longer than any silence the box would have waited for.
    PumpUntil([] { return false; }, std::chrono::milliseconds(2500));
    EXPECT_TRUE(engine->IsFileOpen());
    EXPECT_EQ(engine->LastReceiveEnd(), ReceiveEnd::Running);
    engine->StopTransfer();
    PumpAll();
    EXPECT_EQ(ReadFile(path), dump);
}

}  // namespace
