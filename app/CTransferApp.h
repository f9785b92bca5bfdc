// The program: runs the main window modally and ends when it ends.
#pragma once

#include <wx/app.h>

class CTransferApp : public wxApp {
public:
    bool OnInit() override;
    // Runs the main window modally; the program's exit status, 0.
    int OnRun() override;
};
