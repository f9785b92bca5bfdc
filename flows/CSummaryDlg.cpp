#include "flows/CSummaryDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>

CSummaryDlg::CSummaryDlg(wxWindow* parent, const std::string& path, const std::string& text)
    : wxDialog(parent, wxID_ANY, TitleFor(path), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    const int gap = ConvertDialogToPixels(wxSize(7, 0)).x;
    auto* name = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(path), wxDefaultPosition, wxDefaultSize,
                                  wxST_ELLIPSIZE_MIDDLE);
    auto* lines = new wxTextCtrl(this, kTextId, wxString::FromUTF8(text), wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    lines->SetMinSize(ConvertDialogToPixels(wxSize(280, 110)));
    auto* ok = new wxButton(this, wxID_OK, "&OK");
    ok->SetDefault();

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(name, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
    column->Add(lines, 1, wxEXPAND | wxALL, gap);
    column->Add(ok, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    SetSizerAndFit(column);
    ok->SetFocus();
    CentreOnParent();
}

wxString CSummaryDlg::TitleFor(const std::string& path)
{
    return "Summary of '" + wxString::FromUTF8(std::filesystem::path(path).filename().string()) + "'";
}

std::string CSummaryDlg::Text() const
{
    const auto* lines = static_cast<const wxTextCtrl*>(FindWindow(kTextId));
    return lines->GetValue().utf8_string();
}
