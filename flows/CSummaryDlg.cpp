/*
 * Builds the window either as text alone or as text with a message list and action buttons. An
 * action runs from OnAction to Start, which has a CSysExFileCheck read the file again and feed the
 * selected messages to a CMessagePick. When the read is done, OnPicked comes back on the UI thread
 * and Finish does what is left: send, fill the clipboard or report a split. check_ is set for as
 * long as a read is under way, and no other action starts meanwhile. A split that met existing
 * files may go through Start a second time to replace them.
 */
#include "flows/CSummaryDlg.h"

#include "engine/platform/CTextClipboard.h"
#include "flows/CMessageListCtrl.h"
#include "flows/FileDialogs.h"
#include "hextext/CClipboardText.h"
#include "hextext/HexText.h"
#include "summary/CSysExFileCheck.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <new>

CSummaryDlg::CSummaryDlg(wxWindow* parent, const std::string& path, const std::string& text,
                         std::vector<SysExSummary::Message> list, std::optional<Actions> actions)
    : wxDialog(parent, wxID_ANY, TitleFor(path), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      path_(path),
      actions_(std::move(actions))
{
    const int gap = ConvertDialogToPixels(wxSize(7, 0)).x;
    auto* name = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(path), wxDefaultPosition, wxDefaultSize,
                                  wxST_ELLIPSIZE_MIDDLE);
    auto* lines = new wxTextCtrl(this, kTextId, wxString::FromUTF8(text), wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(name, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxButton* close = nullptr;
    // In this form list_, busy_ and buttons_ stay empty; the methods that use them test list_
    // first.
    if (list.empty() || !actions_) {
        // The summary alone, as it always was.
        lines->SetMinSize(ConvertDialogToPixels(wxSize(280, 110)));
        column->Add(lines, 1, wxEXPAND | wxALL, gap);
        close = new wxButton(this, wxID_OK, "&OK");
    } else {
        // The totals above the list; the list takes the room the window is given.
        lines->SetMinSize(ConvertDialogToPixels(wxSize(420, 60)));
        column->Add(lines, 0, wxEXPAND | wxALL, gap);
        // One message with a time is enough for the column. This has to be worked out before the
        // next line moves list away.
        const bool withTime = std::any_of(list.begin(), list.end(), [](const auto& m) { return m.ticks.has_value(); });
        list_ = new CMessageListCtrl(this, kListId, std::move(list), withTime);
        list_->SetMinSize(ConvertDialogToPixels(wxSize(420, 120)));
        column->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, gap);
        const struct {
            int id;
            const char* label;
            Action action;
        } shown[] = {{kSendId, "&Send", Action::Send},
                     {kSaveId, "Save &as...", Action::Save},
                     {kCopyId, "&Copy as hex", Action::Copy},
                     {kSplitId, "S&plit into files...", Action::Split}};
        for (const auto& s : shown) {
            auto* button = new wxButton(this, s.id, s.label);
            // The action is captured by value, since s and the table it refers to are gone when
            // the constructor returns.
            button->Bind(wxEVT_BUTTON, [this, action = s.action](wxCommandEvent&) { OnAction(action); });
            buttons_.push_back(button);
            row->Add(button, 0, wxRIGHT, gap);
        }
        busy_ = new wxStaticText(this, kBusyId, wxEmptyString);
        row->Add(busy_, 1, wxALIGN_CENTER_VERTICAL);
        close = new wxButton(this, wxID_OK, "C&lose");
        list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& event) {
            UpdateButtons();
            event.Skip();
        });
        list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& event) {
            UpdateButtons();
            event.Skip();
        });
    }
    close->SetDefault();
    // There is no Cancel button, so Escape and the close box are pointed at the OK button's id.
    SetEscapeId(wxID_OK);
    // The list keeps Escape to itself; in this window it closes, wherever the focus is.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE && IsModal())
            EndModal(wxID_OK);
        else
            event.Skip();
    });
    if (!list_)
        row->AddStretchSpacer();
    row->Add(close, 0);
    column->Add(row, 0, wxEXPAND | wxALL, gap);
    SetSizerAndFit(column);
    // The list has the keyboard: arrows, Shift and Ctrl select; Escape and Return close.
    if (list_)
        list_->SetFocus();
    else
        close->SetFocus();
    UpdateButtons();
    CentreOnParent();
}

CSummaryDlg::~CSummaryDlg() = default;

wxString CSummaryDlg::TitleFor(const std::string& path)
{
    return "Summary of '" + wxString::FromUTF8(std::filesystem::path(path).filename().string()) + "'";
}

std::string CSummaryDlg::Text() const
{
    // The text control is not kept in a member; both forms create it as a wxTextCtrl with this id,
    // which the cast relies on.
    const auto* lines = static_cast<const wxTextCtrl*>(FindWindow(kTextId));
    return lines->GetValue().utf8_string();
}

void CSummaryDlg::UpdateButtons()
{
    if (!list_)
        return;
    // Finish uses send and clipboard without testing them, so their buttons must stay disabled
    // when either is missing. The others need just a selection and no read under way.
    const bool any = list_->GetSelectedItemCount() > 0 && !Busy();
    for (wxButton* button : buttons_)
        button->Enable(any && (button->GetId() != kSendId || actions_->send) &&
                       (button->GetId() != kCopyId || actions_->clipboard));
}

void CSummaryDlg::Tell(const std::string& text, MessageBoxType type)
{
    // Without a CUserMessages the text goes into a plain message box, where MB_ICONHAND becomes
    // the error icon, MB_OK none and other types the exclamation mark.
    if (actions_ && actions_->messages)
        actions_->messages->Show(text, type);
    else
        wxMessageBox(wxString::FromUTF8(text), "Varnholt",
                     wxOK | (type == MB_ICONHAND ? wxICON_ERROR
                             : type == MB_OK     ? wxICON_NONE
                                                 : wxICON_EXCLAMATION),
                     this);
}

void CSummaryDlg::OnAction(Action action)
{
    if (!list_ || Busy())
        return;
    const std::set<std::size_t> numbers = list_->SelectedNumbers();
    if (numbers.empty())
        return;
    switch (action) {
    case Action::Send:
        // This only writes the selection to sendFile; the sending itself waits for Finish, when
        // the file has been written.
        Start(action, CMessagePick::IntoFile(numbers, actions_->sendFile), numbers);
        break;
    case Action::Save: {
        const std::optional<std::string> target = AskSaveSysExFile(this);
        if (target)
            Start(action, CMessagePick::IntoFile(numbers, *target), numbers);
        break;
    }
    case Action::Copy:
        Start(action, CMessagePick::IntoMemory(numbers), numbers);
        break;
    case Action::Split: {
        // A name in the folder chosen: its stem starts the names of parts without a patch name.
        const std::optional<std::string> chosen =
            AskSplitFiles(this, std::filesystem::path(path_).stem().string() + ".syx");
        if (!chosen)
            break;
        const std::filesystem::path where(*chosen);
        // Kept in members because Finish names the folder and a replacing run needs both again.
        // "/tmp/set.syx" gives the folder "/tmp" and the stem "set".
        splitFolder_ = where.parent_path().string();
        splitStem_ = where.stem().string();
        Start(action, CMessagePick::IntoFolder(numbers, splitFolder_, splitStem_), numbers);
        break;
    }
    // No button leads here; Finish starts this action itself after asking.
    case Action::SplitReplace:
        break;
    }
}

void CSummaryDlg::Start(Action action, CMessagePick pick, const std::set<std::size_t>& numbers)
{
    action_ = action;
    // On a replacing run numbers refers to numbers_ itself, and the assignment leaves it
    // unchanged.
    numbers_ = numbers;
    pick_.emplace(std::move(pick));
    // Each read has its own number, so an event still queued from read 1 is ignored by OnPicked
    // once read 2 has begun.
    const std::uint64_t id = ++checkId_;
    // The ready call comes on the worker's thread; it is never made once check_ has gone, and an
    // event queued for this window goes with it.
    check_ = std::make_unique<CSysExFileCheck>(
        path_, [this, id] { CallAfter([this, id] { OnPicked(id); }); }, actions_->opener, false, pick_->TakeSink(),
        true);
    busy_->SetLabel("Reading the messages...");
    // Must come after check_ is set: Busy() is what disables the buttons.
    UpdateButtons();
}

void CSummaryDlg::OnPicked(std::uint64_t id)
{
    if (!check_ || id != checkId_ || !check_->Done())
        return;
    // Both are moved into locals before anything is told or finished. That ends Busy(), so the
    // buttons work again, and lets Finish call Start for a replacing run without touching the read
    // that has just ended.
    const std::unique_ptr<CSysExFileCheck> check = std::move(check_);
    const CMessagePick pick = std::move(*pick_);
    pick_.reset();
    busy_->SetLabel(wxEmptyString);
    UpdateButtons();
    // An error of the pick's own goes to Finish, which tells it; the check's failure text is for a
    // read that failed without one.
    if (!check->Summary() && pick.Result().error.empty()) {
        Tell(check->FailureText(), MB_ICONHAND);
        return;
    }
    Finish(action_, pick.Result());
}

void CSummaryDlg::Finish(Action action, const CMessagePick::Outcome& outcome)
{
    // A failed split goes on to its report, since some parts may have been written before the
    // error; the other actions have nothing to use and stop.
    if (!outcome.error.empty()) {
        Tell(outcome.error, MB_ICONHAND);
        if (action != Action::Split && action != Action::SplitReplace)
            return;
    }
    switch (action) {
    case Action::Send:
        actions_->send(actions_->sendFile);
        break;
    case Action::Save:
        break;
    case Action::Copy: {
        // The text's length is worked out from the byte count first, so a selection too large for
        // the clipboard is refused before memory is taken for it. Too long, out of memory and a
        // refusal by the clipboard all end in the same message.
        const std::size_t size = ClipboardTextLength(outcome.bytes.size());
        bool copied = false;
        if (size <= actions_->clipboard->MaxTextSize()) {
            try {
                CClipboardText text = CClipboardText::ForBytes(outcome.bytes.size());
                text.AppendHex(outcome.bytes.data(), outcome.bytes.size());
                copied = actions_->clipboard->SetText(std::move(text));
            } catch (const std::bad_alloc&) {
                copied = false;
            }
        }
        if (!copied)
            Tell("The " + std::to_string(outcome.picked) + " messages (" + std::to_string(outcome.bytes.size()) +
                     " bytes) could not be put on the clipboard.",
                 MB_ICONHAND);
        break;
    }
    case Action::Split:
    case Action::SplitReplace: {
        std::string said = std::to_string(outcome.written.size()) +
                           (outcome.written.size() == 1 ? " file was written to \"" : " files were written to \"") +
                           splitFolder_ + "\".";
        // Only the first run asks; a replacing run goes straight to its report. At most ten names
        // are shown: with 12 existing files, ten and then "...".
        if (action == Action::Split && !outcome.existing.empty()) {
            std::string names;
            for (std::size_t i = 0; i < outcome.existing.size(); ++i) {
                if (i < 10)
                    names += "\n" + std::filesystem::path(outcome.existing[i].second).filename().string();
            }
            if (outcome.existing.size() > 10)
                names += "\n...";
            const std::string question =
                said + " These exist already and were left as they are:" + names + "\n\nReplace them?";
            wxMessageDialog ask(this, wxString::FromUTF8(question), "Varnholt",
                                wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION);
            // The whole split again, so that every message gets the name it got the first time;
            // the files just written are written once more with the same bytes.
            if (ask.ShowModal() == wxID_YES)
                Start(Action::SplitReplace, CMessagePick::IntoFolder(numbers_, splitFolder_, splitStem_, true),
                      numbers_);
            // After No there is nothing to add, as the question already held the count; after Yes
            // the second run brings its own report.
            return;
        }
        Tell(said, MB_OK);
        break;
    }
    }
}
