// The modal dialog hook of the GUI tests: wxTEST_DIALOG uses it in place of wxTestingModalHook.
// A dialog that no expectation matches fails the test and is answered with wxID_CANCEL, so a
// test never waits for a dialog nobody will close. One instance, registered for the whole run
// by the test main, catches modal dialogs shown outside any wxTEST_DIALOG in the same way.
#pragma once

#include <wx/testing.h>

#include <functional>
#include <set>
#include <string>

class CGuiTestModalHook : public wxTestingModalHook {
public:
    CGuiTestModalHook(const char* file = nullptr, int line = 0, const char* func = nullptr);

    // While allowed, the dialog's ShowModal really runs its modal loop (see guitest::RunModal).
    static void ShowForReal(wxDialog* dialog, bool allowed);
    // Modal dialogs answered by any hook since the program began, unexpected ones included.
    static int AnsweredCount();
    // While set, a modal dialog for which chooser returns true is shown for real (chooser may
    // queue work to the dialog, which then runs inside its modal loop); {} ends this.
    static void ShowForRealWhen(std::function<bool(wxDialog&)> chooser);

protected:
    int Enter(wxDialog* dialog) override;
    void ReportFailure(const wxString& message) override;
    wxString DescribeUnexpectedDialog(wxDialog* dialog) const override;

private:
    static std::set<wxDialog*>& ShownForReal();
    static std::function<bool(wxDialog&)>& Chooser();

    std::string file_;
    int line_;
};

// wxTEST_DIALOG(code, expectations...) in the GUI tests expands to this hook.
#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS CGuiTestModalHook
