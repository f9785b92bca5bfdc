// The base of the program's modal dialogs that open over their owner: once the dialog has been
// initialised (its data put into its controls and its size settled), it centres itself on it.
#pragma once

#include <wx/dialog.h>

class wxInitDialogEvent;

class CCenteredDlg : public wxDialog {
public:
    CCenteredDlg(wxWindow* parent, wxWindowID id, const wxString& title);

    // Initialises the dialog (wxEVT_INIT_DIALOG) and centres it before it is shown.
    int ShowModal() override;

private:
    void OnInitDialog(wxInitDialogEvent& event);

    // Set while ShowModal shows the dialog: wxDialog::Show initialises it once more, which
    // must not run TransferDataToWindow over what ShowModal has just put in.
    bool initialisedForShow_ = false;
};
