// The main window (dialog 102): the program's functions and setup as buttons, a status line with
// the running byte count, and Exit. It owns the engine and is the target of its notifications;
// the program runs it modally and ends when it ends.
#pragma once

#include "app/CWxClipboard.h"
#include "app/CWxUserMessages.h"
#include "engine/CIdentityQuery.h"
#include "engine/CMidi.h"
#include "engine/CTransferProgress.h"
#include "engine/mididriver/CMidiDriverList.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/CMessageTarget.h"
#include "engine/platform/CStopSignals.h"
#include "flows/CReceiveDlg.h"
#include "flows/CSummaryDlg.h"
#include "settings/CSettings.h"
#include "summary/CSysExFileCheck.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxContextMenuEvent;
class wxGauge;
class wxStaticText;

class CTransferDlg : public wxDialog, public CMessageTarget {
public:
    enum ControlId : int {
        kDialogId = 102,
        IDC_COPY = 1002,
        IDC_SEND = 1004,
        IDC_STOP = 1005,
        IDC_COMMANDS = 1006,
        IDC_MIDI = 1007,
        IDC_RECEIVE = 1008,
        IDC_STATUS = 1009,
        IDM_CHECKFILE = 1010,      // "Check file..." on the context menu
        IDC_PROGRESS = 1011,       // the fraction of a send, shown while it runs
        IDC_PROGRESS_TEXT = 1012,  // what a running transfer has done so far
        IDM_JOINFILES = 1013,      // "Join files..." on the context menu
        IDM_IDENTIFY = 1014,       // "Identify instrument" on the context menu
    };

    // What the window works with. Tests pass their own; the program passes ProgramParts().
    struct Parts {
        std::unique_ptr<CMidiDriverList> drivers;
        std::string settingsPath;
        CUserMessages* messages = nullptr;    // null: message boxes; else it must outlive the window
        CTextClipboard* clipboard = nullptr;  // null: the desktop's clipboard; else it must outlive the window
        std::optional<std::string> autoPath;  // from the command line: sent at start, the window ends when done
        // From --open: once the window is up the user is asked; Yes sends it as autoPath is sent.
        std::optional<std::string> openPath;
        // SIGINT, SIGTERM and SIGHUP (the end of the desktop session) end the window as Exit
        // does, a receive keeping its complete messages; a second one ends the process at once.
        bool endOnStopSignals = false;
    };
    // Every MIDI backend, the settings file at its default place, message boxes and the clipboard.
    static Parts ProgramParts(std::optional<std::string> autoPath);

    // Builds the window and runs its start-up: the engine is made from the settings, the request
    // commands are loaded, MIDI thru is set, and a command-line file starts sending.
    CTransferDlg(wxWindow* parent, Parts parts);
    // Ends the engine before the drivers and the dispatcher go.
    ~CTransferDlg() override;

    // The engine's notifications, on the UI thread.
    std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    // Runs the window as the program does: shown modally until it ends; returns the end's code.
    // UI thread.
    int Run();
    // Ends the engine (a running sender, the file, both ports), then the modal loop. Asked while a
    // button's flow runs (its dialog open), this happens when the flow returns.
    void EndModal(int returnCode) override;

    void EnableStop(bool enable);

    // The engine exists from construction until the window ends (EndModal or destruction).
    CMidi& Engine() { return *engine_; }
    bool HasEngine() const { return engine_ != nullptr; }
    CDispatcher& Dispatcher() { return dispatcher_; }
    CSettings& Settings() { return settings_; }
    CMidiDriver& Driver() { return *drivers_; }
    bool IsAutoSend() const { return autoPath_.has_value(); }
    // The signal that ended the window (endOnStopSignals, EndForSession), 0 when none did.
    int EndSignal() const { return endSignal_; }
    // The desktop session ends (on Windows, WM_ENDSESSION): the window ends as Exit does, and a
    // receive puts its complete messages in place, before this returns, since the system may end
    // the process as soon as the message is handled. The program then ends as on SIGTERM.
    void EndForSession();
    // The program's exit status: 1 when a send from the command line (or --open) failed, was
    // stopped or had not ended, else 0.
    int ExitStatus() const;

protected:
    // Called with every new text of the status line, once it shows.
    virtual void StatusShown(const wxString& text) { (void)text; }

private:
    // Shows the user's messages after the latest byte count, so that the status line a message
    // box appears over is up to date.
    class CStatusFirstMessages final : public CUserMessages {
    public:
        explicit CStatusFirstMessages(CTransferDlg& window) : window_(window) {}
        void Show(const std::string& text, MessageBoxType type) override;

    private:
        CTransferDlg& window_;
    };
    enum class TransferKind { None, Send, Receive };
    // A file read for its summary, one at a time for each use: the question of --open, Check
    // file, the summary after a receive, and a MIDI file's SysEx read out before it is sent.
    enum class CheckUse { Open, Check, Received, Send, Count };
    struct FileCheck {
        std::unique_ptr<CSysExFileCheck> check;
        std::uint64_t id = 0;
        std::function<void(const CSysExFileCheck&)> then;
    };
    enum class AutoSend { None, Running, Done, Failed };
    using Clock = CTransferProgress::Clock;

    void CreateControls();
    void Initialize();
    void ShutDownEngine();
    void SetStatus(const wxString& text);
    // --open: asks whether to send the file; Yes starts the send as the command line does.
    void OfferOpenedFile(const std::string& path);
    // The engine's running counts arrive with every block; the status line takes the latest at
    // most every 50 ms, and the progress at most every 100 ms.
    void ShowCount(const char* format, long count);
    void FlushStatus();
    void BeginProgress(TransferKind kind);
    void EndProgress();
    void UpdateProgress(Clock::time_point now);
    void OnRefreshTimer(wxTimerEvent& event);
    void OnSignalTimer(wxTimerEvent& event);
    // Runs a button's flow, which may open dialogs and uses the engine until it returns. wx ends a
    // modal loop only from inside it, not from a dialog's loop above it, so an end asked for
    // meanwhile (a command-line send that finishes) waits for the flow.
    void RunFlow(const std::function<void()>& flow);

    void OnSend(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnCopy(wxCommandEvent& event);
    void OnCommands(wxCommandEvent& event);
    void OnMidi(wxCommandEvent& event);
    void OnReceive(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnCheckFile(wxCommandEvent& event);
    void OnJoinFiles(wxCommandEvent& event);
    // Asks the instruments behind the chosen ports who they are; the answers come in a message
    // once the wait has ended, while the window goes on answering. Thru is off meanwhile.
    void OnIdentify(wxCommandEvent& event);
    void ShowIdentified(const CIdentityQuery::Outcome& outcome, bool thruWasOn);
    // Modal, as a flow: the main window's keys and buttons wait until the user closes it.
    void ShowReceiveSummary(const std::string& path);
    // The summary window after a receive, in place of the last one; it blocks nothing.
    // With list, the file's messages are listed and can be sent, saved, copied and split.
    void ShowSummaryWindow(const std::string& path, const std::string& text,
                           std::vector<SysExSummary::Message> list = {});
    // What a summary window's list does with its selection; a send goes as Send's does.
    CSummaryDlg::Actions SummaryActions();
    // Reads path's summary on a file worker of its own, replacing the check of that use, and runs
    // then(check) once it is done: before the call returns when that takes at most
    // kFileAnswerTime, else later from the dispatcher, while the window goes on answering; never
    // after the window has ended.
    // each: as CSysExFileCheck's, given every message with its bytes.
    void CheckFile(CheckUse use, const std::string& path, std::function<void(const CSysExFileCheck&)> then,
                   CSysExFileCheck::MessageSink each = {});
    // Sends the SysEx events of the Standard MIDI File at path, read out into a file of their own
    // off the UI thread first; a file that is malformed, or holds none, sends nothing and says so.
    void SendMidiFile(const std::string& path);
    void OnFileChecked(CheckUse use, std::uint64_t id);
    // The send of a file named on the command line (or opened from the desktop and agreed to);
    // a MIDI file goes through SendMidiFile.
    void StartAutoSend(const std::string& path);
    // That send was refused before the engine took it: the program's status says it failed.
    void RefuseAutoSend();
    void OnContextMenu(wxContextMenuEvent& event);

    // Construction order is part of the contract: the engine is made last and goes first.
    CDispatcher dispatcher_{[this] { CallAfter([this] { dispatcher_.Pump(); }); }};
    CWxUserMessages wxMessages_;
    CUserMessages& messages_;
    CStatusFirstMessages engineMessages_{*this};
    CWxClipboard wxClipboard_;
    CTextClipboard& clipboard_;
    std::unique_ptr<CMidiDriverList> drivers_;
    CSettings settings_;
    std::unique_ptr<CMidi> engine_;
    // An identity query; made on first use, ended with the engine.
    std::unique_ptr<CIdentityQuery> identify_;

    std::optional<std::string> autoPath_;
    std::optional<std::string> openPath_;
    wxStaticText* status_ = nullptr;
    SilenceStop silenceStop_;                 // the Receive dialog's choice, as in the settings
    std::optional<std::string> receivePath_;  // the file of the receive that runs
    std::string selectionFile_;               // where a summary window's selection is sent from
    wxGauge* progressBar_ = nullptr;
    wxStaticText* progressText_ = nullptr;
    wxTimer refreshTimer_;
    std::unique_ptr<CStopSignals> stopSignals_;  // with endOnStopSignals
    wxTimer signalTimer_;                        // looks for a caught signal
    int endSignal_ = 0;
    std::optional<wxString> pendingStatus_;  // a count not shown yet
    Clock::time_point statusShownAt_{};
    Clock::time_point progressShownAt_{};
    TransferKind transfer_ = TransferKind::None;
    CTransferProgress progress_;
    std::array<FileCheck, static_cast<std::size_t>(CheckUse::Count)> checks_;
    std::uint64_t checkIds_ = 0;
    AutoSend autoSend_ = AutoSend::None;
    int flowsRunning_ = 0;
    std::optional<int> pendingEnd_;  // the return code of an end asked for while a flow ran
};
