/*
 * Lets the user put files in order and writes them joined into one target. files_ holds the order,
 * and Refill rebuilds the list box from it after each change, so an index means the same file in
 * both. OnJoin starts a CSysExJoin, whose ready call is passed through CallAfter to OnJoined on
 * the window's own thread. OnJoined then ends the join and reports its outcome.
 */
#include "flows/CJoinDlg.h"

#include "flows/FileDialogs.h"
#include "summary/CSysExJoin.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <filesystem>
#include <utility>

CJoinDlg::CJoinDlg(wxWindow* parent, CUserMessages& messages, CFileWorker::Opener opener)
    : wxDialog(parent, wxID_ANY, "Join files", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      messages_(messages),
      opener_(std::move(opener))
{
    const int gap = ConvertDialogToPixels(wxSize(7, 0)).x;
    auto* hint = new wxStaticText(this, wxID_ANY, "The files' messages are written one after another, in this order:");
    list_ = new wxListBox(this, kListId);
    list_->SetMinSize(ConvertDialogToPixels(wxSize(260, 100)));
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    const struct {
        int id;
        const char* label;
    } shown[] = {{kAddId, "&Add..."}, {kRemoveId, "&Remove"}, {kUpId, "&Up"}, {kDownId, "&Down"}};
    for (const auto& s : shown)
        buttons->Add(new wxButton(this, s.id, s.label), 0, wxEXPAND | wxBOTTOM, gap / 2);
    auto* middle = new wxBoxSizer(wxHORIZONTAL);
    middle->Add(list_, 1, wxEXPAND | wxRIGHT, gap);
    middle->Add(buttons, 0);

    auto* join = new wxButton(this, kJoinId, "&Join...");
    auto* close = new wxButton(this, wxID_OK, "C&lose");
    busy_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(join, 0, wxRIGHT, gap);
    bottom->Add(busy_, 1, wxALIGN_CENTER_VERTICAL);
    bottom->Add(close, 0);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(hint, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
    column->Add(middle, 1, wxEXPAND | wxALL, gap);
    column->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    SetSizerAndFit(column);
    // There is no Cancel button: Escape acts as Close, which has this id.
    SetEscapeId(wxID_OK);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); }, kAddId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); }, kRemoveId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Move(-1); }, kUpId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Move(1); }, kDownId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnJoin(); }, kJoinId);
    list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
    FindWindow(kAddId)->SetFocus();
    UpdateButtons();
    CentreOnParent();
}

CJoinDlg::~CJoinDlg() = default;

void CJoinDlg::Refill(int selection)
{
    list_->Clear();
    for (const std::string& file : files_)
        list_->Append(wxString::FromUTF8(file));
    // A selection out of range, such as the -1 that OnRemove passes for an emptied list, leaves
    // nothing selected.
    if (selection >= 0 && selection < static_cast<int>(files_.size()))
        list_->SetSelection(selection);
    // SetSelection sends no wxEVT_LISTBOX, so the buttons have to be brought up to date here.
    UpdateButtons();
}

void CJoinDlg::UpdateButtons()
{
    const int at = list_->GetSelection();
    // The list must not change while a join runs: OnJoined takes the number of files for its
    // message from files_.
    const bool idle = !Busy();
    FindWindow(kAddId)->Enable(idle);
    FindWindow(kRemoveId)->Enable(idle && at != wxNOT_FOUND);
    FindWindow(kUpId)->Enable(idle && at != wxNOT_FOUND && at > 0);
    FindWindow(kDownId)->Enable(idle && at != wxNOT_FOUND && at + 1 < static_cast<int>(files_.size()));
    FindWindow(kJoinId)->Enable(idle && !files_.empty());
}

void CJoinDlg::OnAdd()
{
    // One file at a time, after the one selected (else at the end): the order is the user's.
    const std::optional<std::string> added = AskOpenSysExFile(this);
    if (!added)
        return;
    const int at = list_->GetSelection();
    // With three files and index 1 selected, the new one goes in at 2 and the old third moves to
    // 3.
    const int to = at == wxNOT_FOUND ? static_cast<int>(files_.size()) : at + 1;
    files_.insert(files_.begin() + to, *added);
    Refill(to);
}

void CJoinDlg::OnRemove()
{
    const int at = list_->GetSelection();
    if (at == wxNOT_FOUND)
        return;
    files_.erase(files_.begin() + at);
    // The file that followed takes the selection. Removing index 2 of three selects 1, the new
    // last one; removing the only file gives -1.
    Refill(std::min(at, static_cast<int>(files_.size()) - 1));
}

void CJoinDlg::Move(int by)
{
    const int at = list_->GetSelection();
    const int to = at + by;
    // The first test is needed although to is checked as well: wxNOT_FOUND is -1, so moving down
    // from no selection gives 0, which is in range.
    if (at == wxNOT_FOUND || to < 0 || to >= static_cast<int>(files_.size()))
        return;
    std::swap(files_[static_cast<std::size_t>(at)], files_[static_cast<std::size_t>(to)]);
    Refill(to);
}

void CJoinDlg::OnJoin()
{
    if (files_.empty() || Busy())
        return;
    const std::optional<std::string> target = AskSaveSysExFile(this);
    if (!target)
        return;
    target_ = *target;
    // Each join has its own number, so that an event still queued from an earlier one is not taken
    // for this one's.
    const std::uint64_t id = ++joinId_;
    // The ready call comes on the worker's thread; it is never made once join_ has gone, and an
    // event queued for this window goes with it.
    join_ = std::make_unique<CSysExJoin>(
        files_, target_, [this, id] { CallAfter([this, id] { OnJoined(id); }); }, opener_);
    // CallAfter only queues OnJoined, so even a join that is done at once cannot clear this label
    // before it is set.
    busy_->SetLabel("Joining...");
    UpdateButtons();
}

void CJoinDlg::OnJoined(std::uint64_t id)
{
    if (!join_ || id != joinId_ || !join_->Done())
        return;
    // Moved to a local, so that join_ is empty from here on and a repeated event returns above,
    // while the outcome referred to below lives until the function ends.
    const std::unique_ptr<CSysExJoin> join = std::move(join_);
    busy_->SetLabel(wxEmptyString);
    UpdateButtons();
    const CSysExJoin::Outcome& outcome = join->Result();
    if (!outcome.error.empty()) {
        messages_.Show(outcome.error, MB_ICONHAND);
        return;
    }
    std::string said = "Written to \"" + target_ + "\": " + std::to_string(outcome.messages) +
                       (outcome.messages == 1 ? " message (" : " messages (") + std::to_string(outcome.bytes) +
                       " bytes) from " + std::to_string(files_.size()) + (files_.size() == 1 ? " file." : " files.");
    for (const std::string& file : outcome.leftOut)
        said += "\n\"" + std::filesystem::path(file).filename().string() +
                "\" holds bytes that are not part of a complete System Exclusive message; they were left out.";
    // Bytes left out turn the report into a warning, though the target was written.
    messages_.Show(said, outcome.leftOut.empty() ? MB_OK : MB_ICONEXCLAMATION);
}
