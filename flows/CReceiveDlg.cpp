#include "flows/CReceiveDlg.h"

#include "engine/CMidi.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>

CReceiveDlg::CReceiveDlg(wxWindow* parent, CMidi& engine, SilenceStop silenceStop)
    : wxDialog(parent, kDialogId, "Receive"), engine_(engine), silenceStop_(silenceStop)
{
    // Created in the keyboard order: the two buttons, then the list.
    auto* receive = new wxButton(this, wxID_OK, "&Receive");
    auto* cancel = new wxButton(this, wxID_CANCEL, "&Cancel");
    commandList_ =
        new wxListBox(this, kCommandListId, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE | wxLB_NEEDED_SB);
    stopWhenSilent_ = new wxCheckBox(this, kStopWhenSilentId, "Stop when the instrument has been silent for");
    silentSeconds_ =
        new wxSpinCtrl(this, kSilentSecondsId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                       kMaxSilentSeconds, std::clamp(silenceStop_.seconds, 1, kMaxSilentSeconds));
    auto* secondsUnit = new wxStaticText(this, wxID_ANY, "s");
    stopWhenSilent_->SetValue(silenceStop_.on);
    silentSeconds_->Enable(silenceStop_.on);
    stopWhenSilent_->Bind(wxEVT_CHECKBOX,
                          [this](wxCommandEvent&) { silentSeconds_->Enable(stopWhenSilent_->GetValue()); });
    receive->SetDefault();
    // GTK's buttons are taller than the template's; keep at least its width and height.
    for (wxButton* button : {receive, cancel}) {
        wxSize size = button->GetBestSize();
        size.IncTo(ConvertDialogToPixels(wxSize(50, 14)));
        button->SetMinSize(size);
    }

    // The list at the left, the buttons one above the other at its top right.
    const int gap = ConvertDialogToPixels(wxSize(7, 0)).x;
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->Add(receive, 0, wxEXPAND);
    buttons->AddSpacer(ConvertDialogToPixels(wxSize(0, 5)).y);
    buttons->Add(cancel, 0, wxEXPAND);
    commandList_->SetMinSize(ConvertDialogToPixels(wxSize(100, 103)));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(commandList_, 1, wxEXPAND | wxALL, gap);
    row->Add(buttons, 0, wxALIGN_TOP | wxTOP | wxRIGHT | wxBOTTOM, gap);
    // The silence stop under the list and the buttons.
    auto* silence = new wxBoxSizer(wxHORIZONTAL);
    silence->Add(stopWhenSilent_, 0, wxALIGN_CENTER_VERTICAL);
    silence->AddSpacer(gap / 2);
    silence->Add(silentSeconds_, 0, wxALIGN_CENTER_VERTICAL);
    silence->AddSpacer(gap / 2);
    silence->Add(secondsUnit, 0, wxALIGN_CENTER_VERTICAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 1, wxEXPAND);
    column->Add(silence, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
    SetSizerAndFit(column);

    commandList_->Append("Manual");
    for (const std::string& name : engine_.CommandNames())
        commandList_->Append(wxString::FromUTF8(name));
    commandList_->SetSelection(0);

    Bind(wxEVT_BUTTON, &CReceiveDlg::OnReceive, this, wxID_OK);
    commandList_->Bind(wxEVT_LISTBOX_DCLICK, &CReceiveDlg::OnReceive, this);
    CentreOnScreen();
}

void CReceiveDlg::OnReceive(wxCommandEvent&)
{
    // The list's first entry is "Manual"; with nothing selected the receive is manual too.
    const int selection = commandList_->GetSelection();
    choice_ = selection > 0 ? selection - 1 : kManual;
    silenceStop_ = {stopWhenSilent_->GetValue(), silentSeconds_->GetValue()};
    EndDialog(wxID_OK);
}
