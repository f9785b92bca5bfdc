// MIDI Setup in the program's window, run as the program runs it (its own modal loop, real
// clicks), with the JACK server stopped (SIGSTOP): the dialog comes within the bound of the
// client's open, lists the virtual instrument, and says that the JACK server, by name, is not
// answering. The server is one of the test's own.
#include "app/CTransferDlg.h"
#include "engine/mididriver/jack/CJackDriver.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "setup/CMidiSetupDlg.h"
#include "tests/e2e/CJackPeer.h"
#include "tests/e2e/CJackServer.h"
#include "tests/support/CRecordingOwner.h"
#include "tests/support/CTempFolder.h"
#include "tests/support/gui/GuiTest.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Calls act once, from a timer, when MIDI Setup is on the screen, inside its modal loop.
class CWhenSetupShown final : public wxEvtHandler {
public:
    explicit CWhenSetupShown(std::function<void(CMidiSetupDlg&)> act) : timer_(this), act_(std::move(act))
    {
        // The handler is bound before the timer starts; from then on it looks for the dialog every
        // 50 ms.
        Bind(wxEVT_TIMER, &CWhenSetupShown::OnTimer, this);
        timer_.Start(50);
    }
    bool Acted() const { return acted_; }

private:
    void OnTimer(wxTimerEvent&)
    {
        if (acted_)
            return;
        // The window under test makes the dialog itself, so there is no pointer to it here: it is
        // found by its type among the open windows.
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<CMidiSetupDlg*>(window);
            if (dialog && dialog->IsShownOnScreen()) {
                // Set, and the timer stopped, before act_ runs: act_ may handle events itself, and
                // a tick arriving then must not run it a second time.
                acted_ = true;
                timer_.Stop();
                act_(*dialog);
                // act_ may have closed the dialog and so changed the list being walked; the loop
                // must not go on.
                return;
            }
        }
    }

    wxTimer timer_;
    std::function<void(CMidiSetupDlg&)> act_;
    bool acted_ = false;
};

std::vector<std::string> Items(const wxChoice& list)
{
    std::vector<std::string> items;
    for (unsigned i = 0; i < list.GetCount(); ++i)
        items.push_back(list.GetString(i).utf8_string());
    return items;
}

TEST(JackSetupWindowTest, MidiSetupSaysTheStoppedServerIsNotAnsweringAndListsTheOtherPorts)
{
    // Declared outside the block below, so that the server outlives the peer and the window's JACK
    // client.
    CJackServer server;
    ASSERT_TRUE(server.Running()) << "jackd did not start";
    {
        CJackPeer peer("varnholt-setup-peer", server.Name());
        ASSERT_TRUE(peer.Ok());
        CTempFolder folder;
        CRecordingMessages messages;
        auto drivers = std::make_unique<CMidiDriverList>();
        // The JACK backend comes first, so the virtual port is listed only if the list gets past
        // the server that does not answer.
        drivers->Add(std::make_unique<CJackDriver>(server.Name()));
        drivers->Add(std::make_unique<CVirtualDriver>());
        CTransferDlg::Parts parts;
        parts.drivers = std::move(drivers);
        parts.settingsPath = folder.Path("varnholt.INI");
        // Only a pointer is handed over: messages is declared before window and so outlives it.
        parts.messages = &messages;
        auto window = std::make_unique<CTransferDlg>(nullptr, std::move(parts));
        guitest::CShowForReal<CMidiSetupDlg> real;

        std::string note;
        bool noteShown = false;
        std::vector<std::string> inputs;
        Clock::duration took{};
        guitest::RunModalVia(
            *window, [&] { return window->Run(); },
            [&] {
                ASSERT_TRUE(guitest::PumpUntil([&] { return window->IsShownOnScreen(); }, &window->Dispatcher()));
                // Stopped only once the window is up, so that the time taken covers opening MIDI
                // Setup and not the start of the window.
                ASSERT_TRUE(server.Signal(SIGSTOP));
                const auto start = Clock::now();
                // Must exist before the click below, which returns only when the dialog has
                // closed. The results are copied out because the dialog is gone by the time they
                // are checked.
                CWhenSetupShown user([&](CMidiSetupDlg& dialog) {
                    took = Clock::now() - start;
                    auto* line = guitest::FindControl<wxStaticText>(dialog, CMidiSetupDlg::kListNoteId);
                    note = line->GetLabel().utf8_string();
                    noteShown = line->IsShownOnScreen();
                    inputs = Items(*guitest::FindControl<wxChoice>(dialog, CMidiSetupDlg::IDC_MIDIIN));
                    // Cancel ends the dialog's modal loop, which lets the click on IDC_MIDI
                    // return.
                    guitest::RealClick(*dialog.FindWindow(wxID_CANCEL));
                });
                guitest::Click(*window, CTransferDlg::IDC_MIDI);
                // took starts at zero, which would pass the time check below even if the dialog
                // had never come.
                EXPECT_TRUE(user.Acted());
                // Ends the window's own Run, and with it RunModalVia.
                guitest::Click(*window, wxID_OK);
            });
        // The server must answer again before the window goes, since the backend's client closes
        // with it.
        server.Signal(SIGCONT);
        window.reset();

        EXPECT_EQ(real.Shown(), 1);
        // The extra second leaves room for building the dialog and for the timer, which may notice
        // it up to 50 ms late.
        EXPECT_LT(took, CJackDriver::kOpenBound + 1s) << "MIDI Setup waited for the stopped server";
        EXPECT_EQ(note, "The JACK server '" + server.Name() + "' is not answering: its MIDI ports are not listed.");
        EXPECT_TRUE(noteShown);
        // The peer's ports exist on the stopped server, so a list holding just the virtual port
        // shows that they were left out.
        EXPECT_EQ(inputs, std::vector<std::string>{CVirtualDriver::kPortName});
        EXPECT_TRUE(messages.shown.empty());
    }
    server.Signal(SIGCONT);
}

}  // namespace
