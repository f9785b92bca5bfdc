#include "commands/CCommandsDlg.h"

#include "hextext/HexText.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <utility>

namespace {

const char* const kNewCommandName = "New Command";

wxString ToWx(const std::string& text)
{
    wxString converted = wxString::FromUTF8(text);
    // A hand-edited profile may hold text that is not UTF-8; show it byte for byte then.
    if (converted.empty() && !text.empty())
        converted = wxString(text.c_str(), wxConvISO8859_1);
    return converted;
}

// What a field gives, as one line: a pasted line break becomes a space. The settings store
// replaces CR and LF in what it writes as well; doing it here keeps the list and the engine's copy
// the same as what the file will hold.
std::string FieldText(const wxTextCtrl* field)
{
    std::string text(field->GetValue().utf8_str());
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

}  // namespace

CCommandsDlg::CCommandsDlg(wxWindow* parent, std::vector<std::string> names, std::vector<std::string> strings)
    : wxDialog(parent, wxID_ANY, "Edit Sysex Commands"), names_(std::move(names)), strings_(std::move(strings))
{
    // The lists are parallel; a command without a string has an empty one.
    strings_.resize(names_.size());

    CreateControls();
    FillList();

    Bind(wxEVT_LISTBOX, &CCommandsDlg::OnSelChange, this, IDC_COMMANDLIST);
    Bind(wxEVT_BUTTON, &CCommandsDlg::OnNew, this, IDC_NEW);
    Bind(wxEVT_BUTTON, &CCommandsDlg::OnDelete, this, IDC_DELETE);
    Bind(wxEVT_TEXT, &CCommandsDlg::OnNameChange, this, IDC_NAME);
    Bind(wxEVT_TEXT, &CCommandsDlg::OnStringChange, this, IDC_COMMANDSTRING);

    // The list is the first control and has the focus when the editor opens, not the default
    // button.
    list_->SetFocus();
}

void CCommandsDlg::CreateControls()
{
    // Created in the template's order, which is the keyboard order.
    auto* listLabel = new wxStaticText(this, wxID_ANY, "Sysex Commands:");
    list_ = new wxListBox(this, IDC_COMMANDLIST, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                          wxLB_SINGLE | wxLB_NEEDED_SB);
    auto* nameLabel = new wxStaticText(this, wxID_ANY, "Name:");
    name_ = new wxTextCtrl(this, IDC_NAME);
    auto* stringLabel = new wxStaticText(this, wxID_ANY, "Command String:");
    string_ = new wxTextCtrl(this, IDC_COMMANDSTRING);
    bytes_ = new wxStaticText(this, IDC_COMMANDBYTES, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    warning_ =
        new wxStaticText(this, IDC_COMMANDWARNING, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    warning_->SetForegroundColour(wxColour(0xB0, 0x00, 0x00));
    auto* help1 = new wxStaticText(this, wxID_ANY, "The command string is given in hex number, the follwing");
    auto* help2 = new wxStaticText(this, wxID_ANY, "line receives for example all patches of the Roland JV1080:");
    auto* help3 = new wxStaticText(this, wxID_ANY, "F0 41 10 6A 11 11 00 00 00 02 40 00 00 2D F7");
    auto* ok = new wxButton(this, wxID_OK, "&OK");
    auto* cancel = new wxButton(this, wxID_CANCEL, "&Cancel");
    auto* newButton = new wxButton(this, IDC_NEW, "&New");
    auto* deleteButton = new wxButton(this, IDC_DELETE, "&Delete");
    ok->SetDefault();

    // Spacing in dialog units as in the template; sizes are minimums, GTK's controls may need more.
    const int margin = ConvertDialogToPixels(wxSize(7, 0)).x;
    const int gap = ConvertDialogToPixels(wxSize(0, 7)).y;
    const int labelGap = ConvertDialogToPixels(wxSize(0, 2)).y;
    list_->SetMinSize(ConvertDialogToPixels(wxSize(130, 143)));
    const int buttonWidth = ConvertDialogToPixels(wxSize(50, 0)).x;
    for (wxButton* button : {ok, cancel, newButton, deleteButton})
        button->SetMinSize(wxSize(std::max(buttonWidth, button->GetBestSize().x), -1));
    const int fieldWidth = ConvertDialogToPixels(wxSize(187, 0)).x;
    name_->SetMinSize(wxSize(fieldWidth, -1));
    string_->SetMinSize(wxSize(fieldWidth, -1));
    // Room for the longest warning, so that the dialog keeps its size while the user types.
    bytes_->SetMinSize(wxSize(fieldWidth, bytes_->GetCharHeight()));
    warning_->SetMinSize(wxSize(fieldWidth, 2 * warning_->GetCharHeight()));

    // OK and Cancel at the top of the list, New and Delete at its bottom.
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->Add(ok, wxSizerFlags().Expand());
    buttons->AddSpacer(gap);
    buttons->Add(cancel, wxSizerFlags().Expand());
    buttons->AddStretchSpacer();
    buttons->Add(newButton, wxSizerFlags().Expand());
    buttons->AddSpacer(gap);
    buttons->Add(deleteButton, wxSizerFlags().Expand());

    auto* listRow = new wxBoxSizer(wxHORIZONTAL);
    listRow->Add(list_, wxSizerFlags(1).Expand());
    listRow->AddSpacer(margin);
    listRow->Add(buttons, wxSizerFlags().Expand());

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(listLabel);
    column->AddSpacer(labelGap);
    column->Add(listRow, wxSizerFlags(1).Expand());
    column->AddSpacer(gap);
    column->Add(nameLabel);
    column->AddSpacer(labelGap);
    column->Add(name_, wxSizerFlags().Expand());
    column->AddSpacer(gap);
    column->Add(stringLabel);
    column->AddSpacer(labelGap);
    column->Add(string_, wxSizerFlags().Expand());
    column->AddSpacer(labelGap);
    column->Add(bytes_, wxSizerFlags().Expand());
    column->Add(warning_, wxSizerFlags().Expand());
    column->AddSpacer(gap);
    column->Add(help1);
    column->Add(help2);
    column->Add(help3);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(column, wxSizerFlags(1).Expand().Border(wxALL, margin));
    SetSizerAndFit(outer);
}

void CCommandsDlg::FillList()
{
    for (const std::string& name : names_)
        list_->Append(ToWx(name));
    if (names_.empty()) {
        EnableFields(false);
        ShowBytes();
        return;
    }
    list_->SetSelection(0);
    name_->ChangeValue(ToWx(names_[0]));
    string_->ChangeValue(ToWx(strings_[0]));
    ShowBytes();
}

void CCommandsDlg::ShowSelection()
{
    const int selected = list_->GetSelection();
    if (selected == wxNOT_FOUND)
        return;
    const auto s = static_cast<std::size_t>(selected);
    name_->ChangeValue(ToWx(names_[s]));
    string_->ChangeValue(ToWx(strings_[s]));
    ShowBytes();
    // Once the event that changed the selection is done: GTK's list takes the focus when it has
    // handled a click or an arrow key, after telling of the new selection.
    CallAfter([this] {
        if (name_->IsEnabled())
            name_->SetFocus();
    });
}

void CCommandsDlg::EnableFields(bool enable)
{
    name_->Enable(enable);
    string_->Enable(enable);
}

void CCommandsDlg::OnSelChange(wxCommandEvent&)
{
    ShowSelection();
}

void CCommandsDlg::OnNew(wxCommandEvent&)
{
    names_.emplace_back(kNewCommandName);
    strings_.emplace_back();
    const int added = list_->Append(kNewCommandName);
    list_->SetSelection(added);
    EnableFields(true);
    ShowSelection();
}

void CCommandsDlg::OnDelete(wxCommandEvent&)
{
    const int selected = list_->GetSelection();
    if (selected == wxNOT_FOUND)
        return;
    list_->Delete(static_cast<unsigned>(selected));
    names_.erase(names_.begin() + selected);
    strings_.erase(strings_.begin() + selected);
    if (!names_.empty()) {
        list_->SetSelection(0);
        ShowSelection();
        return;
    }
    name_->ChangeValue(wxEmptyString);
    string_->ChangeValue(wxEmptyString);
    EnableFields(false);
    ShowBytes();
}

void CCommandsDlg::OnNameChange(wxCommandEvent&)
{
    const int selected = list_->GetSelection();
    if (selected == wxNOT_FOUND)
        return;
    const auto s = static_cast<unsigned>(selected);
    names_[s] = FieldText(name_);
    list_->Freeze();
    list_->SetString(s, ToWx(names_[s]));
    list_->Thaw();
    if (list_->GetSelection() != selected)
        list_->SetSelection(selected);
}

void CCommandsDlg::OnStringChange(wxCommandEvent&)
{
    const int selected = list_->GetSelection();
    if (selected == wxNOT_FOUND)
        return;
    strings_[static_cast<std::size_t>(selected)] = FieldText(string_);
    ShowBytes();
}

void CCommandsDlg::ShowBytes()
{
    // As the receive reads the stored command: the text the list keeps, not the field's.
    const int selected = list_->GetSelection();
    const std::string text = selected == wxNOT_FOUND ? std::string() : strings_[static_cast<std::size_t>(selected)];
    const std::vector<std::uint8_t> bytes = HexTextToBytes(text);
    bytes_->SetLabelText(selected == wxNOT_FOUND ? wxString()
                         : bytes.empty()         ? wxString("Sends nothing: the receive only listens.")
                                                 : "Sends: " + wxString::FromUTF8(BytesToHexText(bytes)));
    warning_->SetLabelText(wxString::FromUTF8(HexTextWarning(text)));
    warning_->Wrap(warning_->GetSize().GetWidth() > 0 ? warning_->GetSize().GetWidth()
                                                      : warning_->GetMinSize().GetWidth());
}
