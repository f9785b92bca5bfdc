// The start-up benchmark's peer: the least a wxWidgets program does to show a dialog, one
// wxDialog with a few buttons run modally, with the same start-up hook as the main program.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include <cstdio>
#include <cstdlib>

class CMinimalApp : public wxApp {
public:
    int OnRun() override
    {
        wxDialog dialog(nullptr, wxID_ANY, "Minimal");
        auto* buttons = new wxBoxSizer(wxVERTICAL);
        for (const char* label : {"&Receive", "&Send", "Stop &Transfer", "&Copy"})
            buttons->Add(new wxButton(&dialog, wxID_ANY, label), 0, wxEXPAND | wxALL, 4);
        buttons->Add(new wxButton(&dialog, wxID_OK, "E&xit"), 0, wxEXPAND | wxALL, 4);
        dialog.SetSizerAndFit(buttons);

        // As in CTransferApp: the first idle time after the dialog is shown prints one line, and
        // the dialog ends when stdin does (the benchmark reads the resident size in between).
        if (std::getenv("VARNHOLT_BENCH_EXIT_AFTER_SHOW"))
            dialog.Bind(wxEVT_SHOW, [&dialog](wxShowEvent& event) {
                event.Skip();
                if (event.IsShown())
                    dialog.CallAfter([&dialog] {
                        std::puts("window shown");
                        std::fflush(stdout);
                        while (std::getchar() != EOF) {}
                        dialog.EndModal(wxID_CANCEL);
                    });
            });
        dialog.ShowModal();
        return 0;
    }
};

wxIMPLEMENT_APP(CMinimalApp);
