#include "app/CTransferDlg.h"

#include "app/CAboutDlg.h"
#include "app/CommandLine.h"
#include "engine/mididriver/MidiDriverFactory.h"
#include "engine/mididriver/MidiPortNames.h"
#include "engine/platform/Messages.h"
#include "flows/CJoinDlg.h"
#include "flows/CSummaryDlg.h"
#include "flows/CheckFileFlow.h"
#include "flows/ClipboardFlow.h"
#include "flows/FileDialogs.h"
#include "settings/CableRateSetting.h"

#include "commands/CommandEditorFlow.h"
#include "flows/ReceiveFlow.h"
#include "setup/MidiSetupFlow.h"
#include "summary/CMessagePick.h"
#include "summary/CSmfReader.h"
#include "summary/IdentityReplyText.h"
#include "summary/SysExSummary.h"

#include "res/copy.xpm"
#include "res/receive.xpm"
#include "res/send.xpm"
#include "res/stop.xpm"
#include "res/varnholt.xpm"
#include "res/varnholt16.xpm"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>

namespace {

// The widest text the status line shows.
const char* const kWidestStatus = "Bytes received: 2147483647";

// GTK lays a label out again on every change; a block completes up to a few hundred times a
// second.
constexpr auto kStatusInterval = std::chrono::milliseconds(50);
// How often the window looks for a stop signal: the end of a session ends it within this.
constexpr auto kSignalLookInterval = std::chrono::milliseconds(100);
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr int kGaugeRange = 1000;

}  // namespace

CTransferDlg::Parts CTransferDlg::ProgramParts(std::optional<std::string> autoPath)
{
    Parts parts;
    parts.drivers = CreateMidiDrivers().list;
    parts.settingsPath = CIniFile::DefaultPath("varnholt");
    parts.autoPath = std::move(autoPath);
    parts.endOnStopSignals = true;
    return parts;
}

CTransferDlg::CTransferDlg(wxWindow* parent, Parts parts)
    : wxMessages_(this),
      messages_(parts.messages ? *parts.messages : wxMessages_),
      clipboard_(parts.clipboard ? *parts.clipboard : wxClipboard_),
      drivers_(std::move(parts.drivers)),
      settings_(std::move(parts.settingsPath)),
      autoPath_(std::move(parts.autoPath)),
      openPath_(std::move(parts.openPath))
{
    Create(parent, kDialogId, "Varnholt V1.0", wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    CreateControls();

    Bind(wxEVT_BUTTON, &CTransferDlg::OnSend, this, IDC_SEND);
    Bind(wxEVT_BUTTON, &CTransferDlg::OnStop, this, IDC_STOP);
    Bind(wxEVT_BUTTON, &CTransferDlg::OnCopy, this, IDC_COPY);
    Bind(wxEVT_BUTTON, &CTransferDlg::OnCommands, this, IDC_COMMANDS);
    Bind(wxEVT_BUTTON, &CTransferDlg::OnMidi, this, IDC_MIDI);
    Bind(wxEVT_BUTTON, &CTransferDlg::OnReceive, this, IDC_RECEIVE);
    refreshTimer_.SetOwner(this);
    Bind(wxEVT_TIMER, &CTransferDlg::OnRefreshTimer, this, refreshTimer_.GetId());
    if (parts.endOnStopSignals) {
        stopSignals_ = std::make_unique<CStopSignals>();
        signalTimer_.SetOwner(this);
        Bind(wxEVT_TIMER, &CTransferDlg::OnSignalTimer, this, signalTimer_.GetId());
        signalTimer_.Start(static_cast<int>(kSignalLookInterval.count()));
    }

    Initialize();
}

CTransferDlg::~CTransferDlg()
{
    ShutDownEngine();
}

void CTransferDlg::CreateControls()
{
    const int margin = ConvertDialogToPixels(wxSize(7, 0)).GetWidth();
    const int inner = ConvertDialogToPixels(wxSize(4, 0)).GetWidth();
    const int rowGap = ConvertDialogToPixels(wxSize(0, 3)).GetHeight();
    const int pictureGap = ConvertDialogToPixels(wxSize(6, 0)).GetWidth();

    // Left column: the functions, each a picture and its button. The groups' controls are the
    // dialog's children, not the boxes': then the sizers alone place them (GTK's frame adds an
    // offset of its own to its children), and the right column's lower controls line up with
    // the buttons in the Setup group.
    auto* functions = new wxStaticBoxSizer(wxVERTICAL, this, "Functions");
    auto* rows = new wxFlexGridSizer(2, rowGap, pictureGap);
    rows->AddGrowableCol(1);
    struct Row {
        const char* const* picture;
        int id;
        const char* label;
    };
    const Row functionRows[] = {
        {receive_xpm, IDC_RECEIVE, "&Receive System Exclusive"},
        {send_xpm, IDC_SEND, "&Send System Exclusive"},
        {stop_xpm, IDC_STOP, "Stop &Transfer"},
        {copy_xpm, IDC_COPY, "&Copy To Clipboard"},
    };
    for (const Row& row : functionRows) {
        rows->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(row.picture)), 0, wxALIGN_CENTER_VERTICAL);
        rows->Add(new wxButton(this, row.id, row.label), 0, wxEXPAND);
    }
    functions->Add(rows, 1, wxEXPAND | wxALL, inner);

    // Right column: the setup, then the status line and Exit, which lines up with the last
    // function's button and the setup's buttons.
    auto* setup = new wxStaticBoxSizer(wxVERTICAL, this, "Setup");
    wxStaticBox* setupBox = setup->GetStaticBox();
    setup->Add(new wxButton(this, IDC_COMMANDS, "S&ystem Exclusive Commands"), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP,
               inner);
    setup->AddSpacer(rowGap);
    setup->Add(new wxButton(this, IDC_MIDI, "&Midi"), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, inner);

    int boxTop = 0;
    int boxSide = 0;
    setupBox->GetBordersForSizer(&boxTop, &boxSide);
    const int inset = boxSide + inner;

    status_ = new wxStaticText(this, IDC_STATUS, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    status_->SetMinSize(wxSize(status_->GetTextExtent(kWidestStatus).GetWidth() + inner, status_->GetCharHeight()));
    auto* exitButton = new wxButton(this, wxID_OK, "E&xit");
    exitButton->SetDefault();

    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(setup, 0, wxEXPAND);
    right->AddStretchSpacer();
    right->Add(status_, 0, wxEXPAND | wxLEFT | wxRIGHT, inset);
    right->AddSpacer(rowGap);
    right->Add(exitButton, 0, wxEXPAND | wxLEFT | wxRIGHT, inset);
    right->AddSpacer(inset);

    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    columns->Add(functions, 0, wxEXPAND | wxALL, margin);
    columns->Add(right, 0, wxEXPAND | wxTOP | wxBOTTOM | wxRIGHT, margin);

    // Below everything else, so that nothing moves when it shows; its room is kept while it is
    // hidden, so the window does not change size either.
    progressBar_ = new wxGauge(this, IDC_PROGRESS, kGaugeRange);
    progressText_ = new wxStaticText(this, IDC_PROGRESS_TEXT, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    progressText_->SetMinSize(wxSize(-1, progressText_->GetCharHeight()));
    progressBar_->Hide();
    progressText_->Hide();

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(columns, 0, wxEXPAND);
    top->Add(progressBar_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxRESERVE_SPACE_EVEN_IF_HIDDEN, margin);
    top->AddSpacer(rowGap);
    top->Add(progressText_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM | wxRESERVE_SPACE_EVEN_IF_HIDDEN, margin);
    SetSizerAndFit(top);
    Centre();
}

void CTransferDlg::Initialize()
{
    // The steps keep their order. GTK windows have no window menu: About is on a context menu
    // and on F1.
    Bind(wxEVT_CONTEXT_MENU, &CTransferDlg::OnContextMenu, this);
    Bind(wxEVT_MENU, &CTransferDlg::OnAbout, this, wxID_ABOUT);
    Bind(wxEVT_MENU, &CTransferDlg::OnCheckFile, this, IDM_CHECKFILE);
    Bind(wxEVT_MENU, &CTransferDlg::OnJoinFiles, this, IDM_JOINFILES);
    Bind(wxEVT_MENU, &CTransferDlg::OnIdentify, this, IDM_IDENTIFY);
    wxAcceleratorEntry help(wxACCEL_NORMAL, WXK_F1, wxID_ABOUT);
    SetAcceleratorTable(wxAcceleratorTable(1, &help));

    wxIconBundle icons;
    icons.AddIcon(wxIcon(varnholt_xpm));
    icons.AddIcon(wxIcon(varnholt16_xpm));
    SetIcons(icons);

    // The engine, with the MIDI setup. Negative device ids become ids that open nothing.
    const CSettings::MidiSetup setup = settings_.ReadSetup();
    engine_ =
        std::make_unique<CMidi>(this, dispatcher_, engineMessages_, *drivers_, static_cast<unsigned>(setup.midiIn),
                                static_cast<unsigned>(setup.midiOut), setup.blockSize, setup.blockCount);
    // The ports' names, when the file has them, find the ports again wherever they are now.
    engine_->SetInputPortName(setup.midiInName);
    engine_->SetOutputPortName(setup.midiOutName);
    // Kept by MIDI Setup, which always saves the name: without one nothing was kept, and the
    // backends are not asked for names at start (a JACK server that does not answer would hold it).
    engine_->SetCableRate(KeptCableRate(settings_, setup.midiOutName));

    // A negative pause in a hand-edited file counts as none.
    engine_->SetMessagePause(std::chrono::milliseconds(setup.messagePause));
    silenceStop_ = {setup.quietStop != 0, setup.quietSeconds};

    // MIDI thru is read now and set once the request commands are in.
    const int thru = setup.thru;
    for (const CSettings::Command& command : settings_.ReadCommands())
        engine_->AddCommand(command.name, command.command);

    // With thru on, both ports open now.
    engine_->SetThru(thru);

    // Nothing is running yet.
    EnableStop(false);
    SetStatus(wxEmptyString);

    // A file from the command line is sent at once.
    if (autoPath_)
        StartAutoSend(*autoPath_);

    // Shown once the window is up; the program goes on with the defaults.
    if (const std::string error = settings_.LoadError(); !error.empty())
        dispatcher_.PostTask(this, [this, error] { messages_.Show(error, MB_ICONEXCLAMATION); });
    if (const std::string tooLong = CMidi::SavedPauseText(setup.messagePause); !tooLong.empty())
        dispatcher_.PostTask(this, [this, tooLong] { messages_.Show(tooLong, MB_ICONEXCLAMATION); });

    // A file opened from the desktop is sent only when the user says so, once the window is up.
    if (openPath_ && !autoPath_)
        dispatcher_.PostTask(this, [this] { RunFlow([this] { OfferOpenedFile(*openPath_); }); });
}

void CTransferDlg::OfferOpenedFile(const std::string& path)
{
    CheckFile(CheckUse::Open, path, [this, path](const CSysExFileCheck& check) {
        SetStatus(wxEmptyString);
        RunFlow([&] {
            // A file that cannot be read is sent as the command line sends it: the send reports why.
            if (const std::optional<SysExSummary> summary = check.Summary()) {
                // The port the send will look for: the saved name, else the one at the saved number.
                std::string port = engine_->OutputPortName();
                if (port.empty() && drivers_->OutGetDevName(engine_->GetOutputDevice(), port) != MMSYSERR_NOERROR)
                    port = "MIDI output " + std::to_string(engine_->GetOutputDevice());
                const std::size_t bytes = summary->totalBytes;
                const std::size_t messages = summary->messages;
                const std::string name = std::filesystem::path(path).filename().string();
                const std::string size = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
                // A file without a complete message is most likely not a System Exclusive file at all.
                const std::string question =
                    messages == 0
                        ? "'" + name + "' (" + size + ") holds no complete System Exclusive message. Send it to '" +
                              port + "' anyway?"
                        : "Send '" + name + "' (" + size + ", " + std::to_string(messages) +
                              (messages == 1 ? " message) to '" : " messages) to '") + port + "'?";
                wxMessageDialog ask(this, wxString::FromUTF8(question), "Varnholt",
                                    wxYES_NO | wxNO_DEFAULT | (messages == 0 ? wxICON_EXCLAMATION : wxICON_NONE));
                if (ask.ShowModal() != wxID_YES)
                    return;
            }
            autoPath_ = path;
            StartAutoSend(path);
        });
    });
    // Until then the window answers, and says what it waits for.
    if (checks_[static_cast<std::size_t>(CheckUse::Open)].check)
        SetStatus(wxString::FromUTF8("Reading '" + std::filesystem::path(path).filename().string() + "'..."));
}

void CTransferDlg::StartAutoSend(const std::string& path)
{
    autoSend_ = AutoSend::Running;
    // A MIDI file sends its System Exclusive messages, as Send does, once they are read out.
    if (CSmfReader::HasMidiFileName(path)) {
        SendMidiFile(path);
        return;
    }
    EnableStop(true);
    BeginProgress(TransferKind::Send);
    engine_->SetFileName(path);
    engine_->StartSend();
}

void CTransferDlg::RefuseAutoSend()
{
    if (autoSend_ == AutoSend::Running)
        autoSend_ = AutoSend::Failed;
}

void CTransferDlg::OnSignalTimer(wxTimerEvent&)
{
    if (endSignal_ != 0 || CStopSignals::Caught() == 0)
        return;
    endSignal_ = CStopSignals::Caught();
    // As Exit: the engine ends, and a receive puts its complete messages in place.
    EndModal(wxID_CANCEL);
}

void CTransferDlg::EndForSession()
{
    if (endSignal_ == 0)
        endSignal_ = SIGTERM;
    EndModal(wxID_CANCEL);
}

int CTransferDlg::ExitStatus() const
{
    return autoSend_ == AutoSend::Running || autoSend_ == AutoSend::Failed ? CommandLine::kExitCannotStart
                                                                           : CommandLine::kExitNormal;
}

void CTransferDlg::CheckFile(CheckUse use, const std::string& path, std::function<void(const CSysExFileCheck&)> then,
                             CSysExFileCheck::MessageSink each)
{
    FileCheck& slot = checks_[static_cast<std::size_t>(use)];
    const std::uint64_t id = ++checkIds_;
    slot.id = id;
    slot.then = std::move(then);
    // The summary window lists the messages; the question of --open needs the counts alone.
    const bool withBytes = static_cast<bool>(each);
    slot.check = std::make_unique<CSysExFileCheck>(
        path, [this, use, id] { dispatcher_.PostTask(this, [this, use, id] { OnFileChecked(use, id); }); },
        engine_->FileOpener(), use == CheckUse::Check || use == CheckUse::Received, std::move(each), withBytes);
    if (slot.check->Wait(CMidi::kFileAnswerTime))
        OnFileChecked(use, id);
}

void CTransferDlg::SendMidiFile(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    const CSummaryDlg::Actions actions = SummaryActions();
    // First its messages are counted, then each is written out: a malformed file fails the
    // first read, before anything is written.
    CheckFile(CheckUse::Send, path, [this, path, name, actions](const CSysExFileCheck& counted) {
        const std::optional<SysExSummary> summary = counted.Summary();
        if (!summary || summary->messages == 0) {
            SetStatus(wxEmptyString);
            RefuseAutoSend();
            messages_.Show(summary ? "'" + name + "' holds no System Exclusive message; nothing was sent."
                                   : counted.FailureText() + "; nothing was sent.",
                           summary ? MB_ICONEXCLAMATION : MB_ICONHAND);
            return;
        }
        std::set<std::size_t> numbers;
        for (std::size_t number = 1; number <= summary->messages; ++number)
            numbers.insert(number);
        CMessagePick pick = CMessagePick::IntoFile(std::move(numbers), actions.sendFile);
        // Taken before the pick is copied: the sink alone owns the file it writes.
        CSysExFileCheck::MessageSink sink = pick.TakeSink();
        CheckFile(
            CheckUse::Send, path,
            [this, actions, pick](const CSysExFileCheck& picked) {
                SetStatus(wxEmptyString);
                const std::string& error = pick.Result().error;
                if (!picked.Summary() || !error.empty()) {
                    RefuseAutoSend();
                    messages_.Show(error.empty() ? picked.FailureText() + "; nothing was sent." : error, MB_ICONHAND);
                    return;
                }
                if (!actions.send(actions.sendFile))
                    RefuseAutoSend();
            },
            std::move(sink));
    });
    if (checks_[static_cast<std::size_t>(CheckUse::Send)].check)
        SetStatus(wxString::FromUTF8("Reading '" + name + "'..."));
}

void CTransferDlg::OnFileChecked(CheckUse use, std::uint64_t id)
{
    FileCheck& slot = checks_[static_cast<std::size_t>(use)];
    if (!engine_ || !slot.check || slot.id != id || !slot.check->Done())
        return;  // replaced, already handled, or the window has ended
    const std::unique_ptr<CSysExFileCheck> check = std::move(slot.check);
    const std::function<void(const CSysExFileCheck&)> then = std::move(slot.then);
    slot.then = nullptr;
    then(*check);
}

void CTransferDlg::ShutDownEngine()
{
    refreshTimer_.Stop();
    signalTimer_.Stop();
    for (FileCheck& slot : checks_)
        slot = FileCheck();
    identify_.reset();
    engine_.reset();
    dispatcher_.Purge(this);
    // The selection a summary window sent; the engine that read it has gone.
    if (!selectionFile_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(selectionFile_, ignored);
    }
}

CSummaryDlg::Actions CTransferDlg::SummaryActions()
{
    if (selectionFile_.empty()) {
        // In the system's folder for temporary files, which is local: the window's end removes it.
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        selectionFile_ = ((error ? std::filesystem::path(".") : folder) /
                          ("varnholt-selection-" + std::to_string(wxGetProcessId()) + ".syx"))
                             .string();
    }
    CSummaryDlg::Actions actions;
    actions.opener = engine_->FileOpener();
    actions.messages = &messages_;
    actions.clipboard = &clipboard_;
    actions.sendFile = selectionFile_;
    actions.send = [this](const std::string& file) {
        // As Send: refused while another transfer runs, which keeps its progress.
        if (engine_->IsTransferRunning()) {
            engineMessages_.Show(CMidi::kTransferRunningText, MB_OK);
            return false;
        }
        EnableStop(true);
        BeginProgress(TransferKind::Send);
        engine_->SetFileName(file);
        engine_->StartSend();
        return true;
    };
    return actions;
}

int CTransferDlg::Run()
{
    return ShowModal();
}

void CTransferDlg::EndModal(int returnCode)
{
    if (flowsRunning_ > 0 && IsModal()) {
        pendingEnd_ = returnCode;
        return;
    }
    if (IsModal())
        ShutDownEngine();
    wxDialog::EndModal(returnCode);
}

void CTransferDlg::RunFlow(const std::function<void()>& flow)
{
    ++flowsRunning_;
    flow();
    --flowsRunning_;
    if (flowsRunning_ == 0 && pendingEnd_) {
        const int returnCode = *pendingEnd_;
        pendingEnd_.reset();
        EndModal(returnCode);
    }
}

void CTransferDlg::EnableStop(bool enable)
{
    if (wxWindow* stop = FindWindow(IDC_STOP))
        stop->Enable(enable);
}

void CTransferDlg::SetStatus(const wxString& text)
{
    pendingStatus_.reset();
    if (status_->GetLabelText() == text)
        return;
    status_->SetLabelText(text);
    StatusShown(text);
}

void CTransferDlg::ShowCount(const char* format, long count)
{
    pendingStatus_ = wxString::Format(format, count);
    const Clock::time_point now = Clock::now();
    if (now - statusShownAt_ >= kStatusInterval)
        FlushStatus();
    if (transfer_ != TransferKind::None) {
        progress_.Update(now, static_cast<std::uint64_t>(std::max(0L, count)));
        if (now - progressShownAt_ >= kProgressInterval)
            UpdateProgress(now);
    }
    if ((pendingStatus_ || transfer_ != TransferKind::None) && !refreshTimer_.IsRunning())
        refreshTimer_.StartOnce(static_cast<int>(kStatusInterval.count()));
}

void CTransferDlg::FlushStatus()
{
    if (!pendingStatus_)
        return;
    const wxString text = *pendingStatus_;
    SetStatus(text);
    statusShownAt_ = Clock::now();
}

void CTransferDlg::BeginProgress(TransferKind kind)
{
    // A send's length comes with WM_SENDLENGTH, read by the engine's file worker.
    transfer_ = kind;
    progress_.Start(Clock::now(), 0);
    progressBar_->SetValue(0);
    progressBar_->Show(kind == TransferKind::Send);
    progressText_->Show();
    UpdateProgress(Clock::now());
    refreshTimer_.StartOnce(static_cast<int>(kStatusInterval.count()));
}

void CTransferDlg::EndProgress()
{
    transfer_ = TransferKind::None;
    progressBar_->Hide();
    progressText_->Hide();
    progressText_->SetLabelText(wxEmptyString);
}

void CTransferDlg::UpdateProgress(Clock::time_point now)
{
    progressShownAt_ = now;
    if (transfer_ == TransferKind::Send) {
        progressBar_->SetValue(static_cast<int>(progress_.Fraction() * kGaugeRange));
        progressText_->SetLabelText(wxString::FromUTF8(progress_.SendText()));
    } else if (transfer_ == TransferKind::Receive) {
        progressText_->SetLabelText(wxString::FromUTF8(progress_.ReceiveText(now, engine_->ReceivedMessages())));
    }
}

void CTransferDlg::OnRefreshTimer(wxTimerEvent&)
{
    if (!engine_)
        return;
    FlushStatus();
    const Clock::time_point now = Clock::now();
    if (transfer_ != TransferKind::None) {
        if (now - progressShownAt_ >= kProgressInterval)
            UpdateProgress(now);
        refreshTimer_.StartOnce(static_cast<int>(kStatusInterval.count()));  // the receive's clock runs on
    }
}

void CTransferDlg::CStatusFirstMessages::Show(const std::string& text, MessageBoxType type)
{
    // The engine speaks only of what went wrong: a send from the command line has failed.
    if (window_.autoSend_ == AutoSend::Running)
        window_.autoSend_ = AutoSend::Failed;
    window_.FlushStatus();
    window_.messages_.Show(text, type);
}

std::intptr_t CTransferDlg::HandleMessage(unsigned message, std::uintptr_t, std::intptr_t lParam)
{
    if (!engine_)
        return 0;  // the window has ended
    switch (message) {
    case WM_BYTESSENT:
        ShowCount("Bytes sent: %ld", static_cast<long>(lParam));
        return 0;
    case WM_BYTESRECEIVED:
        ShowCount("Bytes received: %ld", static_cast<long>(lParam));
        return 0;
    case WM_SENDLENGTH:
        if (transfer_ == TransferKind::Send) {
            progress_.Start(Clock::now(), static_cast<std::uint64_t>(std::max<std::intptr_t>(0, lParam)));
            UpdateProgress(Clock::now());
        }
        return 0;
    case WM_TRANSFERDONE:
        if (autoSend_ == AutoSend::Running)
            autoSend_ = AutoSend::Done;
        FlushStatus();  // the exact last count, before the line empties
        EnableStop(false);
        EndProgress();
        SetStatus(wxEmptyString);
        if (autoPath_) {
            // A send that may have damaged data stays on the screen with its message, so that
            // the user who started it from a script sees it.
            if (!(lParam & (TRANSFER_MISSED_CYCLES | TRANSFER_RECEIVER_OVERFLOW)))
                EndDialog(wxID_CANCEL);  // as Cancel does: the program ends
            return 0;
        }
        // A failure may report an end while the receive goes on; it has ended once its file is closed.
        // A file still being written in the background is not read for its summary: it would
        // hold the window.
        if (receivePath_ && !engine_->IsFileOpen()) {
            const std::string path = *receivePath_;
            receivePath_.reset();
            // A file that nothing complete replaced holds what it held before: not this receive's,
            // so it is not summed up; a receive that got nothing at all says so. Shown after this
            // notification, so that the engine's next ones are not held by the summary's loop.
            if (engine_->LastReceiveEnd() != ReceiveEnd::NoAnswer && !engine_->IsFileFinishing()) {
                if (engine_->KeptBytes() > 0)
                    dispatcher_.PostTask(this, [this, path] { ShowReceiveSummary(path); });
                else if (engine_->ReceivedTotal() == 0)
                    dispatcher_.PostTask(this, [this, path] {
                        ShowSummaryWindow(path, std::string(SysExSummary::kNothingReceivedText) + "\n");
                    });
            }
        }
        return 0;
    default:
        return 0;
    }
}

void CTransferDlg::OnSend(wxCommandEvent&)
{
    RunFlow([this] {
        const std::optional<std::string> path = AskOpenSysExFile(this);
        if (!path)
            return;
        // Refused as the engine refuses it, leaving the running transfer's file and progress.
        if (engine_->IsTransferRunning()) {
            dispatcher_.PostTask(this, [this] { engineMessages_.Show(CMidi::kTransferRunningText, MB_OK); });
            return;
        }
        if (CSmfReader::HasMidiFileName(*path)) {
            SendMidiFile(*path);
            return;
        }
        EnableStop(true);
        BeginProgress(TransferKind::Send);
        engine_->SetFileName(*path);
        engine_->StartSend();
    });
}

void CTransferDlg::OnStop(wxCommandEvent&)
{
    if (autoSend_ == AutoSend::Running)
        autoSend_ = AutoSend::Failed;
    EnableStop(false);
    engine_->StopTransfer();
    FlushStatus();
    EndProgress();
    SetStatus(wxEmptyString);
}

void CTransferDlg::OnCopy(wxCommandEvent&)
{
    RunFlow([this] {
        RunCopyToClipboard(this, *engine_, clipboard_);
        // A large file, or one that does not answer, is still being read: Stop ends that.
        if (engine_->IsTransferRunning()) {
            EnableStop(true);
            SetStatus("Copying to the clipboard...");
        }
    });
}

void CTransferDlg::OnCommands(wxCommandEvent&)
{
    RunFlow([this] { RunCommandEditor(this, *engine_, settings_, messages_); });
}

void CTransferDlg::OnMidi(wxCommandEvent&)
{
    RunFlow([this] { RunMidiSetup(this, *engine_, *drivers_, settings_, messages_); });
}

void CTransferDlg::OnReceive(wxCommandEvent&)
{
    RunFlow([this] {
        const SilenceStop before = silenceStop_;
        // A receive asked for while another transfer runs is refused by the engine; the running
        // one keeps its progress.
        bool refused = false;
        const auto started = [this, &refused] {
            refused = engine_->IsTransferRunning();
            if (refused)
                return;
            EnableStop(true);
            BeginProgress(TransferKind::Receive);
        };
        if (RunReceiveFlow(this, *engine_, started, &silenceStop_) && !refused)
            receivePath_ = engine_->GetFileName();
        if (silenceStop_.on == before.on && silenceStop_.seconds == before.seconds)
            return;
        CIniFile::Result saved = settings_.WriteSetupValue(CSettings::kQuietStop, silenceStop_.on ? 1 : 0);
        if (saved.ok)
            saved = settings_.WriteSetupValue(CSettings::kQuietSeconds, silenceStop_.seconds);
        if (!saved.ok)
            messages_.Show("Settings could not be saved: " + saved.error, MB_ICONEXCLAMATION);
    });
}

void CTransferDlg::ShowReceiveSummary(const std::string& path)
{
    // What the kernel dropped during this receive, taken now: the check ends later.
    const std::uint64_t lostOnInput = engine_->LastReceiveSystemLoss();
    CheckFile(CheckUse::Received, path, [this, path, lostOnInput](const CSysExFileCheck& check) {
        // A file that is not there was removed by the receive itself.
        if (const std::optional<CFileException> error = check.Error(); error && error->m_lOsError == ENOENT)
            return;
        if (const std::optional<std::string> text =
                CheckedFileText(check, messages_, SysExSummary::kNothingReceivedText, lostOnInput))
            ShowSummaryWindow(path, *text, check.Summary()->list);
    });
}

void CTransferDlg::ShowSummaryWindow(const std::string& path, const std::string& text,
                                     std::vector<SysExSummary::Message> list)
{
    // Modal: the main window runs modally, and its grab would keep the keyboard and the mouse
    // from a window beside it.
    RunFlow([&] {
        CSummaryDlg summary(this, path, text, std::move(list), SummaryActions());
        summary.ShowModal();
    });
}

void CTransferDlg::OnCheckFile(wxCommandEvent&)
{
    RunFlow([this] {
        const std::optional<std::string> path = AskOpenSysExFile(this);
        if (!path)
            return;
        CheckFile(CheckUse::Check, *path, [this, path = *path](const CSysExFileCheck& check) {
            RunFlow([&] {
                const std::optional<std::string> text = CheckedFileText(check, messages_, SysExSummary::kEmptyFileText);
                if (!text)
                    return;
                CSummaryDlg dialog(this, path, *text, check.Summary()->list, SummaryActions());
                dialog.ShowModal();
            });
        });
    });
}

void CTransferDlg::OnJoinFiles(wxCommandEvent&)
{
    RunFlow([this] {
        CJoinDlg join(this, messages_, engine_->FileOpener());
        join.ShowModal();
    });
}

void CTransferDlg::OnIdentify(wxCommandEvent&)
{
    if (identify_ && identify_->Running())
        return;  // the answers to the last request are still awaited
    if (engine_->IsTransferRunning()) {
        messages_.Show(CMidi::kTransferRunningText, MB_OK);
        return;
    }
    // The ports as the engine finds them: by the chosen name where there is one.
    struct Port {
        unsigned id;
        std::string name;
        std::vector<std::string> names;
        const char* kind;
    };
    Port ports[] = {
        {engine_->GetInputDevice(), engine_->InputPortName(), InputPortNames(*drivers_), "input"},
        {engine_->GetOutputDevice(), engine_->OutputPortName(), OutputPortNames(*drivers_), "output"},
    };
    for (Port& port : ports) {
        if (port.name.empty())
            continue;
        const std::optional<unsigned> found = FindPortByName(port.names, port.name, port.id);
        if (!found) {
            messages_.Show(std::string("The MIDI ") + port.kind + " '" + port.name +
                               "' is not there. Choose another in MIDI Setup.",
                           MB_ICONEXCLAMATION);
            return;
        }
        port.id = *found;
    }
    // A backend opens a device once: thru lets go of the ports for the query.
    const bool thruWasOn = engine_->GetThru() != 0;
    if (thruWasOn)
        engine_->SetThru(0);
    if (!identify_)
        identify_ = std::make_unique<CIdentityQuery>(*drivers_, dispatcher_);
    const std::string failed = identify_->Start(
        ports[0].id, ports[1].id, CIdentityQuery::kWait,
        [this, thruWasOn](const CIdentityQuery::Outcome& outcome) { ShowIdentified(outcome, thruWasOn); });
    if (!failed.empty()) {
        if (thruWasOn)
            engine_->SetThru(1);
        std::string text = failed + ".";
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        messages_.Show(text, MB_ICONEXCLAMATION);
        return;
    }
    SetStatus("Asking the instruments who they are...");
}

void CTransferDlg::ShowIdentified(const CIdentityQuery::Outcome& outcome, bool thruWasOn)
{
    if (thruWasOn && !engine_->GetThru())
        engine_->SetThru(1);
    SetStatus(wxEmptyString);
    if (!outcome.error.empty())
        messages_.Show(outcome.error, MB_ICONEXCLAMATION);
    if (outcome.replies.empty()) {
        messages_.Show(kNoIdentityReplyText, MB_ICONEXCLAMATION);
        return;
    }
    messages_.Show("These instruments answered:\n" + IdentityRepliesText(outcome.replies), MB_OK);
}

void CTransferDlg::OnAbout(wxCommandEvent&)
{
    RunFlow([this] {
        CAboutDlg about(this);
        about.ShowModal();
    });
}

void CTransferDlg::OnContextMenu(wxContextMenuEvent& event)
{
    wxMenu menu;
    menu.Append(wxID_ABOUT, "&About Varnholt...");
    menu.Append(IDM_CHECKFILE, "Check file...");
    menu.Append(IDM_JOINFILES, "Join files...");
    menu.Append(IDM_IDENTIFY, "Identify instrument");
    wxPoint position = event.GetPosition();
    if (position == wxDefaultPosition) {
        // From the keyboard: below the control that has the focus.
        const wxWindow* focus = FindFocus();
        const wxRect rect = focus && focus != this ? focus->GetScreenRect() : GetScreenRect();
        position = wxPoint(rect.GetLeft(), rect.GetBottom());
    }
    PopupMenu(&menu, ScreenToClient(position));
}
