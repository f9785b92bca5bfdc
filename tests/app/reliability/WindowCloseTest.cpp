// The main window closed at every stage of a send and a receive, by Exit, Escape and the close box,
// with no engine message waiting, with one posted but not yet shown, and with its message box on
// the screen: the window ends within a second, the ports and the file end closed, no thread of the
// engine remains, and a received file holds the bytes written before the close. And a command-line
// send that ends while one of the program's dialogs is open ends the window once the dialog closes.
#include "app/CAboutDlg.h"
#include "app/CTransferDlg.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "engine/platform/CTextClipboard.h"
#include "flows/CReceiveDlg.h"
#include "flows/CSummaryDlg.h"
#include "tests/support/CTempFolder.h"
#include "tests/support/gui/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The window must be gone this soon after the close: a bound on hanging (a join on a thread that
// cannot end), not a speed figure. At rest it takes well under half a second; the bound leaves room
// for sanitizer builds on a machine whose cores are all busy.
constexpr auto kTeardownBound = 5s;

const char* const kChunkRefused = "Could not send MIDI OUT Long Message.";
const char* const kTransferRunning = "A transfer is running. Stop it first.";

enum class Stage {
    SendBeforeFirstCompletion,  // the first chunk handed to the port, nothing completed
    SendBetweenChunks,          // a chunk completed on the wire, its completion not yet handled
    SendChunkRefused,           // the port refused the second chunk, which ends the send
    SendEnded,                  // every chunk sent and the transfer done
    ReceiveListening,           // the input open with its blocks queued, nothing arrived
    ReceiveMidMessage,          // whole blocks written, the rest of a message in the port
    ReceiveAfterRequest,        // the request sent and its answer arriving
};
enum class Waiting {
    Nothing,         // no engine message in the dispatcher's queue
    MessagePosted,   // an engine message posted, its box not yet shown
    MessageShowing,  // the window is closed while that message's box is on the screen
};
enum class Way { Exit, Escape, CloseBox };

struct CloseCase {
    Stage stage;
    Waiting waiting;
    Way way;
};

std::string Name(const CloseCase& c)
{
    static const char* const stages[] = {
        "SendBeforeFirstCompletion", "SendBetweenChunks", "SendChunkRefused",   "SendEnded",
        "ReceiveListening",          "ReceiveMidMessage", "ReceiveAfterRequest"};
    static const char* const waiting[] = {"NothingWaiting", "MessagePosted", "MessageShowing"};
    static const char* const ways[] = {"Exit", "Escape", "CloseBox"};
    return std::string(stages[static_cast<int>(c.stage)]) + "_" + waiting[static_cast<int>(c.waiting)] + "_" +
           ways[static_cast<int>(c.way)];
}

bool IsSend(Stage stage)
{
    return stage <= Stage::SendEnded;
}

// A System Exclusive message of n bytes with no other status byte inside.
Bytes SysEx(std::size_t n)
{
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7) & 0x7F);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string FirstLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Threads of this process other than the main one that carry its name. The toolkit names its
// threads; std::thread leaves the name as it is, so these are the engine's and the driver's.
int UnnamedThreads()
{
    const std::string mainName = FirstLine("/proc/self/comm");
    const std::string mainId = std::to_string(::getpid());
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        if (task.path().filename() != mainId && FirstLine(task.path() / "comm") == mainName)
            ++count;
    }
    return count;
}

// File descriptors of this process open on path.
int DescriptorsOn(const std::string& path)
{
    const std::string target = fs::weakly_canonical(path).string();
    int count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string link = fs::read_symlink(fd.path(), error).string();
        if (!error && (link == target || link == target + " (deleted)"))
            ++count;
    }
    return count;
}

class CUnusedClipboard final : public CTextClipboard {
public:
    bool SetText(CClipboardText) override
    {
        ADD_FAILURE() << "nothing should reach the clipboard";
        return false;
    }
};

// A message box on the screen. GTK runs one in a main loop of its own, with the program's event
// loop still the active one: this expectation does the same, running `whileShowing` from a timer
// and answering once `until` holds (5 s at most).
class CHoldMessageBox final : public CExpectMessageBox {
public:
    CHoldMessageBox(std::string text, MessageBoxType type, std::function<void()> whileShowing,
                    std::function<bool()> until)
        : CExpectMessageBox(std::move(text), type), whileShowing_(std::move(whileShowing)), until_(std::move(until))
    {
    }

protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        bool acted = false;
        wxTimer act;
        act.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            whileShowing_();
            acted = true;
        });
        act.StartOnce(30);
        const auto deadline = Clock::now() + 5s;
        while (!(acted && until_()) && Clock::now() < deadline) {
            wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_ALL);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(acted && until_()) << "the action while the box was showing did not take effect";
        return CExpectMessageBox::OnInvoked(box);
    }

private:
    std::function<void()> whileShowing_;
    std::function<bool()> until_;
};

class WindowCloseTest : public ::testing::TestWithParam<CloseCase> {
protected:
    void SetUp() override
    {
        // Small blocks, so that a message fills several; one request command, for the bank.
        folder.Write("varnholt.INI", std::string("[SETUP]\nBLOCKSIZE=256\nBLOCKANZ=4\n"
                                                 "[DUMPCOMMANDS]\nNAME0=Bank\nCOMMAND0=F0 7D 10 11 F7\n"));
        sendPath = folder.Write("dump.syx", sendBytes);
    }

    CTransferDlg& MakeWindow(bool endOnStopSignals = false)
    {
        auto drivers = std::make_unique<CMidiDriverList>();
        auto backend = std::make_unique<CVirtualDriver>();
        instrument = backend.get();
        instrument->SetCapture(true);
        drivers->Add(std::move(backend));
        CTransferDlg::Parts parts;
        parts.drivers = std::move(drivers);
        parts.settingsPath = folder.Path("varnholt.INI");
        parts.clipboard = &clipboard;  // messages: the window's own message boxes, answered by the hook
        parts.endOnStopSignals = endOnStopSignals;
        window = std::make_unique<CTransferDlg>(nullptr, std::move(parts));
        window->Bind(wxEVT_CHAR_HOOK, &WindowCloseTest::OnCharHook, this);
        return *window;
    }

    bool PumpUntil(const std::function<bool()>& condition)
    {
        return guitest::PumpUntil(condition, &window->Dispatcher());
    }
    std::string Status()
    {
        return guitest::FindControl<wxStaticText>(*window, CTransferDlg::IDC_STATUS)->GetLabel().utf8_string();
    }
    bool StopEnabled() { return window->FindWindow(CTransferDlg::IDC_STOP)->IsEnabled(); }
    // The count the status line shows ("Bytes received: N"), 0 when it shows none.
    std::size_t ReceivedShown()
    {
        const std::string prefix = "Bytes received: ";
        const std::string status = Status();
        return status.rfind(prefix, 0) == 0 ? std::stoul(status.substr(prefix.size())) : 0;
    }

    // atTheMoment runs just before the window handles the close: for Escape, when the key arrives,
    // which may be after this returns (the key goes through the X server).
    void Close(Way way, std::function<void()> atTheMoment)
    {
        switch (way) {
        case Way::Exit:
            atTheMoment();
            guitest::Click(*window, wxID_OK);
            break;
        case Way::Escape:
            escapeMoment = std::move(atTheMoment);
            guitest::RealKey(*window, WXK_ESCAPE);
            break;
        case Way::CloseBox:
            atTheMoment();
            window->Close();  // wxEVT_CLOSE_WINDOW, as the window manager's close box sends
            break;
        }
    }
    void OnCharHook(wxKeyEvent& event)
    {
        if (event.GetKeyCode() == WXK_ESCAPE && escapeMoment) {
            escapeMoment();
            escapeMoment = nullptr;
        }
        event.Skip();  // on to the dialog's own handling of Escape
    }

    void StartSend()
    {
        instrument->SetCompletion(CVirtualDriver::Completion::Manual);
        wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_SEND), CExpectFileDialog(sendPath).Saving(false));
    }
    // The user picks the receive file and an entry of the Receive dialog (0: Manual).
    void StartReceive(int entry)
    {
        const auto choose = [entry](CReceiveDlg& dialog) {
            guitest::FindControl<wxListBox>(dialog, CReceiveDlg::kCommandListId)->SetSelection(entry);
            guitest::Click(dialog, wxID_OK);
        };
        wxTEST_DIALOG(guitest::Click(*window, CTransferDlg::IDC_RECEIVE), CExpectFileDialog(receivePath).Saving(true),
                      CExpectDialog<CReceiveDlg>(wxID_OK, choose));
    }
    bool Complete(int chunks)
    {
        for (int i = 0; i < chunks; ++i) {
            if (!PumpUntil([this] { return instrument->PendingOutputBlocks() == 1; }) || !instrument->CompleteOne())
                return false;
        }
        return true;
    }

    // Brings the transfer to the stage; false (with the failure reported) when it cannot.
    bool ReachStage(Stage stage, Waiting waiting)
    {
        const int threads = UnnamedThreads();
        switch (stage) {
        case Stage::SendBeforeFirstCompletion:
            StartSend();
            if (!PumpUntil([this] { return instrument->PendingOutputBlocks() == 1; }))
                return Fail("the first chunk was not handed to the port");
            break;
        case Stage::SendBetweenChunks:
            StartSend();
            if (!Complete(2) || !PumpUntil([this] { return Status() == "Bytes sent: 2048"; }) || !Complete(1))
                return Fail("the send did not get to its third chunk");
            break;  // the third chunk's completion waits in the queue
        case Stage::SendChunkRefused:
            instrument->FailAfter(CVirtualDriver::Operation::OutLongMsg, 1, 1);
            StartSend();
            if (!Complete(1))
                return Fail("the first chunk was not handed to the port");
            if (waiting == Waiting::Nothing) {
                const int before = CGuiTestModalHook::AnsweredCount();
                wxTEST_DIALOG(guitest::PumpUntilAnswered(before + 1, &window->Dispatcher()),
                              CExpectMessageBox(kChunkRefused, MB_ICONHAND));
                if (!PumpUntil([this] { return !StopEnabled(); }))
                    return Fail("the refused chunk did not end the transfer for the window");
            }
            return true;  // with a message waiting, the refusal is that message; the sender ends
        case Stage::SendEnded:
            StartSend();
            if (!Complete(5) || !PumpUntil([this] { return !StopEnabled() && Status().empty(); }))
                return Fail("the send did not end");
            if (instrument->CapturedStream() != sendBytes)
                return Fail("the file did not reach the port whole");
            return true;
        case Stage::ReceiveListening:
            StartReceive(0);
            if (!PumpUntil([this] { return instrument->IsInputOpen(); }))
                return Fail("the input did not open");
            return true;
        case Stage::ReceiveMidMessage:
            StartReceive(0);
            received = SysEx(2000);
            received.resize(1000);  // no F7 yet
            if (!instrument->Play(received) || !PumpUntil([this] { return ReceivedShown() == 768; }))
                return Fail("three whole blocks were not written");
            receivedAtStage = 768;
            return true;
        case Stage::ReceiveAfterRequest:
            received = instrument->InstrumentBank();
            StartReceive(1);
            // The answer arrives at the pace of a MIDI wire, about 0.7 s for the bank.
            if (!PumpUntil([this] { return ReceivedShown() >= 256; }))
                return Fail("the answer to the request did not arrive");
            receivedAtStage = ReceivedShown();
            if (receivedAtStage >= received.size())
                return Fail("the answer arrived whole before the close");
            return true;
        }
        // A send before its end has its sender thread running.
        if (UnnamedThreads() != threads + 1)
            return Fail("no sender thread is seen while the send runs");
        return true;
    }
    bool Fail(const char* what)
    {
        ADD_FAILURE() << what;
        return false;
    }

    // An engine message for the user, posted and not yet shown; its text and type.
    std::pair<std::string, MessageBoxType> PostEngineMessage()
    {
        CMidi& engine = window->Engine();
        if (engine.IsTransferRunning()) {
            engine.StartSend();  // refused
            return {kTransferRunning, MB_OK};
        }
        engine.CopyFileToClipboard(folder.Path("missing.syx"), clipboard);
        return {"File could not be opened: 2 (" + folder.Path("missing.syx") + ": No such file or directory)",
                MB_ICONHAND};
    }

    CTempFolder folder;
    const Bytes sendBytes = SysEx(5000);  // five chunks
    std::string sendPath;
    const std::string receivePath = folder.Path("received.syx");
    Bytes received;                   // what the input is given in a receive
    std::size_t receivedAtStage = 0;  // bytes the window had shown as written when the stage was reached
    CUnusedClipboard clipboard;
    std::function<void()> escapeMoment;
    CVirtualDriver* instrument = nullptr;  // owned by the window
    std::unique_ptr<CTransferDlg> window;
};

TEST_P(WindowCloseTest, TheWindowEndsWithoutHangingAndLeavesNothingOpen)
{
    const CloseCase c = GetParam();
    CTransferDlg& w = MakeWindow();
    const int threadsBefore = UnnamedThreads();  // the driver's own; the engine has none yet

    bool closed = false;
    Clock::time_point closedAt;
    const auto close = [&](std::function<void()> atTheMoment) {
        Close(c.way, [&, atTheMoment] {
            atTheMoment();
            closedAt = Clock::now();
            closed = true;
        });
    };
    const auto nothing = [] {};

    guitest::RunModal(
        w,
        [&] {
            if (!ReachStage(c.stage, c.waiting)) {
                close(nothing);
                return;
            }
            const bool refused = c.stage == Stage::SendChunkRefused;
            switch (c.waiting) {
            case Waiting::Nothing:
                close(nothing);
                break;
            case Waiting::MessagePosted:
                if (refused) {
                    // The sender posts the refusal once the completion has been handled: close from
                    // the dispatcher, right after that, before its queue goes on to the message. The
                    // queue is pumped here directly, not from within a wx Yield, so that the close
                    // may handle events.
                    int token = 0;
                    w.Dispatcher().PostTask(&token, [&] {
                        close([&] {
                            const auto deadline = Clock::now() + 5s;
                            while (w.Dispatcher().Empty() && Clock::now() < deadline)
                                std::this_thread::sleep_for(1ms);
                            EXPECT_FALSE(w.Dispatcher().Empty()) << "the refusal was not posted";
                        });
                    });
                    w.Dispatcher().Pump();
                    PumpUntil([&] { return closed; });
                } else {
                    close([&] {
                        PostEngineMessage();
                        EXPECT_FALSE(w.Dispatcher().Empty());
                    });
                }
                break;
            case Waiting::MessageShowing: {
                const auto [text, type] =
                    refused ? std::pair<std::string, MessageBoxType>{kChunkRefused, MB_ICONHAND} : PostEngineMessage();
                wxTEST_DIALOG(PumpUntil([&] { return closed && !w.IsModal(); }),
                              CHoldMessageBox(
                                  text, type, [&] { close(nothing); }, [&] { return closed && !w.IsModal(); }));
                break;
            }
            }
        },
        3s);
    const auto loopEndedAt = Clock::now();

    ASSERT_TRUE(closed);
    EXPECT_FALSE(w.IsModal());
    EXPECT_FALSE(w.HasEngine());
    EXPECT_FALSE(instrument->IsInputOpen());
    EXPECT_FALSE(instrument->IsOutputOpen());
    EXPECT_EQ(instrument->PendingOutputBlocks(), 0u);
    EXPECT_EQ(instrument->InputOpenCount(), instrument->InputCloseCount());
    EXPECT_EQ(instrument->OutputOpenCount(), instrument->OutputCloseCount());
    EXPECT_EQ(UnnamedThreads(), threadsBefore) << "a sender thread remains";

    const std::string& transferPath = IsSend(c.stage) ? sendPath : receivePath;
    EXPECT_EQ(DescriptorsOn(transferPath), 0) << "the transfer file is still open";
    if (IsSend(c.stage)) {
        EXPECT_EQ(ReadFile(sendPath), sendBytes);
    } else {
        // The complete messages that arrived before the close are there, and nothing after them;
        // with none, no file was made, and no hidden one is left beside it.
        const auto lastEnd = std::find(std::make_reverse_iterator(received.begin() + receivedAtStage), received.rend(),
                                       std::uint8_t{0xF7});
        const std::size_t completeAtStage = static_cast<std::size_t>(received.rend() - lastEnd);
        if (fs::exists(receivePath)) {
            const Bytes file = ReadFile(receivePath);
            EXPECT_GE(file.size(), completeAtStage);
            ASSERT_LE(file.size(), received.size());
            EXPECT_TRUE(std::equal(file.begin(), file.end(), received.begin())) << "the file is not what arrived";
            EXPECT_EQ(file.back(), 0xF7) << "an unfinished message was kept";
        } else {
            EXPECT_EQ(completeAtStage, 0u) << "the complete messages were not kept";
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(receivePath).parent_path()))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left in the folder: " << entry.path();
    }

    // The test's own checks above are not part of the window's ending.
    const auto destroyStartedAt = Clock::now();
    window.reset();
    const auto teardown = (loopEndedAt - closedAt) + (Clock::now() - destroyStartedAt);
    EXPECT_LT(teardown, kTeardownBound) << "the window took "
                                        << std::chrono::duration_cast<std::chrono::milliseconds>(teardown).count()
                                        << " ms to end";
    EXPECT_EQ(UnnamedThreads(), threadsBefore - 2) << "a thread outlived the window and its driver";
    if (IsSend(c.stage))
        EXPECT_TRUE(fs::remove(transferPath));
    else
        fs::remove(transferPath);
}

std::vector<CloseCase> EveryCase()
{
    std::vector<CloseCase> cases;
    for (Stage stage :
         {Stage::SendBeforeFirstCompletion, Stage::SendBetweenChunks, Stage::SendChunkRefused, Stage::SendEnded,
          Stage::ReceiveListening, Stage::ReceiveMidMessage, Stage::ReceiveAfterRequest})
        for (Waiting waiting : {Waiting::Nothing, Waiting::MessagePosted, Waiting::MessageShowing})
            for (Way way : {Way::Exit, Way::Escape, Way::CloseBox})
                cases.push_back({stage, waiting, way});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryStage, WindowCloseTest, ::testing::ValuesIn(EveryCase()),
                         [](const auto& testInfo) { return Name(testInfo.param); });

// One of the program's own dialogs, open: ShowModal would run the dialog's own wx event loop, so
// this expectation runs one, calling `whileOpen` from a timer until it returns true (5 s at most),
// then answers.
template <class T>
class CRunDialogLoop final : public wxExpectModalBase<T, CRunDialogLoop<T>> {
public:
    CRunDialogLoop(int answer, std::function<bool()> whileOpen) : answer_(answer), whileOpen_(std::move(whileOpen)) {}

protected:
    int OnInvoked(T*) const override
    {
        wxGUIEventLoop loop;
        wxTimer tick;
        const auto deadline = Clock::now() + 5s;
        tick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (whileOpen_() || Clock::now() > deadline)
                loop.ScheduleExit();
        });
        tick.Start(10);
        loop.Run();
        return answer_;
    }

private:
    int answer_;
    std::function<bool()> whileOpen_;
};

// A message box on the screen during a receive: the dump that arrives meanwhile is written to
// the file while the box is up (not held until it closes, when the blocks would have run out).
class MessageBoxDuringReceiveTest : public WindowCloseTest {};

TEST_F(MessageBoxDuringReceiveTest, TheDumpGoesIntoTheFileWhileTheBoxIsOpen)
{
    CTransferDlg& w = MakeWindow();
    Bytes dump;
    for (int m = 0; m < 100; ++m) {
        const Bytes message = SysEx(20);
        dump.insert(dump.end(), message.begin(), message.end());
    }
    guitest::RunModal(w, [&] {
        StartReceive(0);
        ASSERT_TRUE(PumpUntil([this] { return instrument->IsInputOpen(); }));
        // The user presses Send during the receive, and is told to stop it first.
        wxTEST_DIALOG(guitest::Click(w, CTransferDlg::IDC_SEND), CExpectFileDialog(sendPath).Saving(false));
        const int before = CGuiTestModalHook::AnsweredCount();
        wxTEST_DIALOG(guitest::PumpUntilAnswered(before + 1, &w.Dispatcher()),
                      CHoldMessageBox(
                          kTransferRunning, MB_OK, [&] { instrument->Play(dump); },
                          [&] { return w.Engine().ReceivedTotal() == static_cast<long>(dump.size()); }));
        guitest::Click(w, CTransferDlg::IDC_STOP);
        guitest::Click(w, wxID_OK);
    });
    EXPECT_EQ(ReadFile(receivePath), dump);
    EXPECT_EQ(instrument->DroppedInputBytes(), 0u);
}

// The user confirms "Replace" for a backup and presses Stop before anything came: the backup is
// as it was and no summary of it is shown as if it had been received (the summary says that
// nothing was); a receive that gets a message then replaces it and sums it up.
class StopWithNothingTest : public WindowCloseTest {};

TEST_F(StopWithNothingTest, TheOldFileStaysAndOnlyAReceivedOneIsSummedUp)
{
    const Bytes backup = SysEx(50);
    folder.Write("received.syx", std::string(backup.begin(), backup.end()));
    CTransferDlg& w = MakeWindow();
    const Bytes dump = SysEx(200);
    guitest::RunModal(w, [&] {
        StartReceive(0);
        ASSERT_TRUE(PumpUntil([this] { return instrument->IsInputOpen(); }));
        const int before = CGuiTestModalHook::AnsweredCount();
        std::string nothing;
        const auto stopEmpty = [&] {
            guitest::Click(w, CTransferDlg::IDC_STOP);
            EXPECT_TRUE(PumpUntil([this] { return !instrument->IsInputOpen(); }));
            EXPECT_TRUE(guitest::PumpUntilAnswered(before + 1, &w.Dispatcher()));
        };
        wxTEST_DIALOG(stopEmpty(),
                      CExpectDialog<CSummaryDlg>(wxID_OK, [&](CSummaryDlg& dlg) { nothing = dlg.Text(); }));
        EXPECT_EQ(nothing, "Nothing was received.\n");
        EXPECT_EQ(ReadFile(receivePath), backup);

        StartReceive(0);
        ASSERT_TRUE(PumpUntil([this] { return instrument->IsInputOpen(); }));
        instrument->Play(dump);
        ASSERT_TRUE(PumpUntil([this] { return ReceivedShown() == 200; }));
        const int shown = CGuiTestModalHook::AnsweredCount();
        const auto stop = [&] {
            guitest::Click(w, CTransferDlg::IDC_STOP);
            EXPECT_TRUE(guitest::PumpUntilAnswered(shown + 1, &w.Dispatcher()));
        };
        wxTEST_DIALOG(stop(), CExpectDialog<CSummaryDlg>(wxID_OK));
        EXPECT_EQ(ReadFile(receivePath), dump);
        guitest::Click(w, wxID_OK);
    });
}

// The desktop session ends (SIGTERM) during a receive, in the middle of a message: the window
// ends as Exit ends it, the file it replaces holds exactly the complete messages, and nothing
// else is left in the folder.
class SessionEndDuringReceiveTest : public WindowCloseTest {};

TEST_F(SessionEndDuringReceiveTest, TheWindowEndsAndKeepsExactlyTheCompleteMessages)
{
    const Bytes backup = SysEx(50);
    folder.Write("received.syx", std::string(backup.begin(), backup.end()));
    CTransferDlg& w = MakeWindow(true);
    const Bytes complete = SysEx(600);
    const Bytes next = SysEx(600);
    bool signalled = false;
    guitest::RunModal(
        w,
        [&] {
            StartReceive(0);
            ASSERT_TRUE(PumpUntil([this] { return instrument->IsInputOpen(); }));
            instrument->Play(complete);
            instrument->Play(Bytes(next.begin(), next.begin() + 300));
            // Blocks of 256 bytes: the unfinished message's first block has come back.
            ASSERT_TRUE(PumpUntil([this] { return ReceivedShown() == 600 + 256; }));
            EXPECT_EQ(ReadFile(receivePath), backup) << "replaced before the receive ended";
            signalled = std::raise(SIGTERM) == 0;
        },
        1s);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(w.EndSignal(), SIGTERM);
    EXPECT_FALSE(w.HasEngine());
    EXPECT_EQ(ReadFile(receivePath), complete);
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(receivePath).parent_path()), fs::directory_iterator{}), 3)
        << "besides the settings, the file sent and the file received";
}

// Started with a file on its command line, the window ends when the send is done; the user may
// have opened a dialog meanwhile.
TEST(CommandLineSendTest, ASendThatEndsWhileADialogIsOpenEndsTheWindowWhenTheDialogCloses)
{
    CTempFolder folder;
    const Bytes bytes = SysEx(3000);
    auto drivers = std::make_unique<CMidiDriverList>();
    auto backend = std::make_unique<CVirtualDriver>();
    CVirtualDriver& instrument = *backend;
    instrument.SetCapture(true);
    instrument.SetCompletion(CVirtualDriver::Completion::Manual);
    drivers->Add(std::move(backend));
    CTransferDlg::Parts parts;
    parts.drivers = std::move(drivers);
    parts.settingsPath = folder.Path("varnholt.INI");
    parts.autoPath = folder.Write("dump.syx", bytes);
    CTransferDlg w(nullptr, std::move(parts));

    // Should the window's loop outlive the dialog, end it from here: the test must not hang.
    bool returned = false;
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (returned)
            return;
        ADD_FAILURE() << "the window's modal loop did not end after the dialog closed";
        wxEventLoopBase::GetActive()->ScheduleExit(wxID_ABORT);
    });
    watchdog.StartOnce(8000);

    bool engineWhileOpen = false;
    const auto completeTheSend = [&] {
        instrument.CompleteOne();
        if (instrument.CapturedStream() != bytes)
            return false;
        // The send is done and its end handled: the dialog's flow may still use the engine.
        guitest::PumpFor(200ms);
        engineWhileOpen = w.HasEngine();
        return true;
    };
    const int result = guitest::RunModal(w, [&] {
        wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
        wxTEST_DIALOG(w.ProcessWindowEvent(about), CRunDialogLoop<CAboutDlg>(wxID_OK, completeTheSend));
    });
    returned = true;
    EXPECT_EQ(instrument.CapturedStream(), bytes);
    EXPECT_TRUE(engineWhileOpen) << "the engine went while a dialog that may use it was open";
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_FALSE(w.HasEngine());
    EXPECT_FALSE(instrument.IsOutputOpen());
}

}  // namespace
