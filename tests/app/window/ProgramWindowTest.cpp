// The main window run as the program runs it (CTransferDlg::Run, its own modal loop), on the
// virtual instrument, with real key presses and clicks through the X server. Registered twice:
// on a bare Xvfb server and with a window manager (VARNHOLT_TEST_WM is then set).
#include "app/CAboutDlg.h"
#include "app/CTransferDlg.h"
#include "commands/CCommandsDlg.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "engine/platform/Messages.h"
#include "flows/CJoinDlg.h"
#include "flows/CMessageListCtrl.h"
#include "flows/CReceiveDlg.h"
#include "flows/CSummaryDlg.h"
#include "hextext/HexText.h"
#include "settings/CSettings.h"
#include "setup/CMidiSetupDlg.h"
#include "summary/CSysExFileCheck.h"
#include "tests/support/CHangingFolder.h"
#include "tests/support/CRecordingClipboard.h"
#include "tests/support/CRecordingOwner.h"
#include "tests/support/CTempFolder.h"
#include "tests/support/PacketSong.h"
#include "tests/support/gui/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

bool WithWindowManager()
{
    return std::getenv("VARNHOLT_TEST_WM") != nullptr;
}

// The shown dialog of class T, if any.
template <class T>
T* ShownDialog()
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<T*>(window);
        if (dialog && dialog->IsShownOnScreen())
            return dialog;
    }
    return nullptr;
}

CSummaryDlg* ShownSummary()
{
    return ShownDialog<CSummaryDlg>();
}

// Calls act once, from a timer, when a dialog of class T is on the screen: whichever event loop
// runs then (the dialog's own when it is modal, the main window's when it is not) handles it.
template <class T>
class CWhenShown final : public wxEvtHandler {
public:
    explicit CWhenShown(std::function<void(T&)> act) : timer_(this), act_(std::move(act))
    {
        Bind(wxEVT_TIMER, &CWhenShown::OnTimer, this);
        timer_.Start(50);
    }
    bool Acted() const { return acted_; }

private:
    void OnTimer(wxTimerEvent&)
    {
        T* dialog = ShownDialog<T>();
        if (acted_ || busy_ || !dialog)
            return;
        busy_ = true;
        guitest::PumpFor(300ms);  // the window manager has placed it and given it the focus
        act_(*dialog);
        acted_ = true;
        // A dialog the user's action left open would hold the test for ever.
        if (!guitest::PumpUntil([dialog] { return !dialog->IsShownOnScreen(); }, nullptr, 5s)) {
            ADD_FAILURE() << "\"" << dialog->GetTitle().utf8_string() << "\" is still open";
            if (dialog->IsModal())
                dialog->EndModal(wxID_CANCEL);
            else
                dialog->Hide();
        }
        timer_.Stop();
        busy_ = false;
    }

    wxTimer timer_;
    std::function<void(T&)> act_;
    bool acted_ = false;
    bool busy_ = false;
};

class ProgramWindowTest : public ::testing::Test {
protected:
    CTransferDlg& MakeWindow(std::optional<std::string> openPath = std::nullopt)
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
        parts.clipboard = &clipboard;
        parts.openPath = std::move(openPath);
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

    std::string ProgressText()
    {
        return guitest::FindControl<wxStaticText>(*window, CTransferDlg::IDC_PROGRESS_TEXT)->GetLabel().utf8_string();
    }
    bool GaugeShown() { return guitest::FindControl<wxGauge>(*window, CTransferDlg::IDC_PROGRESS)->IsShown(); }
    bool StopEnabled() { return window->FindWindow(CTransferDlg::IDC_STOP)->IsEnabled(); }
    void StartUp()
    {
        ASSERT_TRUE(PumpUntil([this] { return window->IsShownOnScreen(); }));
        guitest::PumpFor(300ms, &window->Dispatcher());
    }

    CTempFolder folder;
    std::string settingsPath = folder.Path("varnholt.INI");
    CRecordingMessages messages;
    CRecordingClipboard clipboard;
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
        StartUp();
        ReceiveRequestedBank();
        const int answered = CGuiTestModalHook::AnsweredCount();
        CWhenShown<CSummaryDlg> user([&](CSummaryDlg& summary) {
            title = summary.GetTitle().utf8_string();
            // The picture for the documentation, with the title bar.
            if (const char* screenshots = std::getenv("VARNHOLT_SCREENSHOTS");
                screenshots && WithWindowManager() && c.how == CloseBy::Escape) {
                EXPECT_TRUE(guitest::SaveScreenshot(summary, std::string(screenshots) + "/summary-dialog.png", true));
            }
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
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---------------------------------------------------------------------------------------------
// The message list of Check file

// The list of a bank from Check file: sorted by a click on its heading, rows selected with real
// keys, the selection sent to the instrument (exactly those messages), copied as hex and saved;
// the window stays up until Escape closes it.
TEST_F(ProgramWindowTest, TheMessageListSendsCopiesAndSavesTheSelectedMessages)
{
    std::vector<std::uint8_t> bank = CVirtualInstrument::DemoBank();
    ASSERT_EQ(bank.size(), 8u * 263u);
    const std::string path = folder.Write("bank.syx", bank);
    const auto messagesOf = [&bank](std::initializer_list<std::size_t> numbers) {
        std::vector<std::uint8_t> out;
        for (const std::size_t n : numbers)
            out.insert(out.end(), bank.begin() + static_cast<long>((n - 1) * 263),
                       bank.begin() + static_cast<long>(n * 263));
        return out;
    };
    CTransferDlg& w = MakeWindow();
    guitest::CShowForReal<CSummaryDlg> summaries;
    long rows = 0;
    std::vector<std::size_t> sortedFirst;
    std::set<std::size_t> selected;
    std::vector<std::uint8_t> sent;
    bool closed = false;
    const std::string saved = folder.Path("three.syx");
    Run([&] {
        StartUp();
        CWhenShown<CSummaryDlg> user([&](CSummaryDlg& summary) {
            CMessageListCtrl& list = *summary.List();
            rows = list.GetItemCount();
            // The list comes sorted by number: a click on the "#" heading sorts it the other way.
            wxListEvent click(wxEVT_LIST_COL_CLICK, CSummaryDlg::kListId);
            click.SetEventObject(&list);
            click.m_col = 0;
            list.ProcessWindowEvent(click);
            for (long row = 0; row < 3; ++row)
                sortedFirst.push_back(list.MessageAt(row).number);
            // The list has the focus: the first row, and two more with Shift.
            guitest::RealKey(list, WXK_HOME);
            guitest::RealKey(list, WXK_DOWN, wxMOD_SHIFT);
            guitest::RealKey(list, WXK_DOWN, wxMOD_SHIFT);
            guitest::PumpFor(200ms, &w.Dispatcher());
            selected = list.SelectedNumbers();
            if (const char* shots = std::getenv("VARNHOLT_SCREENSHOTS"); shots && WithWindowManager()) {
                EXPECT_TRUE(guitest::SaveScreenshot(summary, std::string(shots) + "/message-list.png", true));
            }

            instrument->ClearCapture();
            guitest::RealClick(*summary.FindWindow(CSummaryDlg::kSendId));
            EXPECT_TRUE(PumpUntil([&] { return instrument->CapturedBytes() >= 3 * 263 && !StopEnabled(); }));
            sent = instrument->CapturedStream();

            guitest::RealClick(*summary.FindWindow(CSummaryDlg::kCopyId));
            EXPECT_TRUE(PumpUntil([&] { return clipboard.texts == 1 && !summary.Busy(); }));

            wxTEST_DIALOG(guitest::RealClick(*summary.FindWindow(CSummaryDlg::kSaveId)),
                          CExpectFileDialog(saved).Saving(true));
            EXPECT_TRUE(PumpUntil([&] { return !summary.Busy(); }));
            // Escape closes it with the focus in the list, given back by a click on it.
            guitest::RealClick(list);
            guitest::RealKey(list, WXK_ESCAPE);
            closed = guitest::PumpUntil([] { return ShownSummary() == nullptr; }, nullptr, 3s);
        });
        wxTEST_DIALOG(
            {
                wxCommandEvent choose(wxEVT_MENU, CTransferDlg::IDM_CHECKFILE);
                w.ProcessWindowEvent(choose);
            },
            CExpectFileDialog(path).Saving(false));
        EXPECT_TRUE(PumpUntil([&user] { return user.Acted(); })) << "no list came up";
        EXPECT_TRUE(w.IsModal());
        guitest::Click(w, wxID_OK);
    });
    EXPECT_EQ(rows, 8);
    EXPECT_EQ(sortedFirst, (std::vector<std::size_t>{8, 7, 6}));
    EXPECT_EQ(selected, (std::set<std::size_t>{6, 7, 8}));
    EXPECT_EQ(sent, messagesOf({6, 7, 8}));
    const std::vector<std::uint8_t> three = messagesOf({6, 7, 8});
    EXPECT_EQ(clipboard.text, BytesToClipboardText(three.data(), three.size()));
    std::ifstream in(saved, std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), three);
    EXPECT_TRUE(closed) << "Escape did not close the list";
    EXPECT_TRUE(messages.shown.empty()) << ::testing::PrintToString(messages.shown);
}

// The selected messages are read again from a file that now hangs: the list answers (keys move
// the selection), its actions wait, and Escape closes it at once; nothing is copied later.
TEST_F(ProgramWindowTest, TheListAnswersWhileItsFileHangsAndClosesAtOnce)
{
    const std::string path = folder.Write("bank.syx", CVirtualInstrument::DemoBank());
    // The listing's one read passes; the next read, the selection's, hangs.
    CHangingFolder hanging(CHangingFolder::Read, CSysExFileCheck::kReadPiece);
    CTransferDlg& w = MakeWindow();
    w.Engine().SetFileOpener(hanging.Opener());
    guitest::CShowForReal<CSummaryDlg> summaries;
    bool hung = false;
    bool busy = false;
    bool copyEnabled = true;
    long selectedAfterKey = -1;
    bool closed = false;
    std::chrono::steady_clock::duration closing{};
    Run([&] {
        StartUp();
        CWhenShown<CSummaryDlg> user([&](CSummaryDlg& summary) {
            CMessageListCtrl& list = *summary.List();
            guitest::RealKey(list, WXK_HOME);
            guitest::RealKey(list, WXK_DOWN, wxMOD_SHIFT);
            guitest::RealClick(*summary.FindWindow(CSummaryDlg::kCopyId));
            hung = hanging.WaitUntilHanging();
            guitest::PumpFor(300ms, &w.Dispatcher());
            busy = summary.Busy();
            copyEnabled = summary.FindWindow(CSummaryDlg::kCopyId)->IsEnabled();
            guitest::RealClick(list);
            guitest::RealKey(list, WXK_END);
            selectedAfterKey = list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
            const auto start = std::chrono::steady_clock::now();
            guitest::RealKey(list, WXK_ESCAPE);
            closed = guitest::PumpUntil([] { return ShownSummary() == nullptr; }, nullptr, 3s);
            closing = std::chrono::steady_clock::now() - start;
        });
        wxTEST_DIALOG(
            {
                wxCommandEvent choose(wxEVT_MENU, CTransferDlg::IDM_CHECKFILE);
                w.ProcessWindowEvent(choose);
            },
            CExpectFileDialog(path).Saving(false));
        EXPECT_TRUE(PumpUntil([&user] { return user.Acted(); })) << "no list came up";
        hanging.Release();
        guitest::PumpFor(300ms, &w.Dispatcher());
        guitest::Click(w, wxID_OK);
    });
    EXPECT_TRUE(hung) << "the selection was not read again";
    EXPECT_TRUE(busy);
    EXPECT_FALSE(copyEnabled) << "a second action could start meanwhile";
    EXPECT_EQ(selectedAfterKey, 7) << "the list did not answer the keys";
    EXPECT_TRUE(closed);
    EXPECT_LT(closing, 1s);
    EXPECT_EQ(clipboard.texts, 0);
    EXPECT_TRUE(messages.shown.empty()) << ::testing::PrintToString(messages.shown);
    EXPECT_TRUE(hanging.WaitUntilAllClosed());
}

// A bank split into files from the list, then three of the parts joined from the context menu
// in the order the user puts them in: the joined file holds those messages, byte for byte.
TEST_F(ProgramWindowTest, SplitIntoFilesAndJoinFilesRoundTripToTheSameBytes)
{
    const std::vector<std::uint8_t> bank = CVirtualInstrument::DemoBank();
    const std::string path = folder.Write("bank.syx", bank);
    const std::string into = folder.Path("parts");
    std::filesystem::create_directory(into);
    const auto part = [&into](int n) { return into + "/bank-00" + std::to_string(n) + ".syx"; };
    const std::string joined = folder.Path("joined.syx");
    CTransferDlg& w = MakeWindow();
    std::vector<std::string> order;
    Run([&] {
        StartUp();
        {
            // One kind of dialog is shown for real at a time.
            guitest::CShowForReal<CSummaryDlg> summaries;
            CWhenShown<CSummaryDlg> user([&](CSummaryDlg& summary) {
                CMessageListCtrl& list = *summary.List();
                guitest::RealKey(list, WXK_HOME);
                guitest::RealKey(list, WXK_END, wxMOD_SHIFT);
                guitest::PumpFor(200ms, &w.Dispatcher());
                EXPECT_EQ(list.GetSelectedItemCount(), 8);
                // The parts are named after the name chosen in the folder: bank-001.syx, ...
                wxTEST_DIALOG(guitest::RealClick(*summary.FindWindow(CSummaryDlg::kSplitId)),
                              CExpectFileDialog(into + "/bank.syx").Saving(true));
                EXPECT_TRUE(PumpUntil([&] { return !summary.Busy(); }));
                summary.EndModal(wxID_OK);
            });
            wxTEST_DIALOG(
                {
                    wxCommandEvent choose(wxEVT_MENU, CTransferDlg::IDM_CHECKFILE);
                    w.ProcessWindowEvent(choose);
                },
                CExpectFileDialog(path).Saving(false));
            EXPECT_TRUE(PumpUntil([&user] { return user.Acted(); })) << "no list came up";
        }
        guitest::CShowForReal<CJoinDlg> joins;
        CWhenShown<CJoinDlg> user([&](CJoinDlg& join) {
            // Added as 2, 1, 3; then 1 is moved up with the keyboard's Return on Up.
            for (const int n : {2, 1, 3})
                wxTEST_DIALOG(guitest::RealClick(*join.FindWindow(CJoinDlg::kAddId)), CExpectFileDialog(part(n)));
            auto& files = *guitest::FindControl<wxListBox>(join, CJoinDlg::kListId);
            guitest::RealClick(files);  // the focus in the list
            guitest::RealKey(files, WXK_HOME);
            guitest::RealKey(files, WXK_DOWN);
            guitest::RealClick(*join.FindWindow(CJoinDlg::kUpId));
            order = join.Files();
            wxTEST_DIALOG(guitest::RealClick(*join.FindWindow(CJoinDlg::kJoinId)),
                          CExpectFileDialog(joined).Saving(true));
            EXPECT_TRUE(PumpUntil([&] { return !join.Busy(); }));
            guitest::RealClick(*join.FindWindow(wxID_OK));
        });
        w.ProcessWindowEvent(*std::make_unique<wxCommandEvent>(wxEVT_MENU, CTransferDlg::IDM_JOINFILES));
        EXPECT_TRUE(PumpUntil([&user] { return user.Acted(); })) << "no join window came up";
        guitest::Click(w, wxID_OK);
    });
    for (int n = 1; n <= 8; ++n) {
        std::ifstream in(part(n), std::ios::binary);
        EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}),
                  std::vector<std::uint8_t>(bank.begin() + (n - 1) * 263, bank.begin() + n * 263))
            << part(n);
    }
    EXPECT_EQ(order, (std::vector<std::string>{part(1), part(2), part(3)}));
    std::ifstream in(joined, std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}),
              std::vector<std::uint8_t>(bank.begin(), bank.begin() + 3 * 263));
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "8 files were written to \"" + into + "\".");
    EXPECT_EQ(messages.shown[1].text, "Written to \"" + joined + "\": 3 messages (789 bytes) from 3 files.");
}

// ---------------------------------------------------------------------------------------------
// A transfer asked for while another runs

struct RefusedCase {
    const char* name;
    bool receiveRuns;  // else a send runs, and Receive is pressed
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedTransferTest : public ProgramWindowTest, public ::testing::WithParamInterface<RefusedCase> {};

// The user is told to stop the running transfer first; the running one keeps its progress, its
// Stop button and its file.
TEST_P(RefusedTransferTest, ChangesNothingOnScreen)
{
    const RefusedCase c = GetParam();
    const std::string sendPath = folder.Write("bank.syx", std::vector<std::uint8_t>(8416, 0x10));
    const std::string receivePath = folder.Path("in.syx");
    CTransferDlg& w = MakeWindow();
    Run([&] {
        StartUp();
        std::string running;  // the progress line's start, which stays
        if (c.receiveRuns) {
            wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_RECEIVE), CExpectFileDialog(receivePath).Saving(true),
                          CExpectDialog<CReceiveDlg>(wxID_OK, [](CReceiveDlg& d) { guitest::Click(d, wxID_OK); }));
            ASSERT_TRUE(PumpUntil([this] { return instrument->IsInputOpen(); }));
            std::vector<std::uint8_t> message(300, 0x01);
            message.front() = 0xF0;
            message.back() = 0xF7;
            ASSERT_TRUE(instrument->Play(message));
            running = "300 bytes, 1 message, ";
            ASSERT_TRUE(PumpUntil([&] { return ProgressText().starts_with(running); })) << ProgressText();
            wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_SEND), CExpectFileDialog(sendPath).Saving(false));
        } else {
            instrument->SetCompletion(CVirtualDriver::Completion::Manual);
            wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_SEND), CExpectFileDialog(sendPath).Saving(false));
            ASSERT_TRUE(PumpUntil([this] { return instrument->PendingOutputBlocks() == 1; }));
            ASSERT_TRUE(instrument->CompleteOne());
            running = "1024 of 8416 bytes";
            ASSERT_TRUE(PumpUntil([&] { return ProgressText().starts_with(running); })) << ProgressText();
            wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_RECEIVE), CExpectFileDialog(receivePath).Saving(true),
                          CExpectDialog<CReceiveDlg>(wxID_OK, [](CReceiveDlg& d) { guitest::Click(d, wxID_OK); }));
        }
        EXPECT_TRUE(PumpUntil([this] { return !messages.shown.empty(); }));
        guitest::PumpFor(300ms, &w.Dispatcher());
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, CMidi::kTransferRunningText);
        EXPECT_TRUE(ProgressText().starts_with(running)) << ProgressText();
        EXPECT_EQ(GaugeShown(), !c.receiveRuns);
        EXPECT_TRUE(StopEnabled());
        if (c.receiveRuns) {
            EXPECT_EQ(w.Engine().GetFileName(), receivePath) << "the refused send took the receive's file name";
        }
        guitest::Click(w, CTransferDlg::IDC_STOP);
        guitest::Click(w, wxID_OK);
    });
}

const RefusedCase kRefusedCases[] = {
    {"SendDuringAReceive", true},
    {"ReceiveDuringASend", false},
};

INSTANTIATE_TEST_SUITE_P(Both, RefusedTransferTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---------------------------------------------------------------------------------------------
// The counts of a send with a pause after each message

// During each pause every byte the instrument has taken is counted on the status line and the
// progress line, not only once the next message has gone.
TEST_F(ProgramWindowTest, ASendWithAPauseCountsWhatTheInstrumentHasTaken)
{
    WriteSettings("[SETUP]\nMESSAGEPAUSE=300\n");
    const std::string path = folder.Write("bank.syx", CVirtualInstrument::DemoBank());
    CTransferDlg& w = MakeWindow();
    instrument->SetCompletion(CVirtualDriver::Completion::Paced);
    auto& status = *guitest::FindControl<wxStaticText>(w, CTransferDlg::IDC_STATUS);
    std::vector<std::string> mismatches;
    int pausesSeen = 0;
    Run([&] {
        StartUp();
        wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_SEND), CExpectFileDialog(path).Saving(false));
        std::uint64_t delivered = 0;
        auto since = std::chrono::steady_clock::now();
        bool checked = false;
        while (StopEnabled() && instrument->DeliveredBytes() < 2104) {
            guitest::PumpFor(10ms, &w.Dispatcher());
            const std::uint64_t now = instrument->DeliveredBytes();
            if (now != delivered) {
                delivered = now;
                since = std::chrono::steady_clock::now();
                checked = false;
            } else if (!checked && delivered > 0 && std::chrono::steady_clock::now() - since >= 200ms) {
                // In the middle of a pause: nothing has moved for a while.
                checked = true;
                ++pausesSeen;
                const std::string count = std::to_string(delivered);
                if (status.GetLabel().utf8_string() != "Bytes sent: " + count ||
                    !ProgressText().starts_with(count + " of 2104 bytes"))
                    mismatches.push_back(count + " taken, shown \"" + status.GetLabel().utf8_string() + "\" and \"" +
                                         ProgressText() + "\"");
            }
        }
        EXPECT_TRUE(PumpUntil([this] { return !StopEnabled(); }));
        guitest::Click(w, wxID_OK);
    });
    EXPECT_GE(pausesSeen, 5) << "the pauses were not seen";
    EXPECT_TRUE(mismatches.empty()) << ::testing::PrintToString(mismatches);
    EXPECT_TRUE(messages.shown.empty());
}

// A MIDI file chosen in Send's dialog is read out and sent as the program runs: its SysEx alone
// reaches the instrument, and the file it was read out into goes with the window.
TEST_F(ProgramWindowTest, AMidiFileChosenToSendSendsItsSysExAlone)
{
    const std::string path = folder.Write("song.mid", PacketSong());
    CTransferDlg& w = MakeWindow();
    Run([&] {
        StartUp();
        wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_SEND), CExpectFileDialog(path).Saving(false));
        EXPECT_TRUE(PumpUntil([this] { return instrument->CapturedStream() == PacketSongSysEx(); }));
        EXPECT_TRUE(PumpUntil([this] { return !StopEnabled(); }));
        guitest::Click(w, wxID_OK);
    });
    EXPECT_EQ(instrument->CapturedStream(), PacketSongSysEx());
    EXPECT_TRUE(messages.shown.empty());
    std::error_code error;
    const std::filesystem::path sent = std::filesystem::temp_directory_path(error) /
                                       ("varnholt-selection-" + std::to_string(wxGetProcessId()) + ".syx");
    EXPECT_FALSE(std::filesystem::exists(sent)) << sent;
}

// ---------------------------------------------------------------------------------------------
// --open

// A file that is no System Exclusive file is offered with a warning, and Return (the default,
// No) sends nothing; a bank is offered as before.
TEST_F(ProgramWindowTest, AnOpenedFileWithoutSysExSaysSoAndReturnSendsNothing)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string question;
        bool warns;
    };
    const std::string text = "plain text\n";
    const Case cases[] = {
        {std::vector<std::uint8_t>(text.begin(), text.end()),
         "'file.syx' (11 bytes) holds no complete System Exclusive message. Send it to 'Varnholt Virtual "
         "Instrument' anyway?",
         true},
        {{},
         "'file.syx' (0 bytes) holds no complete System Exclusive message. Send it to 'Varnholt Virtual "
         "Instrument' anyway?",
         true},
        {{0xF0, 0x7D, 0x01},  // cut short: no F7
         "'file.syx' (3 bytes) holds no complete System Exclusive message. Send it to 'Varnholt Virtual "
         "Instrument' anyway?",
         true},
        {CVirtualInstrument::DemoBank(), "Send 'file.syx' (2104 bytes, 8 messages) to 'Varnholt Virtual Instrument'?",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        CTransferDlg& w = MakeWindow(folder.Write("file.syx", c.bytes));
        std::string asked;
        bool warned = false;
        CGuiTestModalHook::ShowForRealWhen([&](wxDialog& dialog) {
            auto* box = dynamic_cast<wxMessageDialog*>(&dialog);
            if (!box)
                return false;
            asked = box->GetMessage().utf8_string();
            warned = (box->GetMessageDialogStyle() & wxICON_EXCLAMATION) != 0;
            return true;
        });
        // The box takes the keyboard when it comes up; Return then answers its default. The
        // question's flow runs the box's loop, so the steps are timers of the main window's loop.
        bool openAfter = false;
        wxTimer press;
        press.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxUIActionSimulator().Char(WXK_RETURN); });
        press.StartOnce(1000);
        wxTimer exit;
        exit.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            openAfter = w.IsModal() && !w.Engine().IsTransferRunning();
            if (!guitest::Click(w, wxID_OK) || w.IsModal())
                w.EndModal(wxID_CANCEL);  // so that the test ends
        });
        exit.StartOnce(2000);
        guitest::RunModalVia(w, [&w] { return w.Run(); }, {});
        CGuiTestModalHook::ShowForRealWhen({});
        EXPECT_EQ(asked, c.question);
        EXPECT_EQ(warned, c.warns);
        EXPECT_TRUE(openAfter);
        EXPECT_EQ(instrument->DeliveredBytes(), 0u) << "Return sent the file";
    }
}

// ---------------------------------------------------------------------------------------------
// MIDI Setup with a saved port that is not there

// The saved output is gone: MIDI Setup shows its name, marked and chosen, and OK keeps it saved.
TEST_F(ProgramWindowTest, MidiSetupShowsASavedPortThatIsNotThereAndOkKeepsIt)
{
    const std::string gone = "Virtual Raw MIDI 0-0:VirMIDI 0-0 (24:0)";
    WriteSettings("[SETUP]\nMIDIIN=0\nMIDIOUT=3\nMIDIOUTNAME=" + gone + "\n");
    CTransferDlg& w = MakeWindow();
    guitest::CShowForReal<CMidiSetupDlg> real;
    std::string shownOutput;
    std::string shownInput;
    Run([&] {
        StartUp();
        CWhenShown<CMidiSetupDlg> user([&](CMidiSetupDlg& dialog) {
            shownOutput =
                guitest::FindControl<wxChoice>(dialog, CMidiSetupDlg::IDC_MIDIOUT)->GetStringSelection().utf8_string();
            shownInput =
                guitest::FindControl<wxChoice>(dialog, CMidiSetupDlg::IDC_MIDIIN)->GetStringSelection().utf8_string();
            guitest::RealClick(*dialog.FindWindow(wxID_OK));
        });
        guitest::Click(w, CTransferDlg::IDC_MIDI);
        EXPECT_TRUE(user.Acted());
        guitest::Click(w, wxID_OK);
    });
    EXPECT_EQ(real.Shown(), 1);
    EXPECT_EQ(shownOutput, gone + " (not available)");
    EXPECT_EQ(shownInput, CVirtualDriver::kPortName);
    const CSettings::MidiSetup saved = CSettings(settingsPath).ReadSetup();
    EXPECT_EQ(saved.midiOutName, gone);
    EXPECT_EQ(saved.midiOut, 3);
    EXPECT_EQ(saved.midiInName, CVirtualDriver::kPortName) << "OK saved the dialog's choice";
}

// ---------------------------------------------------------------------------------------------
// The MIDI cable's rate in MIDI Setup

struct CableRateShown {
    bool enabled = false;
    bool ticked = false;
};

class CableRateTest : public ProgramWindowTest {
protected:
    // Opens MIDI Setup, takes how the box shows, presses its Alt key (Alt+R) unless toggle is
    // false, then clicks OK. The window must be running.
    CableRateShown PressInMidiSetup(bool toggle = true)
    {
        CableRateShown shown;
        CWhenShown<CMidiSetupDlg> user([&](CMidiSetupDlg& dialog) {
            auto& box = *guitest::FindControl<wxCheckBox>(dialog, CMidiSetupDlg::IDC_CABLERATE);
            shown = {box.IsEnabled(), box.GetValue()};
            if (toggle)
                guitest::RealKey(dialog, 'R', wxMOD_ALT);
            guitest::RealClick(*dialog.FindWindow(wxID_OK));
        });
        guitest::Click(*window, CTransferDlg::IDC_MIDI);
        EXPECT_TRUE(user.Acted()) << "MIDI Setup did not come up";
        return shown;
    }
    // Sends path through the Send button; the pacing the engine told the port.
    std::optional<bool> Send(const std::string& path)
    {
        wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_SEND), CExpectFileDialog(path).Saving(false));
        EXPECT_TRUE(PumpUntil([this] { return !StopEnabled(); }));
        return instrument->LastCableRate();
    }
    std::map<std::string, bool> Kept() { return CSettings(settingsPath).ReadCableRates(); }

    guitest::CShowForReal<CMidiSetupDlg> real;
};

// A settings file from before the choice was kept leaves the port's own pacing; ticked with the
// keyboard, the box is kept for the port's name and the window's sends go at the cable's rate,
// also after a restart, until it is unticked again.
TEST_F(CableRateTest, TheBoxTickedInMidiSetupIsKeptForThePortAndPacesTheWindowsSends)
{
    const std::vector<std::uint8_t> bank = CVirtualInstrument::DemoBank();
    const std::string path = folder.Write("bank.syx", bank);
    const std::string port = CVirtualDriver::kPortName;
    WriteSettings("[SETUP]\nMIDIOUT=0\nMIDIOUTNAME=" + port + "\n");
    MakeWindow();
    instrument->OfferCableRate(true);
    CableRateShown first;
    Run([&] {
        StartUp();
        EXPECT_EQ(Send(path), std::nullopt) << "a file without the choice told the port something";
        first = PressInMidiSetup();
        EXPECT_EQ(Send(path), true);
        std::vector<std::uint8_t> twice = bank;
        twice.insert(twice.end(), bank.begin(), bank.end());
        EXPECT_EQ(instrument->CapturedStream(), twice);
        guitest::Click(*window, wxID_OK);
    });
    EXPECT_TRUE(first.enabled);
    EXPECT_FALSE(first.ticked) << "the virtual instrument is not paced unless told";
    EXPECT_EQ(Kept(), (std::map<std::string, bool>{{port, true}}));

    MakeWindow();
    instrument->OfferCableRate(true);
    CableRateShown again;
    Run([&] {
        StartUp();
        EXPECT_EQ(Send(path), true) << "the kept choice was not used after a restart";
        again = PressInMidiSetup();
        EXPECT_EQ(Send(path), false);
        guitest::Click(*window, wxID_OK);
    });
    EXPECT_TRUE(again.enabled && again.ticked);
    EXPECT_EQ(Kept(), (std::map<std::string, bool>{{port, false}}));
    EXPECT_TRUE(messages.shown.empty());
}

// Where the backend cannot choose its pacing, the box is disabled: its key does nothing and
// nothing is kept; OK without a change keeps nothing either.
TEST_F(CableRateTest, NothingIsKeptWhereTheBoxIsDisabledOrLeftAsItWas)
{
    const std::string path = folder.Write("bank.syx", CVirtualInstrument::DemoBank());
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "left as it was" : "disabled");
        WriteSettings("[SETUP]\nMIDIOUT=0\n");
        MakeWindow();
        instrument->OfferCableRate(offered);
        CableRateShown shown;
        Run([&] {
            StartUp();
            shown = PressInMidiSetup(!offered);
            EXPECT_EQ(Send(path), std::nullopt);
            guitest::Click(*window, wxID_OK);
        });
        EXPECT_EQ(shown.enabled, offered);
        EXPECT_FALSE(shown.ticked);
        EXPECT_TRUE(Kept().empty());
    }
}

// ---------------------------------------------------------------------------------------------
// The command editor

// Typed into the command field, a text shows the bytes the program will send for it, and a
// warning while that is not what the text says; OK stores the text as typed.
TEST_F(ProgramWindowTest, TheCommandEditorShowsTheBytesACommandSendsAndWarnsOfWhatIsNotReadAsWritten)
{
    WriteSettings("[DUMPCOMMANDS]\nNAME0=Bank\nCOMMAND0=F0 7D 10 11 F7\n");
    CTransferDlg& w = MakeWindow();
    guitest::CShowForReal<CCommandsDlg> real;
    struct Shown {
        std::string bytes;
        std::string warning;
    };
    std::vector<Shown> shown;
    const std::vector<std::string> typed = {"F0 7D GG 11 F7", "f0 7d 10 11 f7", "F0 7D 10 11 F7 "};
    Run([&] {
        StartUp();
        CWhenShown<CCommandsDlg> user([&](CCommandsDlg& dialog) {
            auto& field = *guitest::FindControl<wxTextCtrl>(dialog, CCommandsDlg::IDC_COMMANDSTRING);
            const auto label = [&dialog](int id) {
                return guitest::FindControl<wxStaticText>(dialog, id)->GetLabelText().utf8_string();
            };
            shown.push_back({label(CCommandsDlg::IDC_COMMANDBYTES), label(CCommandsDlg::IDC_COMMANDWARNING)});
            for (const std::string& text : typed) {
                guitest::RealClick(field);
                wxUIActionSimulator keys;
                keys.Char('a', wxMOD_CONTROL);
                keys.Text(text.c_str());
                guitest::PumpUntil([&] { return field.GetValue().utf8_string() == text; }, nullptr, 3s);
                guitest::PumpFor(100ms);
                shown.push_back({label(CCommandsDlg::IDC_COMMANDBYTES), label(CCommandsDlg::IDC_COMMANDWARNING)});
                if (const char* screenshots = std::getenv("VARNHOLT_SCREENSHOTS"); screenshots && text == typed[0]) {
                    EXPECT_TRUE(guitest::SaveScreenshot(dialog, std::string(screenshots) + "/commands-dialog.png"));
                }
            }
            guitest::RealClick(*dialog.FindWindow(wxID_OK));
        });
        guitest::Click(w, CTransferDlg::IDC_COMMANDS);
        EXPECT_TRUE(user.Acted());
        guitest::Click(w, wxID_OK);
    });
    EXPECT_EQ(real.Shown(), 1);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].bytes, "Sends: F0 7D 10 11 F7");
    EXPECT_EQ(shown[0].warning, "");
    EXPECT_EQ(shown[1].bytes, "Sends: F0 7D 00 11 F7");
    EXPECT_NE(shown[1].warning.find("('G') is not a hex digit: it is read as 0."), std::string::npos)
        << shown[1].warning;
    EXPECT_EQ(shown[2].bytes, "Sends: 00 70 10 11 07");
    EXPECT_NE(shown[2].warning.find("('f') is read as 0"), std::string::npos) << shown[2].warning;
    EXPECT_NE(shown[2].warning.find("F0 7D 10 11 F7?"), std::string::npos) << shown[2].warning;
    EXPECT_EQ(shown[3].bytes, "Sends: F0 7D 10 11 F7");
    EXPECT_EQ(shown[3].warning, "");
    const std::vector<CSettings::Command> stored = CSettings(settingsPath).ReadCommands();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].command, "F0 7D 10 11 F7") << "the text as typed, less the settings file's trailing blank";
}

// ---------------------------------------------------------------------------------------------
// The Receive dialog and the About box, shown for real over the running window

// The seconds are for the box: they can be changed only while it is ticked.
TEST_F(ProgramWindowTest, TheSilenceSecondsAreEnabledOnlyWhileTheirBoxIsTicked)
{
    CTransferDlg& w = MakeWindow();
    guitest::CShowForReal<CReceiveDlg> real;
    std::vector<bool> enabled;  // at the start, after a click on the box, after another
    Run([&] {
        StartUp();
        CWhenShown<CReceiveDlg> user([&](CReceiveDlg& dialog) {
            auto& box = *guitest::FindControl<wxCheckBox>(dialog, CReceiveDlg::kStopWhenSilentId);
            auto& seconds = *guitest::FindControl<wxSpinCtrl>(dialog, CReceiveDlg::kSilentSecondsId);
            enabled.push_back(seconds.IsEnabled());
            guitest::RealClick(box);
            guitest::PumpUntil([&] { return box.GetValue(); }, nullptr, 2s);
            enabled.push_back(seconds.IsEnabled());
            guitest::RealClick(box);
            guitest::PumpUntil([&] { return !box.GetValue(); }, nullptr, 2s);
            enabled.push_back(seconds.IsEnabled());
            guitest::RealKey(dialog, WXK_ESCAPE);
        });
        wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_RECEIVE),
                      CExpectFileDialog(folder.Path("in.syx")).Saving(true));
        EXPECT_TRUE(user.Acted());
        guitest::Click(w, wxID_OK);
    });
    EXPECT_EQ(real.Shown(), 1);
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(w.HasEngine() && w.Engine().IsTransferRunning());
}

// The window manager's title bar has room for the whole title beside its buttons.
TEST_F(ProgramWindowTest, TheAboutBoxHasRoomForItsTitle)
{
    if (!WithWindowManager())
        GTEST_SKIP() << "needs a window manager";
    CTransferDlg& w = MakeWindow();
    guitest::CShowForReal<CAboutDlg> real;
    int titleWidth = 0;
    int clientWidth = 0;
    int titleBarHeight = 0;
    Run([&] {
        StartUp();
        CWhenShown<CAboutDlg> user([&](CAboutDlg& about) {
            const wxFont bold = about.GetFont().Bold();
            about.GetTextExtent(about.GetTitle(), &titleWidth, nullptr, nullptr, nullptr, &bold);
            clientWidth = about.GetClientSize().GetWidth();
            titleBarHeight = about.GetSize().GetHeight() - about.GetClientSize().GetHeight();
            guitest::RealKey(about, WXK_ESCAPE);
        });
        guitest::RealKey(w, WXK_F1);
        EXPECT_TRUE(PumpUntil([&user] { return user.Acted(); }));
        guitest::Click(w, wxID_OK);
    });
    EXPECT_EQ(real.Shown(), 1);
    EXPECT_GT(titleBarHeight, 0) << "no title bar";
    // The icon and three buttons, each about as wide as the bar is high.
    EXPECT_GE(clientWidth, titleWidth + 4 * titleBarHeight) << "title " << titleWidth << " px";
}

// ---------------------------------------------------------------------------------------------
// Identify instrument from the context menu

// The menu key over the focused button opens the context menu, Up then Return picks its last
// item; the answer comes while the window goes on running its own loop.
TEST_F(ProgramWindowTest, IdentifyInstrumentFromTheContextMenuWithTheKeyboardShowsTheAnswer)
{
    CTransferDlg& w = MakeWindow();
    bool respondedDuringTheWait = false;
    Run([&] {
        StartUp();
        // The menu runs a loop of its own: the keys inside it come from timers of that loop.
        wxTimer up;
        up.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxUIActionSimulator().Char(WXK_UP); });
        up.StartOnce(700);
        wxTimer pick;
        pick.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxUIActionSimulator().Char(WXK_RETURN); });
        pick.StartOnce(1100);
        guitest::RealKey(*w.FindWindow(CTransferDlg::IDC_RECEIVE), WXK_MENU);
        EXPECT_TRUE(PumpUntil([&] { return !instrument->CapturedStream().empty(); })) << "the item was not chosen";
        // While the answers are awaited, the window's controls still answer.
        const auto asked = std::chrono::steady_clock::now();
        guitest::PumpFor(100ms, &w.Dispatcher());
        respondedDuringTheWait = messages.shown.empty() && std::chrono::steady_clock::now() - asked < 1s;
        EXPECT_TRUE(PumpUntil([&] { return !messages.shown.empty(); }));
        guitest::Click(w, wxID_OK);
    });
    EXPECT_TRUE(respondedDuringTheWait);
    EXPECT_EQ(instrument->CapturedStream(), (std::vector<std::uint8_t>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "These instruments answered:\ndevice 10: manufacturer 7D (non-commercial), family 00 00, model 00 00, "
              "version 01 00 00 00\n");
}

}  // namespace
