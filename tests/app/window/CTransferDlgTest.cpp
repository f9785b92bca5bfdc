// The main window under Xvfb, on the virtual instrument, with a settings file of its own: start-up,
// the buttons' flows, the notifications, the command line, the About box, closing and the layout.
#include "app/CTransferDlg.h"
#include "app/CAboutDlg.h"
#include "app/CWxClipboard.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "engine/platform/Messages.h"
#include "flows/CReceiveDlg.h"
#include "flows/CSummaryDlg.h"
#include "hextext/HexText.h"
#include "summary/IdentityReplyText.h"
#include "tests/support/CHangingFolder.h"
#include "tests/support/CRecordingOwner.h"
#include "tests/support/CTempFolder.h"
#include "tests/support/PacketSong.h"
#include "tests/support/gui/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The main window, noting the status line after each notification it handles.
class CRecordingTransferDlg final : public CTransferDlg {
public:
    using CTransferDlg::CTransferDlg;

    // One notification the window has handled, with the status line's text as it stood once the
    // handling was over. Tests read the last entry to learn which notification ended a transfer.
    struct Handled {
        unsigned message;
        std::string status;
    };

    // Runs the real handler first and notes the notification afterwards, so an entry in handled
    // means that its effects on the window are in place. If the base handler runs an event loop of
    // its own, say for a message box, notifications handled inside that loop are noted before the
    // outer one.
    std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        const std::intptr_t result = CTransferDlg::HandleMessage(message, wParam, lParam);
        handled.push_back({message, Status()});
        return result;
    }
    std::string Status() { return guitest::FindControl<wxStaticText>(*this, IDC_STATUS)->GetLabel().utf8_string(); }
    // Adds one for each noted notification of this kind, as the comparison counts as 0 or 1. Tests
    // wait for Count(WM_TRANSFERDONE) to reach 1 and may then check the end state, because the
    // note is made after the base handler has returned.
    int Count(unsigned message) const
    {
        int n = 0;
        for (const Handled& h : handled)
            n += h.message == message;
        return n;
    }

    std::vector<Handled> handled;
    // Status() gives only what the line shows at the moment of asking. This list also keeps texts
    // that were replaced between two polls, which the tests of the order of counts depend on.
    std::vector<std::string> shown;  // every text the status line took, in order

protected:
    void StatusShown(const wxString& text) override { shown.push_back(text.utf8_string()); }
};

// Presses the Receive dialog's Receive button; the dialog is not shown under the test hook, so
// the button's event is sent directly.
void PressReceive(CReceiveDlg& dlg)
{
    // The button is set as the event's source, as a real click would have it. ProcessWindowEvent
    // runs the handlers before it returns, so whatever the dialog does on the press has been done
    // when this function ends.
    wxWindow* receive = dlg.FindWindow(wxID_OK);
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(receive);
    receive->ProcessWindowEvent(click);
}

// A System Exclusive message of n bytes with no other status byte inside.
std::vector<std::uint8_t> SysEx(std::size_t n)
{
    // The mask keeps every inner byte below 0x80, the range of MIDI data bytes: i = 18 gives 126,
    // and i = 19 gives 133 & 0x7F = 5. The step of 7 makes neighbours differ, so swapped or lost
    // bytes show in a comparison. n must be at least 2 for a whole message: front() needs one
    // byte, and with a single byte F7 would replace F0.
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7) & 0x7F);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// The status line showed only texts of expected, in its order, each at most once.
void ExpectShownInOrder(const std::vector<std::string>& shown, const std::vector<std::string>& expected)
{
    // The search for each text goes on from just after the previous match, so a text may be left
    // out but not repeated or shown late. With 0, 1024, 2048, 2500 expected, the sequence 0, 2048,
    // 2500 passes, while 0, 2048, 1024 fails at 1024.
    auto next = expected.begin();
    for (const std::string& text : shown) {
        next = std::find(next, expected.end(), text);
        // The assertion leaves this function on a miss, so the increment below is not reached with
        // the end iterator. It does not end the calling test, which goes on to its next check.
        ASSERT_NE(next, expected.end()) << "\"" << text << "\" is not expected here";
        ++next;
    }
}

// Runs action from the event loop after delay: for what must happen while a popup menu's own
// loop runs.
class CLater : public wxEvtHandler {
public:
    // The timer is started in the body, after action_ has been set and the handler bound, so the
    // handler cannot find an empty function. The object must live until the delay is over: it owns
    // the timer, and destroying it earlier stops the timer and the action does not run.
    CLater(std::chrono::milliseconds delay, std::function<void()> action) : timer_(this), action_(std::move(action))
    {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { action_(); });
        timer_.StartOnce(static_cast<int>(delay.count()));
    }

private:
    wxTimer timer_;
    std::function<void()> action_;
};

// What a test may vary when it makes the window. Initialisers with two values leave openPath
// empty, so a test that has no file to open need not mention it.
struct WindowOptions {
    std::optional<std::string> autoPath;
    bool messageBoxes;  // the window's own message boxes instead of the recorder
    std::optional<std::string> openPath = {};
};

// Gives each test a settings file in a temporary folder, a window on one virtual instrument and a
// recorder for messages. The order of the members matters: settingsPath is built from folder, and
// window, declared last, is destroyed first, while the recorder and the folder it was given are
// still there.
class MainWindowTest : public ::testing::Test {
protected:
    // Makes a fresh window and instrument, replacing those of an earlier call. References to the
    // earlier window and copies of the earlier instrument pointer are invalid afterwards. The
    // settings are taken up during construction, so a test calls WriteSettings before this.
    CRecordingTransferDlg& MakeWindow(WindowOptions options = WindowOptions{std::nullopt, false})
    {
        // The old window goes first, and its engine and instrument with it, so that two windows do
        // not exist at once on the same settings file. The assignment further down would otherwise
        // destroy the old one only after the new one had been built.
        window.reset();
        auto drivers = std::make_unique<CMidiDriverList>();
        auto backend = std::make_unique<CVirtualDriver>();
        // The raw pointer has to be taken before the driver is moved into the list. From then on
        // the window owns the driver, and this pointer is the tests' way to play input and read
        // what was sent.
        instrument = backend.get();
        instrument->SetCapture(true);
        drivers->Add(std::move(backend));
        CTransferDlg::Parts parts;
        parts.drivers = std::move(drivers);
        parts.settingsPath = settingsPath;
        // With null the window shows its own message boxes, which a test answers through
        // wxTEST_DIALOG. Otherwise the texts go to the recorder and nothing has to be answered.
        parts.messages = options.messageBoxes ? nullptr : &messages;
        parts.autoPath = options.autoPath;
        parts.openPath = options.openPath;
        window = std::make_unique<CRecordingTransferDlg>(nullptr, std::move(parts));
        return *window;
    }
    void WriteSettings(const std::string& text) { folder.Write("varnholt.INI", text); }

    // Hands the current window's dispatcher to the pumping, so that the engine's notifications are
    // served along with the GUI events. It needs a window: after window.reset() the tests call the
    // guitest functions directly, without a dispatcher.
    bool PumpUntil(const std::function<bool()>& condition)
    {
        return guitest::PumpUntil(condition, &window->Dispatcher());
    }
    // Showing a window under X is asynchronous, hence the wait for it to be on the screen. The
    // further 300 ms let pending layout and focus events pass before a test sends real keys and
    // clicks or measures positions.
    void ShowAndWait()
    {
        window->Show();
        EXPECT_TRUE(PumpUntil([this] { return window->IsShownOnScreen(); }));
        guitest::PumpFor(300ms, &window->Dispatcher());
    }
    // Throws for an unknown id instead of handing back null, so that a test fails with the id in
    // its message rather than on a null reference.
    wxWindow& Control(int id)
    {
        wxWindow* control = window->FindWindow(id);
        if (!control)
            throw std::runtime_error("no control " + std::to_string(id));
        return *control;
    }
    bool StopEnabled() { return Control(CTransferDlg::IDC_STOP).IsEnabled(); }
    std::string Status() { return window->Status(); }
    // The count runs on over the whole process and is not reset for each test. A test therefore
    // notes it first and waits for that value plus the number of dialogs it expects.
    static int Answered() { return CGuiTestModalHook::AnsweredCount(); }

    CTempFolder folder;
    std::string settingsPath = folder.Path("varnholt.INI");
    CRecordingMessages messages;
    // Refers to the driver of the current window and dangles once that window is destroyed, until
    // MakeWindow sets it again.
    CVirtualDriver* instrument = nullptr;  // owned by the window
    std::unique_ptr<CRecordingTransferDlg> window;
};

// ---------------------------------------------------------------------------------------------
// Start-up

TEST_F(MainWindowTest, StartsWithTheDefaultsWithoutASettingsFile)
{
    CRecordingTransferDlg& w = MakeWindow();
    CMidi& engine = w.Engine();
    EXPECT_EQ(engine.GetBlockSize(), 8192);
    EXPECT_EQ(engine.GetBlockCount(), 64);
    EXPECT_EQ(engine.GetInputDevice(), 0u);
    EXPECT_EQ(engine.GetOutputDevice(), 0u);
    EXPECT_EQ(engine.InputPortName(), "");
    EXPECT_EQ(engine.OutputPortName(), "");
    EXPECT_EQ(engine.GetThru(), 0);
    EXPECT_EQ(engine.MessagePause(), 0ms);
    EXPECT_TRUE(engine.CommandNames().empty());
    EXPECT_FALSE(instrument->IsInputOpen());
    EXPECT_FALSE(instrument->IsOutputOpen());
    EXPECT_FALSE(StopEnabled());
    EXPECT_EQ(Status(), "");
    EXPECT_FALSE(w.IsAutoSend());
    // Gives notifications posted during start-up time to be handled. Without the pumping, the
    // check for no messages below could pass simply because none had been delivered yet.
    guitest::PumpFor(100ms, &w.Dispatcher());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(settingsPath)) << "start-up must not write the settings";
}

TEST_F(MainWindowTest, HasItsControlsInKeyboardOrderWithTheirTexts)
{
    CRecordingTransferDlg& w = MakeWindow();
    EXPECT_EQ(w.GetId(), 102);
    EXPECT_EQ(w.GetTitle(), "Varnholt V1.0");
    EXPECT_TRUE(w.HasFlag(wxCAPTION));
    EXPECT_TRUE(w.HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(w.HasFlag(wxMINIMIZE_BOX));
    EXPECT_FALSE(w.HasFlag(wxMAXIMIZE_BOX));
    EXPECT_EQ(w.GetIcons().GetIconCount(), 2u);

    // Every control, depth first in creation order, which is the keyboard order on GTK.
    std::vector<std::string> order;
    // Notes each child before its own children. Pictures are noted by their size and groups by
    // their label, the rest by id and label, so the expected list does not depend on ids that
    // wxWidgets gives out itself. An entry that ends in a blank after its number is a control
    // whose text is empty at start-up.
    std::function<void(wxWindow&)> visit = [&](wxWindow& parent) {
        for (wxWindow* child : parent.GetChildren()) {
            if (auto* bitmap = dynamic_cast<wxStaticBitmap*>(child)) {
                const wxSize size = bitmap->GetBitmap().GetSize();
                order.push_back("picture " + std::to_string(size.x) + "x" + std::to_string(size.y));
            } else if (dynamic_cast<wxStaticBox*>(child)) {
                order.push_back("group " + child->GetLabel().utf8_string());
            } else {
                order.push_back(std::to_string(child->GetId()) + " " + child->GetLabel().utf8_string());
            }
            visit(*child);
        }
    };
    visit(w);
    const std::vector<std::string> expected{
        "group Functions",
        "picture 16x16",
        "1008 &Receive System Exclusive",
        "picture 16x16",
        "1004 &Send System Exclusive",
        "picture 16x16",
        "1005 Stop &Transfer",
        "picture 16x16",
        "1002 &Copy To Clipboard",
        "group Setup",
        "1006 S&ystem Exclusive Commands",
        "1007 &Midi",
        "1009 ",
        std::to_string(wxID_OK) + " E&xit",
        "1011 ",
        "1012 ",
    };
    EXPECT_EQ(order, expected);
    // Exit is the default button, the one that Enter presses when no other button has the focus.
    EXPECT_EQ(w.GetDefaultItem(), w.FindWindow(wxID_OK));
    EXPECT_NE(dynamic_cast<wxStaticText*>(w.FindWindow(CTransferDlg::IDC_STATUS)), nullptr);
}

TEST_F(MainWindowTest, TheSettingsReachTheEngineAndThruForwardsFromTheStart)
{
    // Each value differs from the default that the test without a settings file finds, apart from
    // the device numbers, so a setting that did not reach the engine shows up. Thru is on, which
    // is why both ports are expected to be open without any click.
    WriteSettings("[SETUP]\nBLOCKANZ=16\nBLOCKSIZE=1024\nMIDIOUT=0\nMIDIIN=0\nACTIVATEMIDITHRU=1\nMESSAGEPAUSE=150\n");
    CRecordingTransferDlg& w = MakeWindow();
    EXPECT_EQ(w.Engine().MessagePause(), 150ms);
    EXPECT_EQ(w.Engine().GetBlockSize(), 1024);
    EXPECT_EQ(w.Engine().GetBlockCount(), 16);
    EXPECT_EQ(w.Engine().GetThru(), 1);
    EXPECT_TRUE(instrument->IsInputOpen());
    EXPECT_TRUE(instrument->IsOutputOpen());

    ASSERT_TRUE(instrument->Play({0x90, 0x3C, 0x64}));
    EXPECT_TRUE(PumpUntil([this] { return !instrument->CapturedShortMessages().empty(); }));
    // A short message is packed with its first byte lowest: 0x90 + (0x3C << 8) + (0x64 << 16) =
    // 0x00643C90.
    EXPECT_EQ(instrument->CapturedShortMessages(), std::vector<std::uint32_t>{0x00643C90});
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MainWindowTest, SavedPortNamesAreFollowedAndAMissingPortIsReportedAtItsUse)
{
    // The input was at position 4 when it was chosen; the output is not there at all.
    WriteSettings(
        "[SETUP]\nMIDIIN=4\nMIDIINNAME=Varnholt Virtual Instrument\nMIDIOUT=0\n"
        "MIDIOUTNAME=VirMIDI 0-0\nACTIVATEMIDITHRU=1\n");
    // The saved name wins over the saved number. The input was saved as 4 but is found by name at
    // 0. The output's number 0 does exist, yet its name does not match, so the port must stay
    // closed rather than send to the wrong instrument.
    CRecordingTransferDlg& w = MakeWindow();
    EXPECT_TRUE(instrument->IsInputOpen());
    EXPECT_EQ(w.Engine().GetInputDevice(), 0u);
    EXPECT_FALSE(instrument->IsOutputOpen()) << "the port that has the saved number was opened";
    guitest::PumpFor(100ms, &w.Dispatcher());
    EXPECT_TRUE(messages.shown.empty()) << "thru tells of a port only when it is used";

    // The first note that thru would forward is the first use of the missing output, and that is
    // when the message is due. The note itself is not captured, as no output is open.
    ASSERT_TRUE(instrument->Play({0x90, 0x3C, 0x64}));
    EXPECT_TRUE(PumpUntil([this] { return !messages.shown.empty(); }));
    EXPECT_EQ(messages.shown,
              (std::vector<ShownMessage>{{"The MIDI output 'VirMIDI 0-0' is not available.", MB_ICONHAND}}));
    EXPECT_TRUE(instrument->CapturedShortMessages().empty());
}

TEST_F(MainWindowTest, NegativeDeviceIdsOpenNothing)
{
    WriteSettings("[SETUP]\nMIDIIN=-1\nMIDIOUT=-2\nACTIVATEMIDITHRU=1\n");
    CRecordingTransferDlg& w = MakeWindow();
    // The sign is kept in the bits: with a 32-bit unsigned, -1 reads back as 4294967295 and -2 as
    // 4294967294. No port has such a number, so both stay closed although thru is switched on.
    EXPECT_EQ(w.Engine().GetInputDevice(), static_cast<unsigned>(-1));
    EXPECT_EQ(w.Engine().GetOutputDevice(), static_cast<unsigned>(-2));
    EXPECT_FALSE(instrument->IsInputOpen());
    EXPECT_FALSE(instrument->IsOutputOpen());
}

TEST_F(MainWindowTest, LoadsTheRequestCommandsUpToAGapInTheNumbering)
{
    // Entry 0 has a command but an empty name, and entry 1 a name but no command; either half is
    // enough for an entry to count. Number 2 has neither, so reading ends there and entry 3 is not
    // loaded. The blank at the end of the stored command is gone in the loaded one.
    WriteSettings(
        "[DUMPCOMMANDS]\n"
        "NAME0=\nCOMMAND0=F0 7E 7F 06 01 F7 \n"
        "NAME1=Bank A\n"
        "NAME3=Unreached\nCOMMAND3=F0 F7 \n");
    CRecordingTransferDlg& w = MakeWindow();
    EXPECT_EQ(w.Engine().CommandNames(), (std::vector<std::string>{"", "Bank A"}));
    EXPECT_EQ(w.Engine().CommandStrings(), (std::vector<std::string>{"F0 7E 7F 06 01 F7", ""}));
}

TEST_F(MainWindowTest, ASettingsFileThatCannotBeReadIsShownOnceAndTheDefaultsApply)
{
    // A folder in the place of the settings file makes the read fail whatever the user's rights
    // are; taking away the read permission would not stop root.
    std::filesystem::create_directory(settingsPath);
    // The expected text comes from reading the same path with CSettings, so the test does not have
    // to repeat the system's wording of the error. The assertion makes sure that there is an error
    // to expect at all.
    const std::string error = CSettings(settingsPath).LoadError();
    ASSERT_NE(error, "");
    const int before = Answered();
    auto start = [&] {
        MakeWindow(WindowOptions{std::nullopt, true});
        guitest::PumpUntilAnswered(before + 1, &window->Dispatcher());
    };
    wxTEST_DIALOG(start(), CExpectMessageBox(error, MB_ICONEXCLAMATION, wxID_OK, "Varnholt"));
    // The extra pumping gives a second box time to appear. The count must still be one above the
    // start, which is what shown once means here.
    guitest::PumpFor(200ms, &window->Dispatcher());
    EXPECT_EQ(Answered(), before + 1);
    EXPECT_EQ(window->Engine().GetBlockSize(), 8192);
}

// ---------------------------------------------------------------------------------------------
// Notifications and Stop

TEST_F(MainWindowTest, TheStatusLineShowsTheByteCountsAndEmptiesWhenTheTransferIsDone)
{
    CRecordingTransferDlg& w = MakeWindow();
    ShowAndWait();
    const wxStaticText& status = *guitest::FindControl<wxStaticText>(w, CTransferDlg::IDC_STATUS);
    // Notifications are sent straight to the window with no transfer running, so each count is
    // exactly the one given. The last, 2147483647, is the largest 32-bit signed number and gives
    // the longest text that must fit.
    struct Case {
        unsigned message;
        long count;
        const char* text;
    };
    for (const Case& c : {Case{WM_BYTESSENT, 0, "Bytes sent: 0"}, Case{WM_BYTESSENT, 2500, "Bytes sent: 2500"},
                          Case{WM_BYTESRECEIVED, 17, "Bytes received: 17"},
                          Case{WM_BYTESRECEIVED, 2147483647, "Bytes received: 2147483647"}}) {
        EXPECT_EQ(w.Dispatcher().Send(&w, c.message, 0, c.count), 0);
        EXPECT_TRUE(PumpUntil([&] { return Status() == c.text; })) << Status();
        // The label holds the full text even when the control is too narrow to draw it, so the
        // width is compared as well.
        EXPECT_GE(status.GetSize().GetWidth(), status.GetTextExtent(c.text).GetWidth()) << c.text << " is cut";
    }
    // Stop is disabled at start-up. It is enabled first so that the check after WM_TRANSFERDONE
    // shows a change and not the initial state.
    w.EnableStop(true);
    EXPECT_EQ(w.Dispatcher().Send(&w, WM_TRANSFERDONE, 1, 0), 0);
    EXPECT_EQ(Status(), "");
    EXPECT_FALSE(StopEnabled());
    EXPECT_TRUE(w.IsShown()) << "without a command-line file the window stays";
}

TEST_F(MainWindowTest, StopEndsTheSendAndEmptiesTheStatusLine)
{
    const std::string path = folder.Write("long.syx", SysEx(5000));
    CRecordingTransferDlg& w = MakeWindow();
    // In manual completion a block stays pending until the test calls CompleteOne, which holds the
    // send at a known place. Of the 5000 bytes, the first block of 1024 is completed and the rest
    // is still to come when Stop is pressed.
    instrument->SetCompletion(CVirtualDriver::Completion::Manual);
    wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_SEND), CExpectFileDialog(path));
    ASSERT_TRUE(PumpUntil([this] { return instrument->PendingOutputBlocks() == 1; }));
    ASSERT_TRUE(instrument->CompleteOne());
    ASSERT_TRUE(PumpUntil([this] { return Status() == "Bytes sent: 1024"; }));
    EXPECT_TRUE(StopEnabled());

    // The checks that follow the click do not wait with PumpUntil: Stop itself has to end the
    // transfer, close the output and empty the line. Just the WM_TRANSFERDONE notification may
    // come later, and it has to come once.
    guitest::Click(w, CTransferDlg::IDC_STOP);
    EXPECT_FALSE(StopEnabled());
    EXPECT_EQ(Status(), "");
    EXPECT_FALSE(w.Engine().IsTransferRunning());
    EXPECT_FALSE(instrument->IsOutputOpen());
    EXPECT_TRUE(PumpUntil([&w] { return w.Count(WM_TRANSFERDONE) == 1; }));
    // One block was completed. What was still pending at Stop does not count as sent and must not
    // be captured.
    EXPECT_EQ(instrument->CapturedBlocks().size(), 1u);
}

TEST_F(MainWindowTest, AFastSendEndsWithItsExactCountInTheStatusLine)
{
    // 1048579 bytes, which is 1024 blocks of 1024 and a last one of 3. If the final count were
    // dropped while fast counts are merged, the line would end at 1048576 and the exact comparison
    // below would fail.
    const std::size_t size = 1024 * 1024 + 3;
    const std::string path = folder.Write("fast.syx", SysEx(size));
    CRecordingTransferDlg& w = MakeWindow();
    wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_SEND), CExpectFileDialog(path));
    ASSERT_TRUE(PumpUntil([&w] { return w.Count(WM_TRANSFERDONE) == 1; }));

    // The three are the opening zero, the full count and the final empty text. The assertion also
    // keeps the index size() - 2 below within the list.
    ASSERT_GE(w.shown.size(), 3u);
    EXPECT_EQ(w.shown.front(), "Bytes sent: 0");
    EXPECT_EQ(w.shown[w.shown.size() - 2], "Bytes sent: " + std::to_string(size)) << "the last count, then empty";
    EXPECT_EQ(w.shown.back(), "");
    long last = -1;
    // Stops one short of the end because the last text is empty and std::stol would throw on it.
    // Starting last at -1 lets the opening count of 0 pass as an increase.
    for (std::size_t i = 0; i + 1 < w.shown.size(); ++i) {
        const long count = std::stol(w.shown[i].substr(std::string("Bytes sent: ").size()));
        EXPECT_GT(count, last) << "counts go forward only";
        last = count;
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MainWindowTest, TheProgressFollowsASendAndHidesWhenItIsStopped)
{
    const std::string path = folder.Write("long.syx", SysEx(4096));
    CRecordingTransferDlg& w = MakeWindow();
    ShowAndWait();
    auto& bar = *guitest::FindControl<wxGauge>(w, CTransferDlg::IDC_PROGRESS);
    auto& text = *guitest::FindControl<wxStaticText>(w, CTransferDlg::IDC_PROGRESS_TEXT);
    // Noted before the progress controls appear, to be compared during the send. It shows that
    // their place is kept free while they are hidden.
    const wxPoint exitAt = Control(wxID_OK).GetScreenPosition();
    const wxSize windowSize = w.GetSize();
    EXPECT_FALSE(bar.IsShown());
    EXPECT_FALSE(text.IsShown());

    instrument->SetCompletion(CVirtualDriver::Completion::Manual);
    wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_SEND), CExpectFileDialog(path));
    EXPECT_TRUE(bar.IsShown());
    EXPECT_TRUE(text.IsShown());
    // 4096 bytes are four blocks, and just three are completed. The bar is checked at a quarter, a
    // half and three quarters, and a transfer is still running for Stop to end afterwards.
    for (int block = 1; block <= 3; ++block) {
        ASSERT_TRUE(PumpUntil([this] { return instrument->PendingOutputBlocks() == 1; }));
        guitest::PumpFor(150ms, &w.Dispatcher());  // counts far enough apart to give a rate
        ASSERT_TRUE(instrument->CompleteOne());
        const std::string done = std::to_string(block * 1024) + " of 4096 bytes";
        // Compares the start of the label alone: rfind with position 0 can match nowhere else.
        // What follows the byte count depends on the timing and is left open.
        ASSERT_TRUE(PumpUntil([&] { return text.GetLabel().utf8_string().rfind(done, 0) == 0; }))
            << text.GetLabel().utf8_string();
        EXPECT_EQ(bar.GetValue(), bar.GetRange() * block / 4);
    }
    EXPECT_EQ(Control(wxID_OK).GetScreenPosition(), exitAt) << "nothing moves for the progress";
    EXPECT_EQ(w.GetSize(), windowSize);

    // The picture for the documentation; VARNHOLT_SCREENSHOTS names the folder.
    const char* screenshots = std::getenv("VARNHOLT_SCREENSHOTS");
    // Without the variable the picture goes to the temporary folder, so the taking of it is tested
    // in each run but leaves nothing behind.
    const std::string picture = screenshots ? std::string(screenshots) + "/progress.png" : folder.Path("progress.png");
    ASSERT_TRUE(guitest::SaveScreenshot(w, picture));

    guitest::Click(w, CTransferDlg::IDC_STOP);
    EXPECT_FALSE(bar.IsShown());
    EXPECT_FALSE(text.IsShown());
    EXPECT_TRUE(PumpUntil([&w] { return w.Count(WM_TRANSFERDONE) == 1; }));
}

// ---------------------------------------------------------------------------------------------
// Send and Copy To Clipboard

TEST_F(MainWindowTest, SendsTheFileChosenInTheOpenDialog)
{
    const std::vector<std::uint8_t> bytes = SysEx(2500);
    const std::string path = folder.Write("dump.syx", bytes);
    CRecordingTransferDlg& w = MakeWindow();
    instrument->SetCompletion(CVirtualDriver::Completion::Manual);

    wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_SEND), CExpectFileDialog(path).Saving(false));
    EXPECT_TRUE(StopEnabled());
    EXPECT_EQ(w.Engine().GetFileName(), path);
    // 2500 bytes make three blocks, 1024 + 1024 + 452. Each is awaited and completed in turn,
    // which also shows that the next block is not handed over before the one ahead of it is done.
    for (int block = 0; block < 3; ++block) {
        ASSERT_TRUE(PumpUntil([this] { return instrument->PendingOutputBlocks() == 1; })) << "block " << block;
        ASSERT_TRUE(instrument->CompleteOne());
    }
    ASSERT_TRUE(PumpUntil([&w] { return w.Count(WM_TRANSFERDONE) == 1; }));

    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> sent;
    // The sizes show how the file was cut into blocks, and the joined bytes show that nothing was
    // lost, repeated or reordered at the cuts.
    for (const auto& block : instrument->CapturedBlocks()) {
        sizes.push_back(block.size());
        sent.insert(sent.end(), block.begin(), block.end());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1024, 1024, 452}));
    EXPECT_EQ(sent, bytes);

    // Counts close together may be shown as one, but the first and the last are always shown.
    ExpectShownInOrder(w.shown, {"Bytes sent: 0", "Bytes sent: 1024", "Bytes sent: 2048", "Bytes sent: 2500", ""});
    ASSERT_GE(w.shown.size(), 3u);
    EXPECT_EQ(w.shown.front(), "Bytes sent: 0");
    EXPECT_EQ(w.shown[w.shown.size() - 2], "Bytes sent: 2500");
    // Nothing may be handled after the end of the transfer: a late byte count would fill the
    // status line again after it had been emptied.
    EXPECT_EQ(w.handled.back().message, WM_TRANSFERDONE);
    EXPECT_FALSE(StopEnabled());
    EXPECT_TRUE(messages.shown.empty());
}

// A MIDI file sends its SysEx, its F0 and F7 packets joined, and none of its other events; a
// malformed one is named with where it is malformed, and sends nothing.
TEST_F(MainWindowTest, SendsTheSysExOfAMidiFileAndNothingOfAMalformedOne)
{
    const std::vector<std::uint8_t> song = PacketSong();
    const std::string path = folder.Write("song.mid", song);
    CRecordingTransferDlg& w = MakeWindow();
    wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_SEND), CExpectFileDialog(path).Saving(false));
    ASSERT_TRUE(PumpUntil([&w] { return w.Count(WM_TRANSFERDONE) == 1; }))
        << (messages.shown.empty() ? "" : messages.shown.front().text);
    EXPECT_EQ(instrument->CapturedStream(),
              (std::vector<std::uint8_t>{0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7, 0xF0, 0x7D, 0xF7}));
    EXPECT_TRUE(messages.shown.empty());

    // Clears what the good file sent, so that zero captured bytes further down speaks for the
    // malformed file alone.
    instrument->ClearCapture();
    // Two bytes fewer leave the track chunk shorter than its header says. The message names offset
    // 14 because the header chunk ahead of the track takes 8 bytes of type and length and 6 of
    // data.
    const std::vector<std::uint8_t> cut(song.begin(), song.end() - 2);
    const std::string bad = folder.Write("cut.mid", cut);
    wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_SEND), CExpectFileDialog(bad).Saving(false));
    ASSERT_TRUE(PumpUntil([this] { return !messages.shown.empty(); }));
    EXPECT_EQ(messages.shown.front(),
              (ShownMessage{"\"" + bad +
                                "\" is not a Standard MIDI File that can be read: track 1, offset 14: the chunk's "
                                "length, 24 bytes, runs past the end of the file; nothing was sent.",
                            MB_ICONHAND}));
    guitest::PumpFor(100ms, &w.Dispatcher());
    EXPECT_EQ(instrument->CapturedBytes(), 0u);
    // Still the one notification of the first send: a file that is refused starts no transfer, so
    // no end is reported for it either.
    EXPECT_EQ(w.Count(WM_TRANSFERDONE), 1);
    EXPECT_FALSE(StopEnabled());
}

// The chosen file is on a folder that stops answering: the window goes on answering, and a real
// click on Stop ends the send or the copy at once.
TEST_F(MainWindowTest, StopEndsASendOrACopyWhoseFileHangs)
{
    const std::string path = folder.Write("dump.syx", SysEx(5000));
    for (const int button : {CTransferDlg::IDC_SEND, CTransferDlg::IDC_COPY}) {
        SCOPED_TRACE(button == CTransferDlg::IDC_SEND ? "send" : "copy");
        CHangingFolder hanging(CHangingFolder::Read);
        CRecordingTransferDlg& w = MakeWindow();
        ShowAndWait();
        // The opener is put in after construction and before the click, so the file that the
        // button starts to read is the one that hangs.
        w.Engine().SetFileOpener(hanging.Opener());
        wxTEST_DIALOG(guitest::Click(w, button), CExpectFileDialog(path).Saving(false));
        ASSERT_TRUE(hanging.WaitUntilHanging());
        ASSERT_TRUE(PumpUntil([this] { return StopEnabled(); }));
        if (button == CTransferDlg::IDC_COPY) {
            EXPECT_EQ(Status(), "Copying to the clipboard...");
        }

        const auto start = std::chrono::steady_clock::now();
        // A real click travels through the X server and the event loop, so it takes effect only if
        // the window's thread is free. An event sent directly would be handled even where a user's
        // click would not get through.
        ASSERT_TRUE(guitest::RealClick(Control(CTransferDlg::IDC_STOP)));
        ASSERT_TRUE(PumpUntil([this] { return !StopEnabled(); }));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the click is handled within the pumping";
        EXPECT_FALSE(w.Engine().IsTransferRunning());
        EXPECT_TRUE(PumpUntil([&w] { return w.Count(WM_TRANSFERDONE) == 1; }));
        EXPECT_EQ(Status(), "");
        EXPECT_EQ(instrument->CapturedBytes(), 0u);
        EXPECT_TRUE(messages.shown.empty());
        // Destroys the window while hanging still exists, as the engine holds an opener that came
        // from it. At the end of the loop body hanging goes, and the next pass makes a new pair.
        window.reset();
    }
}

TEST_F(MainWindowTest, ACancelledOpenDialogSendsNothing)
{
    CRecordingTransferDlg& w = MakeWindow();
    wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_SEND), CExpectFileDialog::Cancelled());
    guitest::PumpFor(100ms, &w.Dispatcher());
    EXPECT_FALSE(StopEnabled());
    // Counts openings over the instrument's life, so even an output that was opened and closed
    // again at once would be noticed.
    EXPECT_EQ(instrument->OutputOpenCount(), 0);
    EXPECT_EQ(w.Engine().GetFileName(), "");
}

class ClipboardTest : public MainWindowTest {
protected:
    static guitest::CommandResult ReadClipboard()
    {
        // Under X the clipboard's owner hands over the text when another client asks for it. This
        // process must therefore keep handling events while xclip runs; waiting for xclip without
        // pumping would leave both waiting for each other.
        return guitest::RunWhilePumping("xclip -o -selection clipboard 2>&1");
    }
};

TEST_F(ClipboardTest, CopiesTheChosenFileAsHexTextToTheDesktopClipboard)
{
    std::vector<std::uint8_t> bytes(17);
    // Seventeen bytes are one more than a line of text holds, so the line break is tested too. The
    // inner values step by 0x11 with the top bit cleared: i = 7 gives 77, i = 8 gives 88 & 7F =
    // 08, as in the expected text.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i == 0 ? 0xF0 : i == 16 ? 0xF7 : i * 0x11 & 0x7F);
    const std::string path = folder.Write("seventeen.syx", bytes);
    CRecordingTransferDlg& w = MakeWindow(WindowOptions{std::nullopt, true});
    // Copy works on a file of its own choice. The name set here must still be there afterwards, so
    // that a copy does not change which file the engine has for sending.
    w.Engine().SetFileName("earlier.syx");

    wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_COPY), CExpectFileDialog(path).Saving(false));
    guitest::PumpFor(100ms, &w.Dispatcher());  // a message box here would fail the test
    const guitest::CommandResult clipboard = ReadClipboard();
    EXPECT_EQ(clipboard.status, 0) << clipboard.output;
    EXPECT_EQ(clipboard.output, "F0 11 22 33 44 55 66 77 08 19 2A 3B 4C 5D 6E 7F \r\nF7 ");
    EXPECT_EQ(w.Engine().GetFileName(), "earlier.syx");
    EXPECT_FALSE(w.Engine().IsFileOpen());
}

TEST_F(ClipboardTest, AnotherClientReadsAMultiMegabyteTextWholeInEitherTextTarget)
{
    // 4 MB of bytes are 12.5 MB of text: far more than one X request, so it goes in INCR pieces.
    std::vector<std::uint8_t> bytes((std::size_t{4} << 20) + 7);
    // A simple generator with a fixed start value: the content is irregular, so pieces lost or
    // swapped on the way would show, yet the same in each run. The top byte is taken because the
    // low bits of such a generator repeat after short cycles.
    std::uint32_t state = 7;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    const std::string path = folder.Write("large.syx", bytes);
    // Sixteen bytes make 48 characters and a line break of 2. For 4194311 bytes that is 262144
    // full lines and one of 7 bytes, 13107221 characters in all. The format itself is checked by
    // the test with seventeen bytes, so the same function may supply the text here.
    const std::string expected = BytesToClipboardText(bytes.data(), bytes.size());
    CRecordingTransferDlg& w = MakeWindow(WindowOptions{std::nullopt, true});

    wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_COPY), CExpectFileDialog(path).Saving(false));
    // A copy longer than the window waits for (a slow machine, a sanitizer) ends in the event loop.
    ASSERT_TRUE(PumpUntil([&w] { return !w.Engine().IsTransferRunning(); }));
    for (const char* target : {"UTF8_STRING", "STRING"}) {
        SCOPED_TRACE(target);
        const guitest::CommandResult clipboard =
            guitest::RunWhilePumping(std::string("xclip -o -selection clipboard -t ") + target + " 2>&1");
        EXPECT_EQ(clipboard.status, 0);
        // The size is compared first, and the output shows at most 200 characters. The text is
        // then compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts of over 12 MB
        // on a difference.
        ASSERT_EQ(clipboard.output.size(), expected.size()) << clipboard.output.substr(0, 200);
        EXPECT_TRUE(clipboard.output == expected) << "the text differs";
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ClipboardTest, AFileThatCannotBeCopiedLeavesTheClipboardAsItWas)
{
    struct Case {
        std::string file;
        bool create;
        std::string message;
        MessageBoxType type;
    };
    const Case cases[] = {
        {"missing.syx", false,
         "File could not be opened: 2 (" + folder.Path("missing.syx") + ": No such file or directory)", MB_ICONHAND},
        {"empty.syx", true, "The file is empty.", MB_OK}};
    CRecordingTransferDlg& w = MakeWindow(WindowOptions{std::nullopt, true});
    CWxClipboard desktop;
    // Puts a known text on the clipboard first. A failed copy that emptied or replaced it would
    // show in the comparison after each case.
    ASSERT_TRUE(desktop.SetText(CClipboardText::FromText("known text")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The empty file is really written, while for the missing one just the path is formed.
        const std::string path = c.create ? folder.Write(c.file, std::string()) : folder.Path(c.file);
        const int before = Answered();
        auto copy = [&] {
            guitest::Click(w, CTransferDlg::IDC_COPY);
            // Two answers are expected for each case: the file dialog and then the message box
            // about the file.
            guitest::PumpUntilAnswered(before + 2, &w.Dispatcher());
        };
        wxTEST_DIALOG(copy(), CExpectFileDialog(path), CExpectMessageBox(c.message, c.type, wxID_OK, "Varnholt"));
        EXPECT_EQ(ReadClipboard().output, "known text");
        EXPECT_FALSE(w.Engine().IsFileOpen());
    }
}

// ---------------------------------------------------------------------------------------------
// The other buttons open their flows

TEST_F(MainWindowTest, ReceiveEnablesStopAndTheStatusLineCountsTheBytes)
{
    const std::string path = folder.Path("received.syx");
    CRecordingTransferDlg& w = MakeWindow();
    wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_RECEIVE), CExpectFileDialog(path).Saving(true),
                  wxExpectAny(wxID_OK).Describe("the Receive dialog"));
    EXPECT_TRUE(StopEnabled());
    // The input opens after the click has returned. Playing before it is open would lose the
    // bytes, so the test waits here.
    ASSERT_TRUE(PumpUntil([this] { return instrument->IsInputOpen(); }));

    const std::vector<std::uint8_t> bytes = SysEx(300);
    ASSERT_TRUE(instrument->Play(bytes));
    EXPECT_TRUE(PumpUntil([this] { return Status() == "Bytes received: 300"; })) << Status();
    auto& progress = *guitest::FindControl<wxStaticText>(w, CTransferDlg::IDC_PROGRESS_TEXT);
    // The label begins with the count and goes on with a time that varies, so just its start is
    // compared.
    EXPECT_TRUE(PumpUntil([&] { return progress.GetLabel().utf8_string().rfind("300 bytes, 1 message, ", 0) == 0; }))
        << progress.GetLabel().utf8_string();
    EXPECT_NE(progress.GetLabel().Find("s since the first byte"), wxNOT_FOUND);
    EXPECT_TRUE(progress.IsShown());
    EXPECT_FALSE(guitest::FindControl<wxGauge>(w, CTransferDlg::IDC_PROGRESS)->IsShown())
        << "a receive has no end to show";
    // The summary of what came, once the receive has ended.
    std::string text;
    const int before = Answered();
    // The summary opens by itself after the receive has ended, so the click, the wait for the end
    // and the wait for the dialog's answer all run inside wxTEST_DIALOG. The status line is
    // checked before the dialog is waited for, to show that it is emptied by the end of the
    // transfer.
    const auto stop = [&] {
        guitest::Click(w, CTransferDlg::IDC_STOP);
        EXPECT_TRUE(PumpUntil([&w] { return w.Count(WM_TRANSFERDONE) == 1; }));
        EXPECT_EQ(Status(), "");
        guitest::PumpUntilAnswered(before + 1, &w.Dispatcher());
    };
    wxTEST_DIALOG(stop(), CExpectDialog<CSummaryDlg>(wxID_OK, [&](CSummaryDlg& dlg) {
                      EXPECT_EQ(dlg.GetTitle().utf8_string(), "Summary of 'received.syx'");
                      text = dlg.Text();
                  }));
    // The file is read back from disk byte for byte. Reading it after the transfer has ended
    // matters, as before that the received bytes need not have been written yet.
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), bytes);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(text.starts_with("300 bytes, 1 System Exclusive message.\n")) << text;
}

// Stop on Manual before anything came: the summary says so, and finds no "problems" in nothing.
TEST_F(MainWindowTest, AReceiveStoppedBeforeAnythingCameSaysNothingWasReceived)
{
    const std::string path = folder.Path("nothing.syx");
    CRecordingTransferDlg& w = MakeWindow();
    wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_RECEIVE), CExpectFileDialog(path).Saving(true),
                  wxExpectAny(wxID_OK).Describe("the Receive dialog"));
    ASSERT_TRUE(PumpUntil([this] { return instrument->IsInputOpen(); }));
    std::string text;
    const int before = Answered();
    const auto stop = [&] {
        guitest::Click(w, CTransferDlg::IDC_STOP);
        EXPECT_TRUE(guitest::PumpUntilAnswered(before + 1, &w.Dispatcher()));
    };
    wxTEST_DIALOG(stop(), CExpectDialog<CSummaryDlg>(wxID_OK, [&](CSummaryDlg& dlg) { text = dlg.Text(); }));
    EXPECT_EQ(text, "Nothing was received.\n");
    EXPECT_TRUE(messages.shown.empty());
}

// A requested bank with the box ticked: the receive ends by itself, and the summary shows that
// the bank arrived whole. Also takes the picture of the Receive dialog.
TEST_F(MainWindowTest, WithTheBoxARequestedBankEndsByItselfAndItsSummaryShows)
{
    // The box and its 2 seconds come from the settings, and the one stored command is the request
    // that the virtual instrument answers with its demo bank. Nothing in this test presses Stop.
    WriteSettings("[SETUP]\nQUIETSTOP=1\nQUIETSECONDS=2\n[DUMPCOMMANDS]\nNAME0=Whole bank\nCOMMAND0=F0 7D 10 11 F7\n");
    const char* screenshots = std::getenv("VARNHOLT_SCREENSHOTS");
    const auto picture = [&](const char* name) {
        return screenshots ? std::string(screenshots) + "/" + name : folder.Path(name);
    };
    const std::string path = folder.Path("bank.syx");
    CRecordingTransferDlg& w = MakeWindow();
    ShowAndWait();
    wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_RECEIVE), CExpectFileDialog(path).Saving(true),
                  CExpectDialog<CReceiveDlg>(wxID_OK, [&](CReceiveDlg& dlg) {
                      EXPECT_TRUE(guitest::FindControl<wxCheckBox>(dlg, CReceiveDlg::kStopWhenSilentId)->GetValue());
                      EXPECT_EQ(guitest::FindControl<wxSpinCtrl>(dlg, CReceiveDlg::kSilentSecondsId)->GetValue(), 2);
                      // The stored command is at index 1, not 0: the list has an entry ahead of
                      // the commands from the settings.
                      guitest::FindControl<wxListBox>(dlg, CReceiveDlg::kCommandListId)->SetSelection(1);
                      // Shown just for the picture and hidden again before the button is pressed,
                      // since under the test hook the dialog is not put on the screen by itself.
                      dlg.Show();
                      guitest::PumpFor(300ms);
                      EXPECT_TRUE(guitest::SaveScreenshot(dlg, picture("receive-dialog.png")));
                      dlg.Hide();
                      PressReceive(dlg);
                  }));
    std::string text;
    const int before = Answered();
    const auto quiet = [&] {
        // The silence that ends the receive passes during this wait. The reason is checked
        // afterwards, because a receive ended by Stop would lead to the same notification and the
        // same summary.
        ASSERT_TRUE(PumpUntil([&w] { return w.Count(WM_TRANSFERDONE) == 1; }));
        EXPECT_EQ(w.Engine().LastReceiveEnd(), ReceiveEnd::Quiet);
        EXPECT_FALSE(StopEnabled());
        guitest::PumpUntilAnswered(before + 1, &w.Dispatcher());
    };
    // Its picture is taken with its title bar, in ProgramWindowTest.
    wxTEST_DIALOG(quiet(), CExpectDialog<CSummaryDlg>(wxID_OK, [&](CSummaryDlg& dlg) { text = dlg.Text(); }));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), CVirtualInstrument::DemoBank());
    // The bank is 8 messages of 263 bytes, 2104 in all, so both numbers together show that no
    // message was cut.
    EXPECT_NE(text.find("2104 bytes, 8 System Exclusive messages.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Checksums: 8 right, 0 wrong.\n"), std::string::npos) << text;
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MainWindowTest, TheBoxIsRememberedAndAnOldSettingsFileLeavesItOff)
{
    WriteSettings("[SETUP]\nMIDIIN=0\nMIDIOUT=0\n");
    const std::string path = folder.Path("in.syx");
    struct Seen {
        // The initial values are the opposite of what the first dialog should show. If the
        // dialog's handler did not run, the checks of first would fail instead of passing on
        // defaults.
        bool on = true;
        int seconds = 0;
    };
    // Opens the Receive dialog, notes what it shows, sets the box to tick and receives (Manual).
    const auto receive = [&](bool tick) {
        Seen seen;
        wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_RECEIVE), CExpectFileDialog(path).Saving(true),
                      CExpectDialog<CReceiveDlg>(wxID_OK, [&](CReceiveDlg& dlg) {
                          auto* box = guitest::FindControl<wxCheckBox>(dlg, CReceiveDlg::kStopWhenSilentId);
                          // Read before the box is changed two lines further down, so the result
                          // tells what was remembered and not what this call sets.
                          seen = {box->GetValue(),
                                  guitest::FindControl<wxSpinCtrl>(dlg, CReceiveDlg::kSilentSecondsId)->GetValue()};
                          box->SetValue(tick);
                          PressReceive(dlg);
                      }));
        guitest::Click(*window, CTransferDlg::IDC_STOP);
        return seen;
    };
    MakeWindow();
    const Seen first = receive(true);
    EXPECT_FALSE(first.on) << "an old file: a receive runs until Stop, as it always did";
    EXPECT_EQ(first.seconds, 2);
    // A new CSettings reads the value from the file, which shows that it was written there and is
    // not merely kept by the window.
    EXPECT_EQ(CSettings(settingsPath).ReadSetup().quietStop, 1);

    // A second window on the same file: it can know of the ticked box from the settings alone.
    // This time the box is cleared, and the file must take that up as well.
    MakeWindow();
    EXPECT_TRUE(receive(false).on);
    EXPECT_EQ(CSettings(settingsPath).ReadSetup().quietStop, 0);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MainWindowTest, CheckFileOnTheContextMenuShowsTheSummaryOfTheChosenFile)
{
    std::vector<std::uint8_t> bank = CVirtualInstrument::DemoBank();
    // The demo bank's messages are 263 bytes long, so the second begins at byte 263 and this
    // changes its byte 10. Flipping the lowest bit leaves a data byte below 0x80, so the message
    // keeps its shape and just its checksum no longer fits: 7 right, 1 wrong.
    bank[263 + 10] ^= 0x01;  // a data byte of the second message
    const std::string path = folder.Path("bank.syx");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    }
    CRecordingTransferDlg& w = MakeWindow();
    ShowAndWait();
    const int before = Answered();
    // The menu runs a loop of its own: its second item is chosen from a timer, with the keyboard.
    CLater choose(500ms, [] {
        wxUIActionSimulator keys;
        keys.Char(WXK_DOWN);
        keys.Char(WXK_DOWN);
        keys.Char(WXK_RETURN);
    });
    std::string text;
    auto open = [&] {
        guitest::RealKey(w, WXK_F10, wxMOD_SHIFT);
        // Two answers: the file dialog that the menu item opens, and the summary.
        guitest::PumpUntilAnswered(before + 2, &w.Dispatcher());
    };
    wxTEST_DIALOG(open(), CExpectFileDialog(path).Saving(false),
                  CExpectDialog<CSummaryDlg>(wxID_OK, [&](CSummaryDlg& dlg) { text = dlg.Text(); }));
    EXPECT_NE(text.find("Checksums: 7 right, 1 wrong.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Message 2 (at byte 263, virtual instrument dump)"), std::string::npos) << text;
    EXPECT_TRUE(messages.shown.empty());
}

// Check file reads the file off the window's thread: one that hangs leaves the window answering
// and shows its summary once it answers; an empty file and a folder say what they are.
TEST_F(MainWindowTest, CheckFileWaitsForAFileThatHangsAndNamesWhatItCannotRead)
{
    CRecordingTransferDlg& w = MakeWindow(WindowOptions{std::nullopt, true});
    ShowAndWait();
    // Sends the menu item's event directly and returns how long the handler kept the window's
    // thread. The file dialog is answered within that time, so the limit in the first case covers
    // it too.
    const auto checkFile = [&w] {
        wxCommandEvent choose(wxEVT_MENU, CTransferDlg::IDM_CHECKFILE);
        const auto start = std::chrono::steady_clock::now();
        w.ProcessWindowEvent(choose);
        return std::chrono::steady_clock::now() - start;
    };

    const std::string bank = folder.Write("bank.syx", CVirtualInstrument::DemoBank());
    CHangingFolder hanging(CHangingFolder::Read);
    w.Engine().SetFileOpener(hanging.Opener());
    std::string text;
    int before = Answered();
    // Starts as true so that the check below fails if the pumping is left before the value is
    // taken. While the file hangs, the file dialog is the one dialog that may have been answered.
    bool shownWhileHanging = true;
    wxTEST_DIALOG(
        {
            EXPECT_LT(checkFile(), CMidi::kFileAnswerTime + 500ms);
            ASSERT_TRUE(hanging.WaitUntilHanging());
            guitest::PumpFor(300ms, &w.Dispatcher());
            shownWhileHanging = Answered() > before + 1;
            hanging.Release();
            guitest::PumpUntilAnswered(before + 2, &w.Dispatcher());
        },
        CExpectFileDialog(bank).Saving(false),
        CExpectDialog<CSummaryDlg>(wxID_OK, [&](CSummaryDlg& dlg) { text = dlg.Text(); }));
    EXPECT_FALSE(shownWhileHanging);
    EXPECT_EQ(text.rfind("2104 bytes, 8 System Exclusive messages.\n", 0), 0u) << text;
    // Goes back to opening files in the normal way. The next two cases are about an empty file and
    // a folder, and neither is meant to hang.
    w.Engine().SetFileOpener({});

    const std::string empty = folder.Write("empty.syx", std::string());
    wxTEST_DIALOG(checkFile(), CExpectFileDialog(empty).Saving(false),
                  CExpectDialog<CSummaryDlg>(wxID_OK, [&](CSummaryDlg& dlg) { text = dlg.Text(); }));
    EXPECT_EQ(text, "The file holds nothing.\n");

    const std::string dir = folder.Path("folder.syx");
    std::filesystem::create_directory(dir);
    wxTEST_DIALOG(checkFile(), CExpectFileDialog(dir).Saving(false),
                  CExpectMessageBox("File could not be opened: 5 (" + dir + ": Is a directory)", MB_ICONHAND, wxID_OK,
                                    "Varnholt"));
}

TEST_F(MainWindowTest, TheSetupButtonsOpenTheirDialogs)
{
    CRecordingTransferDlg& w = MakeWindow();
    for (int id : {static_cast<int>(CTransferDlg::IDC_COMMANDS), static_cast<int>(CTransferDlg::IDC_MIDI)}) {
        SCOPED_TRACE(id);
        std::string title;
        // The dialogs are taken as plain wxDialog, so this test depends on neither of their
        // classes. That the title is set and is not the main window's shows that a dialog of its
        // own was opened.
        auto remember = [&title](wxDialog& dialog) { title = dialog.GetTitle().utf8_string(); };
        wxTEST_DIALOG(guitest::Click(w, id), CExpectDialog<wxDialog>(wxID_CANCEL, remember));
        EXPECT_NE(title, "");
        EXPECT_NE(title, w.GetTitle().utf8_string());
    }
    guitest::PumpFor(100ms, &w.Dispatcher());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(settingsPath)) << "a cancelled dialog must not write the settings";
}

// ---------------------------------------------------------------------------------------------
// The command line

TEST_F(MainWindowTest, ACommandLineFileIsSentAndTheWindowEndsWhenItIsDone)
{
    const std::vector<std::uint8_t> bytes = SysEx(2500);
    const std::string path = folder.Write("auto dump.syx", bytes);
    CRecordingTransferDlg& w = MakeWindow(WindowOptions{path, false});
    EXPECT_TRUE(w.IsAutoSend());
    EXPECT_TRUE(StopEnabled());
    EXPECT_EQ(w.Engine().GetFileName(), path);

    // The action is empty, so nothing presses a button: the modal loop can end only because the
    // window ends itself after the transfer. That way of ending gives wxID_CANCEL, while the Exit
    // button gives wxID_OK.
    EXPECT_EQ(guitest::RunModal(w, [] {}), wxID_CANCEL);
    EXPECT_EQ(w.Count(WM_TRANSFERDONE), 1);
    EXPECT_EQ(instrument->CapturedStream(), bytes);
    EXPECT_FALSE(w.HasEngine());
    EXPECT_FALSE(instrument->IsOutputOpen());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(w.ExitStatus(), 0);
}

// A MIDI file named on the command line sends its SysEx alone, as Send does, and the window ends;
// a malformed one says where, sends nothing, stays on the screen and the status says it failed.
TEST_F(MainWindowTest, ACommandLineMidiFileSendsItsSysExAloneAndAMalformedOneNothing)
{
    const std::vector<std::uint8_t> song = PacketSong();
    CRecordingTransferDlg& w = MakeWindow(WindowOptions{folder.Write("song.mid", song), false});
    EXPECT_EQ(guitest::RunModal(w, [] {}), wxID_CANCEL);
    EXPECT_EQ(instrument->CapturedStream(), PacketSongSysEx());
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
    EXPECT_EQ(w.ExitStatus(), 0);

    const std::string bad = folder.Write("cut.mid", std::vector<std::uint8_t>(song.begin(), song.end() - 2));
    // Makes a new window and destroys the first, so w must not be used from here on. The new
    // instrument starts with an empty capture, and the check for no bytes at the end is about the
    // malformed file alone. The recorder is shared, but the first send left it empty.
    CRecordingTransferDlg& cut = MakeWindow(WindowOptions{bad, false});
    bool openAfterTheMessage = false;
    EXPECT_EQ(guitest::RunModal(cut,
                                [&] {
                                    EXPECT_TRUE(PumpUntil([this] { return !messages.shown.empty(); }));
                                    guitest::PumpFor(200ms, &cut.Dispatcher());
                                    // Taken after 200 ms of further pumping, time enough for a
                                    // window that ends itself to do so. The result wxID_OK then
                                    // confirms that it was the click on Exit that ended it.
                                    openAfterTheMessage = cut.IsModal();
                                    guitest::Click(cut, wxID_OK);
                                }),
              wxID_OK);
    EXPECT_TRUE(openAfterTheMessage);
    EXPECT_EQ(messages.shown,
              (std::vector<ShownMessage>{{"\"" + bad +
                                              "\" is not a Standard MIDI File that can be read: track 1, offset 14: "
                                              "the chunk's length, 24 bytes, runs past the end of the file; nothing "
                                              "was sent.",
                                          MB_ICONHAND}}));
    EXPECT_EQ(instrument->CapturedBytes(), 0u);
    EXPECT_EQ(cut.ExitStatus(), 1);
}

// A send that may have damaged the instrument's data must not vanish with the window that a
// script opened: its warning is shown and the window stays until the user ends it.
TEST_F(MainWindowTest, ACommandLineSendThatMissedCyclesStaysOnTheScreenWithItsWarning)
{
    const std::vector<std::uint8_t> bytes = SysEx(2500);
    const std::string path = folder.Write("auto dump.syx", bytes);
    CRecordingTransferDlg& w = MakeWindow(WindowOptions{path, false});
    // The instrument calls this when data reaches it, so cycles are missed in the middle of the
    // send. The bytes still arrive whole here, yet the exit status has to be 1, because the
    // program cannot know that.
    instrument->SetListener([this](const std::uint8_t*, std::size_t) { instrument->MissCycles(1); });
    bool openAfterTheEnd = false;
    const int result = guitest::RunModal(w, [&] {
        EXPECT_TRUE(PumpUntil([&] { return w.Count(WM_TRANSFERDONE) == 1; }));
        guitest::PumpFor(300ms, &w.Dispatcher());
        openAfterTheEnd = w.IsModal();
        guitest::Click(w, wxID_OK);
    });
    EXPECT_TRUE(openAfterTheEnd) << "the window ended by itself";
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(instrument->CapturedStream(), bytes);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown.front().text,
              "The JACK server skipped processing cycles during the send: the "
              "instrument may have received damaged data. Send the file again.");
    EXPECT_EQ(w.ExitStatus(), 1);
}

TEST_F(MainWindowTest, AMissingCommandLineFileIsReportedAndStopThenEndsTheWindow)
{
    CRecordingTransferDlg& w = MakeWindow(WindowOptions{folder.Path("missing.syx"), true});
    const int before = Answered();
    bool openAfterTheMessage = false;
    bool stopEnabledAfterTheMessage = false;
    // A value that no button gives, so a run in which the modal loop did not take place cannot
    // pass for a result.
    int result = wxID_NONE;
    auto run = [&] {
        result = guitest::RunModal(w, [&] {
            guitest::PumpUntilAnswered(before + 1);
            guitest::PumpFor(200ms);
            openAfterTheMessage = w.IsModal();
            // Stop stays enabled although no transfer came about: in a window started with a file
            // it is the way to end the window, which the click below then does.
            stopEnabledAfterTheMessage = StopEnabled();
            guitest::Click(w, CTransferDlg::IDC_STOP);
        });
    };
    wxTEST_DIALOG(run(), CExpectMessageBox("File could not be opened: 2 (" + folder.Path("missing.syx") +
                                               ": No such file or directory)",
                                           MB_ICONHAND, wxID_OK, "Varnholt"));
    EXPECT_EQ(w.ExitStatus(), 1);
    EXPECT_TRUE(openAfterTheMessage);
    EXPECT_TRUE(stopEnabledAfterTheMessage);
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_FALSE(w.HasEngine());
}

// The saved output is not there: the send from the command line fails with its message, the
// window ends as after any send, and the program's status says that it failed.
TEST_F(MainWindowTest, ACommandLineSendToAMissingOutputEndsWithAFailure)
{
    WriteSettings("[SETUP]\nMIDIOUT=0\nMIDIOUTNAME=VirMIDI 0-0\n");
    CRecordingTransferDlg& w = MakeWindow(WindowOptions{folder.Write("bank.syx", SysEx(100)), false});
    // The empty function presses nothing, so wxID_CANCEL shows that the window ended by itself. In
    // contrast to a malformed or missing file, a missing output does not keep it open; the failure
    // is left to the exit status.
    EXPECT_EQ(guitest::RunModal(w, {}), wxID_CANCEL);
    EXPECT_EQ(messages.shown,
              (std::vector<ShownMessage>{{"The MIDI output 'VirMIDI 0-0' is not available.", MB_ICONHAND}}));
    EXPECT_EQ(w.ExitStatus(), 1);
    EXPECT_TRUE(instrument->CapturedStream().empty());
}

// A file opened from the desktop (--open): asked about once the window is up, sent only on Yes.

// Two messages, 2104 bytes in all.
std::vector<std::uint8_t> TwoMessageBank()
{
    // 1000 and 1104 bytes, each a whole message with its own F0 and F7, which gives the 2104 bytes
    // and 2 messages that the question names.
    std::vector<std::uint8_t> bank = SysEx(1000);
    const std::vector<std::uint8_t> second = SysEx(1104);
    bank.insert(bank.end(), second.begin(), second.end());
    return bank;
}

// The question gives the file's name without its folder, its size and number of messages, and the
// output it would go to. The tests compare the whole text, so a change of wording in the program
// has to be made here too.
const char* const kOpenQuestion = "Send 'bank.syx' (2104 bytes, 2 messages) to 'Varnholt Virtual Instrument'?";

TEST_F(MainWindowTest, AnOpenedFileIsSentOnYesAndTheWindowEndsWhenItIsDone)
{
    const std::vector<std::uint8_t> bank = TwoMessageBank();
    CRecordingTransferDlg& w = MakeWindow(WindowOptions{std::nullopt, true, folder.Write("bank.syx", bank)});
    // In contrast to a file for sending at once, an opened file leaves the window idle until the
    // question has been answered.
    EXPECT_FALSE(w.IsAutoSend());
    EXPECT_FALSE(StopEnabled());
    const int before = Answered();
    int result = wxID_NONE;
    auto run = [&] { result = guitest::RunModal(w, [&] { guitest::PumpUntilAnswered(before + 1); }); };
    wxTEST_DIALOG(run(), CExpectMessageBox(kOpenQuestion, MB_OK, wxID_YES, "Varnholt"));
    // After Yes no button is pressed, so the window has ended by itself once the send was done.
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(w.Count(WM_TRANSFERDONE), 1);
    EXPECT_EQ(instrument->CapturedStream(), bank);
    EXPECT_FALSE(w.HasEngine());
}

TEST_F(MainWindowTest, AnOpenedFileIsNotSentOnNoAndTheWindowStaysIdle)
{
    CRecordingTransferDlg& w =
        MakeWindow(WindowOptions{std::nullopt, true, folder.Write("bank.syx", TwoMessageBank())});
    const int before = Answered();
    bool openAfterNo = false;
    // Starts as true, the wrong value, so that it has to be set by a look at the button after the
    // answer.
    bool stopEnabledAfterNo = true;
    auto run = [&] {
        guitest::RunModal(w, [&] {
            guitest::PumpUntilAnswered(before + 1);
            // Half a second in which a send started in spite of the No, or a window closing by
            // itself, would show.
            guitest::PumpFor(500ms);
            openAfterNo = w.IsModal();
            stopEnabledAfterNo = StopEnabled();
            guitest::Click(w, wxID_OK);
        });
    };
    wxTEST_DIALOG(run(), CExpectMessageBox(kOpenQuestion, MB_OK, wxID_NO, "Varnholt"));
    EXPECT_TRUE(openAfterNo);
    EXPECT_FALSE(stopEnabledAfterNo);
    EXPECT_EQ(w.Count(WM_TRANSFERDONE), 0);
    EXPECT_TRUE(instrument->CapturedStream().empty());
    EXPECT_EQ(instrument->OutputOpenCount(), 0);
}

// The opened file is on a folder that stops answering: the window answers meanwhile, says what
// it waits for, and Exit ends it at once; once the file answers, the question comes.
TEST_F(MainWindowTest, AnOpenedFileThatHangsLeavesTheWindowAnsweringUntilItAnswers)
{
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the file answers" : "Exit while it hangs");
        CHangingFolder hanging(CHangingFolder::Read);
        CRecordingTransferDlg& w =
            MakeWindow(WindowOptions{std::nullopt, true, folder.Write("bank.syx", TwoMessageBank())});
        // This works because the opened file is read once the modal loop runs, not during
        // construction. If the window read it earlier, the hanging opener would come too late and
        // WaitUntilHanging would fail.
        w.Engine().SetFileOpener(hanging.Opener());
        const int before = Answered();
        std::string statusWhileHanging;
        bool askedWhileHanging = true;
        std::chrono::steady_clock::duration exitTook{};
        auto run = [&] {
            guitest::RunModal(w, [&] {
                ASSERT_TRUE(hanging.WaitUntilHanging());
                // Longer than kFileAnswerTime, so the window has given up waiting directly and has
                // to show in its status line what it is waiting for.
                guitest::PumpFor(CMidi::kFileAnswerTime + 300ms);
                statusWhileHanging = Status();
                askedWhileHanging = Answered() > before;
                if (answers) {
                    hanging.Release();
                    guitest::PumpUntilAnswered(before + 1);
                }
                // Measures the click on Exit alone. In the second pass the file still hangs at
                // this point, so a window that waited for its reader on closing would exceed the
                // limit of one second.
                const auto start = std::chrono::steady_clock::now();
                guitest::Click(w, wxID_OK);
                exitTook = std::chrono::steady_clock::now() - start;
            });
        };
        // Just the pass in which the file answers leads to the question. In the other pass the
        // window has gone before the question could come, so no dialog may be expected.
        if (answers) {
            wxTEST_DIALOG(run(), CExpectMessageBox(kOpenQuestion, MB_OK, wxID_NO, "Varnholt"));
        } else {
            run();
        }
        EXPECT_EQ(statusWhileHanging, "Reading 'bank.syx'...");
        EXPECT_FALSE(askedWhileHanging);
        EXPECT_LT(exitTook, 1s);
        EXPECT_FALSE(w.HasEngine());
        EXPECT_TRUE(instrument->CapturedStream().empty());
        EXPECT_EQ(w.ExitStatus(), 0);
        window.reset();
    }
}

// What is no regular file is named and not waited on (a FIFO without a writer held the window in
// its open); the send it was given to fails, and the program says so with its status.
TEST_F(MainWindowTest, AnOpenedFolderOrPipeIsNamedAndEndsWithAFailure)
{
    const std::string fifo = folder.Path("pipe.syx");
    // Nobody opens the other end of the pipe, so a plain blocking open for reading would not
    // return. The test would then hang at this case rather than fail on a text.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = folder.Path("folder.syx");
    std::filesystem::create_directory(dir);
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {dir, "File could not be opened: 5 (" + dir + ": Is a directory)"},
        {fifo, "File could not be opened: \"" + fifo +
                   "\" is not a regular file (a pipe or a device, say), whose data may never end or come."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CRecordingTransferDlg& w = MakeWindow(WindowOptions{std::nullopt, true, c.path});
        const int before = Answered();
        int result = wxID_NONE;
        auto run = [&] {
            result = guitest::RunModal(w, [&] {
                guitest::PumpUntilAnswered(before + 1);
                // As with a missing command-line file, the window stays after the message and Stop
                // ends it, here with wxID_CANCEL.
                guitest::Click(w, CTransferDlg::IDC_STOP);
            });
        };
        wxTEST_DIALOG(run(), CExpectMessageBox(c.message, MB_ICONHAND, wxID_OK, "Varnholt"));
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_EQ(w.ExitStatus(), 1);
        EXPECT_EQ(instrument->OutputOpenCount(), 0);
        window.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// About

void ExpectAboutBox(CAboutDlg& about)
{
    // Shared by the tests of F1 and of the context menu. The texts are gathered from the direct
    // children in creation order and compared as a whole, so an added or missing control fails the
    // check; pictures are counted apart, having no text to compare.
    EXPECT_EQ(about.GetId(), CAboutDlg::kDialogId);
    EXPECT_EQ(about.GetTitle(), "About Varnholt");
    std::vector<std::string> texts;
    int pictures = 0;
    for (wxWindow* child : about.GetChildren()) {
        if (dynamic_cast<wxStaticBitmap*>(child))
            ++pictures;
        else
            texts.push_back(child->GetLabel().utf8_string());
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(texts, (std::vector<std::string>{"Varnholt  V1.0", "&OK"}));
    EXPECT_NE(dynamic_cast<wxButton*>(about.FindWindow(wxID_OK)), nullptr);
}

TEST_F(MainWindowTest, F1OpensTheAboutBox)
{
    CRecordingTransferDlg& w = MakeWindow();
    ShowAndWait();
    const int before = Answered();
    auto press = [&] {
        guitest::RealKey(w, WXK_F1);
        guitest::PumpUntilAnswered(before + 1, &w.Dispatcher());
    };
    wxTEST_DIALOG(press(), CExpectDialog<CAboutDlg>(wxID_OK, ExpectAboutBox));
}

TEST_F(MainWindowTest, TheContextMenuOpensTheAboutBox)
{
    // One way to bring up the menu. All three are tried on the same window in turn, so each also
    // has to leave it in a state where the next one works.
    struct Way {
        const char* name;
        std::function<void(wxWindow&)> open;
    };
    const Way ways[] = {
        {"right mouse button",
         [this](wxWindow&) { guitest::RealClick(Control(CTransferDlg::IDC_STATUS), wxMOUSE_BTN_RIGHT); }},
        {"Shift+F10", [](wxWindow& w) { guitest::RealKey(w, WXK_F10, wxMOD_SHIFT); }},
        {"menu key", [](wxWindow& w) { guitest::RealKey(w, WXK_MENU); }},
    };
    CRecordingTransferDlg& w = MakeWindow();
    ShowAndWait();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const int before = Answered();
        // The menu runs a loop of its own: its item is chosen from a timer, with the keyboard.
        CLater choose(500ms, [] {
            wxUIActionSimulator keys;
            // One step down reaches the first item, About. The timer is needed because the call
            // that opens the menu does not return until the menu has closed.
            keys.Char(WXK_DOWN);
            keys.Char(WXK_RETURN);
        });
        auto open = [&] {
            way.open(w);
            guitest::PumpUntilAnswered(before + 1, &w.Dispatcher());
        };
        wxTEST_DIALOG(open(), CExpectDialog<CAboutDlg>(wxID_OK, ExpectAboutBox));
    }
}

// ---------------------------------------------------------------------------------------------
// Closing

TEST_F(MainWindowTest, ExitEscapeAndTheCloseBoxEndTheWindowAndTheEngine)
{
    struct Way {
        const char* name;
        std::function<void(CRecordingTransferDlg&)> close;
    };
    const Way ways[] = {
        {"Exit", [](CRecordingTransferDlg& w) { guitest::Click(w, wxID_OK); }},
        {"Escape", [](CRecordingTransferDlg& w) { guitest::RealKey(w, WXK_ESCAPE); }},
        {"close box", [](CRecordingTransferDlg& w) { w.Close(); }},
    };
    // Thru opens both ports at the start, so there is something for closing to release. Without
    // it, the checks for closed ports would hold from the beginning.
    WriteSettings("[SETUP]\nACTIVATEMIDITHRU=1\n");
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        CRecordingTransferDlg& w = MakeWindow();
        ASSERT_TRUE(instrument->IsInputOpen());
        const int result = guitest::RunModal(w, [&] {
            guitest::PumpFor(200ms);
            way.close(w);
        });
        // The result is compared for the Exit button alone; for Escape and the close box just the
        // end of the window and its engine is checked.
        if (std::string(way.name) == "Exit") {
            EXPECT_EQ(result, wxID_OK);
        }
        EXPECT_FALSE(w.HasEngine());
        EXPECT_FALSE(instrument->IsInputOpen());
        EXPECT_FALSE(instrument->IsOutputOpen());
        // Each pass has a new instrument, so the counts start at 0. Exactly 1 means that the port
        // was closed and that no second close followed from the engine's own end.
        EXPECT_EQ(instrument->InputCloseCount(), 1);
        EXPECT_EQ(instrument->OutputCloseCount(), 1);
    }
}

TEST_F(MainWindowTest, ClosingDuringASendWithAMessageWaitingDoesNotHang)
{
    // 50000 bytes are 48 full blocks and one of 848, so with one block pending the send is far
    // from its end when the window closes.
    const std::string path = folder.Write("long.syx", SysEx(50000));
    CRecordingTransferDlg& w = MakeWindow();
    instrument->SetCompletion(CVirtualDriver::Completion::Manual);
    wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_SEND), CExpectFileDialog(path));
    ASSERT_TRUE(PumpUntil([this] { return instrument->PendingOutputBlocks() == 1; }));

    const int result = guitest::RunModal(w, [&] {
        // A send is already running, so this one is refused and its notification is put in the
        // dispatcher's queue. It is not served before the window closes, which is the state this
        // test is about.
        w.Engine().StartSend();  // refused: its message waits in the queue
        EXPECT_FALSE(w.Dispatcher().Empty());
        guitest::Click(w, wxID_OK);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_FALSE(w.HasEngine());
    EXPECT_FALSE(instrument->IsOutputOpen());
    EXPECT_EQ(instrument->PendingOutputBlocks(), 0u);
    // Without a dispatcher, as the engine has ended. Anything still queued for it would have to
    // show up in the recorder now.
    guitest::PumpFor(100ms);
    EXPECT_TRUE(messages.shown.empty()) << "a message of an engine that has gone";
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST_F(MainWindowTest, NothingOverlapsOrIsCutAndTheColumnsLineUp)
{
    CRecordingTransferDlg& w = MakeWindow();
    ShowAndWait();
    auto rect = [this](int id) { return Control(id).GetScreenRect(); };

    // Every leaf control: inside the window, at least its best size, apart from the others.
    std::vector<wxWindow*> leaves;
    // Goes down the whole tree but keeps only controls without children that are not group boxes.
    // A group box surrounds its buttons on purpose and would fail the test for overlaps.
    std::function<void(wxWindow&)> collect = [&](wxWindow& parent) {
        for (wxWindow* child : parent.GetChildren()) {
            if (child->GetChildren().empty() && !dynamic_cast<wxStaticBox*>(child))
                leaves.push_back(child);
            collect(*child);
        }
    };
    collect(w);
    ASSERT_EQ(leaves.size(), 14u);  // 4 pictures, 7 buttons, the status line, the progress bar and text
    // The client area is moved to screen coordinates because the controls are measured in them as
    // well; positions relative to different parents could not be compared.
    const wxRect client(w.ClientToScreen(wxPoint(0, 0)), w.GetClientSize());
    for (wxWindow* leaf : leaves) {
        const std::string name = std::to_string(leaf->GetId()) + " " + leaf->GetLabel().utf8_string();
        EXPECT_TRUE(client.Contains(leaf->GetScreenRect())) << name;
        if (dynamic_cast<wxButton*>(leaf)) {
            EXPECT_GE(leaf->GetSize().GetWidth(), leaf->GetBestSize().GetWidth()) << name;
            EXPECT_GE(leaf->GetSize().GetHeight(), leaf->GetBestSize().GetHeight()) << name;
        }
        // Compares each control with each other one, so a fault is reported from both sides, once
        // under each name.
        for (wxWindow* other : leaves) {
            if (other != leaf) {
                EXPECT_FALSE(leaf->GetScreenRect().Intersects(other->GetScreenRect())) << name;
            }
        }
    }

    // The groups: Functions on the left, Setup at the top right, each holding its buttons.
    auto group = [&w](const char* label) {
        for (wxWindow* child : w.GetChildren())
            if (dynamic_cast<wxStaticBox*>(child) && child->GetLabel() == label)
                return child->GetScreenRect();
        // An empty rectangle is handed back after the failure has been noted, so the function has
        // a result and the comparisons that follow can still run.
        ADD_FAILURE() << "no group " << label;
        return wxRect();
    };
    const wxRect functions = group("Functions");
    const wxRect setup = group("Setup");
    EXPECT_LT(functions.GetRight(), setup.GetLeft());
    EXPECT_EQ(functions.GetTop(), setup.GetTop());
    EXPECT_LT(setup.GetBottom(), rect(CTransferDlg::IDC_STATUS).GetTop());
    EXPECT_LT(rect(CTransferDlg::IDC_STATUS).GetBottom(), rect(wxID_OK).GetTop());
    for (int id : {CTransferDlg::IDC_RECEIVE, CTransferDlg::IDC_SEND, CTransferDlg::IDC_STOP, CTransferDlg::IDC_COPY})
        EXPECT_TRUE(functions.Contains(rect(id))) << id;
    for (int id : {CTransferDlg::IDC_COMMANDS, CTransferDlg::IDC_MIDI})
        EXPECT_TRUE(setup.Contains(rect(id))) << id;

    // Rows line up across the columns; buttons of a column have one width and one left edge.
    EXPECT_EQ(rect(CTransferDlg::IDC_RECEIVE).GetTop(), rect(CTransferDlg::IDC_COMMANDS).GetTop());
    EXPECT_EQ(rect(CTransferDlg::IDC_SEND).GetTop(), rect(CTransferDlg::IDC_MIDI).GetTop());
    EXPECT_EQ(rect(CTransferDlg::IDC_COPY).GetBottom(), rect(wxID_OK).GetBottom());
    for (int id : {CTransferDlg::IDC_SEND, CTransferDlg::IDC_STOP, CTransferDlg::IDC_COPY}) {
        EXPECT_EQ(rect(id).GetLeft(), rect(CTransferDlg::IDC_RECEIVE).GetLeft()) << id;
        EXPECT_EQ(rect(id).GetWidth(), rect(CTransferDlg::IDC_RECEIVE).GetWidth()) << id;
    }
    for (int id : {static_cast<int>(CTransferDlg::IDC_MIDI), static_cast<int>(wxID_OK),
                   static_cast<int>(CTransferDlg::IDC_STATUS)}) {
        EXPECT_EQ(rect(id).GetLeft(), rect(CTransferDlg::IDC_COMMANDS).GetLeft()) << id;
        EXPECT_EQ(rect(id).GetWidth(), rect(CTransferDlg::IDC_COMMANDS).GetWidth()) << id;
    }
    const wxWindow& status = Control(CTransferDlg::IDC_STATUS);
    // The line is empty at this point, so its size is measured against the longest text it may
    // have to show.
    EXPECT_GE(status.GetSize().GetWidth(), status.GetTextExtent("Bytes received: 2147483647").GetWidth());
    EXPECT_GE(status.GetSize().GetHeight(), status.GetCharHeight());

    // The picture for the documentation, taken during a send; VARNHOLT_SCREENSHOTS names the folder.
    w.EnableStop(true);
    // No transfer is running; the notification is sent by hand to give the picture a steady status
    // line.
    w.Dispatcher().Send(&w, WM_BYTESSENT, 0, 2500);
    const char* screenshots = std::getenv("VARNHOLT_SCREENSHOTS");
    const std::string picture =
        screenshots ? std::string(screenshots) + "/main-window.png" : folder.Path("main-window.png");
    ASSERT_TRUE(guitest::SaveScreenshot(w, picture));
    // A rough check that a real picture was written and not an empty file.
    EXPECT_GT(std::filesystem::file_size(picture), 1000u);
}

// ---------------------------------------------------------------------------------------------
// Identify instrument

TEST_F(MainWindowTest, IdentifyWaitsWithoutBlockingThenShowsTheAnswerAndGivesThruItsPortsBack)
{
    CRecordingTransferDlg& w = MakeWindow();
    ShowAndWait();
    // Opens the ports for thru. The question to the instruments needs them too, and the end of the
    // test checks that thru has its setting and its input back.
    w.Engine().SetThru(1);
    ASSERT_TRUE(instrument->IsInputOpen());
    // Leaves just the bytes of the request in the capture, which is compared as a whole below.
    instrument->ClearCapture();

    wxCommandEvent choose(wxEVT_MENU, CTransferDlg::IDM_IDENTIFY);
    const auto start = std::chrono::steady_clock::now();
    w.ProcessWindowEvent(choose);
    // Sending the event returns as soon as the handler does, so the time taken shows whether it
    // waited for the reply. The status line stands for the wait until the answer has been shown.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "the wait must not run on the UI thread";
    EXPECT_EQ(Status(), "Asking the instruments who they are...");
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_TRUE(PumpUntil([&] { return !messages.shown.empty(); }));
    EXPECT_EQ(messages.shown[0].text,
              "These instruments answered:\ndevice 10: manufacturer 7D (non-commercial), family 00 00, model 00 00, "
              "version 01 00 00 00\n");
    EXPECT_EQ(messages.shown[0].type, MB_OK);
    // The universal identity request of MIDI; its third byte, 7F, addresses every device.
    EXPECT_EQ(instrument->CapturedStream(), (std::vector<std::uint8_t>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    EXPECT_EQ(w.Engine().GetThru(), 1);
    EXPECT_TRUE(instrument->IsInputOpen());
    EXPECT_EQ(Status(), "");
}

TEST_F(MainWindowTest, IdentifyWithoutAnAnswerSaysSoAndClosingTheWindowEndsTheWait)
{
    MakeWindow();
    ShowAndWait();
    // The request's block is left pending and so is not received, which means that no reply can
    // come and the wait has to run out. Thru is off here, so both ports must be closed again
    // afterwards.
    instrument->SetCompletion(CVirtualDriver::Completion::Manual);  // the request never arrives
    wxCommandEvent choose(wxEVT_MENU, CTransferDlg::IDM_IDENTIFY);
    window->ProcessWindowEvent(choose);
    ASSERT_TRUE(PumpUntil([&] { return !messages.shown.empty(); }));
    EXPECT_EQ(messages.shown[0], (ShownMessage{kNoIdentityReplyText, MB_ICONEXCLAMATION}));
    EXPECT_FALSE(instrument->IsInputOpen());
    EXPECT_FALSE(instrument->IsOutputOpen());

    // Asked again and the window ended during the wait (the ports go with the drivers): nothing
    // is shown afterwards, and nothing runs on a window that is gone.
    messages.shown.clear();
    window->ProcessWindowEvent(choose);
    // The open input shows that the second wait has really begun. Otherwise the window would be
    // destroyed while idle and the test would prove nothing.
    EXPECT_TRUE(instrument->IsInputOpen());
    window.reset();
    // The driver went with its window, so the pointer is cleared rather than left dangling for the
    // rest of the test.
    instrument = nullptr;
    // Leaves time for a timer or a notification of the ended wait to fire. It runs without a
    // dispatcher, since that belonged to the window.
    guitest::PumpFor(2500ms);
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
