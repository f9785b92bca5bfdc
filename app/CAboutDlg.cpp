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
    top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
    top->Add(ok, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, border);
    SetSizerAndFit(top);
    // The window manager's title bar shows the title in a bold font between the window's icon
    // and up to three buttons, each about two lines high: the window leaves room for all.
    int titleWidth = 0;
    const wxFont bold = GetFont().Bold();
    GetTextExtent(GetTitle(), &titleWidth, nullptr, nullptr, nullptr, &bold);
    const int titleBarWidth = titleWidth * 5 / 4 + 8 * GetCharHeight();
    top->SetMinSize(wxSize(titleBarWidth, -1));
    Fit();
    CentreOnParent();
}
