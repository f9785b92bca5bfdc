// The main window run as the program runs it (CTransferDlg::Run, its own modal loop), on the
// virtual instrument, with real key presses and clicks through the X server. Registered twice:
// on a bare Xvfb server and with a window manager (VARNHOLT_TEST_WM is then set).
#include "app/CTransferDlg.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "engine/platform/Messages.h"
#include "flows/CReceiveDlg.h"
#include "flows/CSummaryDlg.h"
#include "tests/support/CRecordingOwner.h"
#include "tests/support/CTempFolder.h"
#include "tests/support/gui/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/listbox.h>
#include <wx/timer.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

using namespace std::chrono_literals;

namespace {

bool WithWindowManager()
{
    return std::getenv("VARNHOLT_TEST_WM") != nullptr;
}

// The shown summary window, if any.
CSummaryDlg* ShownSummary()
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* summary = dynamic_cast<CSummaryDlg*>(window);
        if (summary && summary->IsShownOnScreen())
            return summary;
    }
    return nullptr;
}

// Calls act once, from a timer, when the summary is on the screen: whichever event loop runs
// then (the summary's own when it is modal, the main window's when it is not) handles it.
class CWhenSummaryShows final : public wxEvtHandler {
public:
    explicit CWhenSummaryShows(std::function<void(CSummaryDlg&)> act) : timer_(this), act_(std::move(act))
    {
        Bind(wxEVT_TIMER, &CWhenSummaryShows::OnTimer, this);
        timer_.Start(50);
    }
    bool Acted() const { return acted_; }

private:
    void OnTimer(wxTimerEvent&)
    {
        CSummaryDlg* summary = ShownSummary();
        if (acted_ || busy_ || !summary)
            return;
        busy_ = true;
        guitest::PumpFor(300ms);  // the window manager has placed it and given it the focus
        act_(*summary);
        acted_ = true;
        timer_.Stop();
        busy_ = false;
    }

    wxTimer timer_;
    std::function<void(CSummaryDlg&)> act_;
    bool acted_ = false;
    bool busy_ = false;
};

class ProgramWindowTest : public ::testing::Test {
protected:
    CTransferDlg& MakeWindow()
    {
        auto drivers = std::make_unique<CMidiDriverList>();
        auto backend = std::make_unique<CVirtualDriver>();
        instrument = backend.get();
        instrument->SetCapture(true);
        drivers->Add(std::move(backend));
        CTransferDlg::Parts parts;
        parts.drivers = std::move(drivers);
        parts.settingsPath = settingsPath;
        parts.messages = &messages;
        window = std::make_unique<CTransferDlg>(nullptr, std::move(parts));
        return *window;
    }
    void WriteSettings(const std::string& text) { folder.Write("varnholt.INI", text); }
    // Runs the window through its own modal loop, with script inside it; the script must end it.
    void Run(const std::function<void()>& script)
    {
        guitest::RunModalVia(
            *window, [this] { return window->Run(); }, script);
    }
    bool PumpUntil(const std::function<bool()>& condition)
    {
        return guitest::PumpUntil(condition, &window->Dispatcher());
    }
    // Receives the virtual instrument's bank after the stored request; the silence stop ends it.
    void ReceiveRequestedBank()
    {
        const auto choose = [](CReceiveDlg& dialog) {
            guitest::FindControl<wxListBox>(dialog, CReceiveDlg::kCommandListId)->SetSelection(1);
            guitest::Click(dialog, wxID_OK);
        };
        wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_RECEIVE),
                      CExpectFileDialog(folder.Path("bank.syx")).Saving(true),
                      CExpectDialog<CReceiveDlg>(wxID_OK, choose));
    }

    CTempFolder folder;
    std::string settingsPath = folder.Path("varnholt.INI");
    CRecordingMessages messages;
    CVirtualDriver* instrument = nullptr;  // owned by the window
    std::unique_ptr<CTransferDlg> window;
};

// ---------------------------------------------------------------------------------------------
// The summary after a receive

enum class CloseBy { Escape, Return, ClickOk, CloseEvent, AltF4, ReturnOverTheMainWindow };

struct SummaryCase {
    const char* name;
    CloseBy how;
    bool needsWindowManager;
};

void PrintTo(const SummaryCase& c, std::ostream* out)
{
    *out << c.name;
}

class SummaryAfterReceiveTest : public ProgramWindowTest, public ::testing::WithParamInterface<SummaryCase> {};

// The summary is up over the running main window: the user's key or click closes it and only
// it; nothing reaches the main window behind it (its focused Receive button would open a Save
// dialog on Return, its Escape would end the program).
TEST_P(SummaryAfterReceiveTest, TheUserClosesItAndOnlyIt)
{
    const SummaryCase c = GetParam();
    if (c.needsWindowManager && !WithWindowManager())
        GTEST_SKIP() << "needs a window manager";
    WriteSettings("[SETUP]\nQUIETSTOP=1\nQUIETSECONDS=1\n[DUMPCOMMANDS]\nNAME0=Bank\nCOMMAND0=F0 7D 10 11 F7\n");
    CTransferDlg& w = MakeWindow();
    guitest::CShowForReal<CSummaryDlg> summaries;
    std::string title;
    bool mainWindowEndedMeanwhile = false;
    bool summaryClosed = false;
    int answeredMeanwhile = -1;
    Run([&] {
        ASSERT_TRUE(PumpUntil([&w] { return w.IsShownOnScreen(); }));
        guitest::PumpFor(300ms, &w.Dispatcher());
        ReceiveRequestedBank();
        const int answered = CGuiTestModalHook::AnsweredCount();
        CWhenSummaryShows user([&](CSummaryDlg& summary) {
            title = summary.GetTitle().utf8_string();
            switch (c.how) {
            case CloseBy::Escape:
                guitest::RealKey(summary, WXK_ESCAPE);
                break;
            case CloseBy::Return:
                guitest::RealKey(summary, WXK_RETURN);
                break;
            case CloseBy::ClickOk:
                guitest::RealClick(*summary.FindWindow(wxID_OK));
                break;
            case CloseBy::CloseEvent:
                summary.Close();  // wxEVT_CLOSE_WINDOW, as the close box sends
                break;
            case CloseBy::AltF4:
                guitest::RealKey(summary, WXK_F4, wxMOD_ALT);
                break;
            case CloseBy::ReturnOverTheMainWindow:
                guitest::RealKey(w, WXK_RETURN);
                break;
            }
            summaryClosed = guitest::PumpUntil([] { return ShownSummary() == nullptr; }, nullptr, 3s);
            mainWindowEndedMeanwhile = !w.IsModal();
            answeredMeanwhile = CGuiTestModalHook::AnsweredCount() - answered;
        });
        EXPECT_TRUE(PumpUntil([&user] { return user.Acted(); })) << "no summary came up";
        if (w.IsModal()) {
            guitest::PumpFor(200ms, &w.Dispatcher());
            EXPECT_TRUE(w.IsModal()) << "the main window ended after the summary closed";
            guitest::Click(w, wxID_OK);
        }
    });
    EXPECT_EQ(summaries.Shown(), 1) << "the summary is not modal";
    EXPECT_EQ(title, "Summary of 'bank.syx'");
    EXPECT_TRUE(summaryClosed) << "the summary is still on the screen";
    EXPECT_FALSE(mainWindowEndedMeanwhile) << "the key ended the main window";
    EXPECT_EQ(answeredMeanwhile, 0) << "the key opened a dialog of the main window";
    EXPECT_TRUE(messages.shown.empty());
}

const SummaryCase kSummaryCases[] = {
    {"Escape", CloseBy::Escape, false},   {"Return", CloseBy::Return, false},
    {"ClickOk", CloseBy::ClickOk, false}, {"CloseEvent", CloseBy::CloseEvent, false},
    {"AltF4", CloseBy::AltF4, true},      {"ReturnOverTheMainWindow", CloseBy::ReturnOverTheMainWindow, false},
};

INSTANTIATE_TEST_SUITE_P(Ways, SummaryAfterReceiveTest, ::testing::ValuesIn(kSummaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
