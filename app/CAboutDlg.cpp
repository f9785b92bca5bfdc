#include "app/CAboutDlg.h"

#include "res/varnholt.xpm"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, kDialogId, "About Varnholt", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
{
    const int border = ConvertDialogToPixels(wxSize(7, 0)).GetWidth();

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(varnholt_xpm)), 0, wxALIGN_CENTER_VERTICAL);
    row->AddSpacer(border);
    row->Add(new wxStaticText(this, wxID_ANY, "Varnholt  V1.0"), 0, wxALIGN_CENTER_VERTICAL);

    auto* ok = new wxButton(this, wxID_OK, "&OK");
    ok->SetDefault();

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(row, 0, wxALL, border);
    top->Add(ok, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, border);
    SetSizerAndFit(top);
    CentreOnParent();
}
