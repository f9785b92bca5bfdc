// The program: runs the main window modally and ends when it ends.
#pragma once

#include <wx/app.h>

#include <optional>
#include <string>

class CTransferApp : public wxApp {
public:
    // sendPath: the file named on the command line, sent at start; the window then ends itself.
    // openPath: a file offered for sending (--open): the window asks first.
    CTransferApp(std::optional<std::string> sendPath, std::optional<std::string> openPath);

    // The command line is read in main, before the toolkit starts; wx does not parse it again.
    bool OnInit() override;
    // Runs the main window modally; the program's exit status, as the window gives it.
    int OnRun() override;

private:
    std::optional<std::string> sendPath_;
    std::optional<std::string> openPath_;
};
