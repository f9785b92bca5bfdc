// The About box (dialog 100): the program's icon, its name and version, and OK.
#pragma once

#include <wx/dialog.h>

class CAboutDlg : public wxDialog {
public:
    static constexpr int kDialogId = 100;

    explicit CAboutDlg(wxWindow* parent);
};
