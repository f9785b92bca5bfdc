#include "app/CTransferApp.h"

#include "app/CTransferDlg.h"
#include "app/CommandLine.h"

#include <csignal>
#include <string>
#include <vector>

bool CTransferApp::OnInit()
{
    // A file size limit then fails the write (and the user is told) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

int CTransferApp::OnRun()
{
    // argv as wx has it: GTK's own options are taken out already.
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(argv[i].utf8_string());
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(argument.c_str());

    CTransferDlg window(nullptr,
                        CTransferDlg::ProgramParts(CommandLineSendPath(argc, pointers.data())));
    window.ShowModal();
    return 0;
}
