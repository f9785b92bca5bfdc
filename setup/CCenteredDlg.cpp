#include "setup/CCenteredDlg.h"

CCenteredDlg::CCenteredDlg(wxWindow* parent, wxWindowID id, const wxString& title) : wxDialog(parent, id, title)
{
    Bind(wxEVT_INIT_DIALOG, &CCenteredDlg::OnInitDialog, this);
}

int CCenteredDlg::ShowModal()
{
    // Initialised before showing, so that the dialog appears at its place, with its final size.
    InitDialog();
    initialisedForShow_ = true;
    const int result = wxDialog::ShowModal();
    initialisedForShow_ = false;
    return result;
}

void CCenteredDlg::OnInitDialog(wxInitDialogEvent& event)
{
    if (initialisedForShow_)
        return;
    // The default initialisation (TransferDataToWindow, UI updates) first: it may change the size.
    wxDialog::OnInitDialog(event);
    CentreOnParent();
}
