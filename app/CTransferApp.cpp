#include "app/CTransferApp.h"

#include "app/CTransferDlg.h"
#include "app/CommandLine.h"
#include "engine/platform/CStopSignals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

CTransferApp::CTransferApp(std::optional<std::string> sendPath, std::optional<std::string> openPath)
    : sendPath_(std::move(sendPath)), openPath_(std::move(openPath))
{
}

bool CTransferApp::OnInit()
{
    // A file size limit then fails the write (and the user is told) instead of ending the program.
#ifdef SIGXFSZ  // POSIX only: Windows has no file size limit signal
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return true;
}

int CTransferApp::OnRun()
{
    CTransferDlg::Parts parts = CTransferDlg::ProgramParts(sendPath_);
    parts.openPath = openPath_;
    CTransferDlg window(nullptr, std::move(parts));
    // For the start-up benchmark (bench/startup): the first idle time after the window is shown
    // prints one line, and the window ends when stdin does (the benchmark reads our memory first).
    if (std::getenv("VARNHOLT_BENCH_EXIT_AFTER_SHOW"))  // NOLINT(concurrency-mt-unsafe): nothing sets it
        window.Bind(wxEVT_SHOW, [&window](wxShowEvent& event) {
            event.Skip();
            if (event.IsShown())
                window.CallAfter([&window] {
                    std::puts("window shown");
                    std::fflush(stdout);
                    while (std::getchar() != EOF) {}
                    window.EndModal(wxID_CANCEL);
                });
        });
#ifdef __WXMSW__
    // The end of the Windows session reaches the application: WM_QUERYENDSESSION, which the
    // program does not veto, then WM_ENDSESSION, in which the window ends (the process may be
    // ended as soon as that message has been handled).
    Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent&) {});
    Bind(wxEVT_END_SESSION, [&window](wxCloseEvent&) { window.EndForSession(); });
#endif
    window.Run();
    return window.EndSignal() ? CStopSignals::ExitStatus(window.EndSignal()) : window.ExitStatus();
}
