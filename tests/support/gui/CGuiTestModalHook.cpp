/*
 * Decides, each time a modal dialog reaches a hook, whether it really runs or is answered at once.
 * Enter first consults the set filled by ShowForReal and the predicate given to ShowForRealWhen,
 * and only then lets the base class match the dialog against expectations. The set, the predicate
 * and the count are shared by every hook instance, so a setting made once holds for whichever hook
 * is asked.
 */
#include "tests/support/gui/CGuiTestModalHook.h"

#include <gtest/gtest.h>

namespace {

int answered = 0;

}  // namespace

CGuiTestModalHook::CGuiTestModalHook(const char* file, int line, const char* func)
    : wxTestingModalHook(file, line, func), file_(file ? file : "(unknown file)"), line_(line)
{
}

std::set<wxDialog*>& CGuiTestModalHook::ShownForReal()
{
    static std::set<wxDialog*> dialogs;
    return dialogs;
}

void CGuiTestModalHook::ShowForReal(wxDialog* dialog, bool allowed)
{
    if (allowed)
        ShownForReal().insert(dialog);
    else
        ShownForReal().erase(dialog);
}

std::function<bool(wxDialog&)>& CGuiTestModalHook::Chooser()
{
    static std::function<bool(wxDialog&)> chooser;
    return chooser;
}

void CGuiTestModalHook::ShowForRealWhen(std::function<bool(wxDialog&)> chooser)
{
    Chooser() = std::move(chooser);
}

int CGuiTestModalHook::AnsweredCount()
{
    return answered;
}

int CGuiTestModalHook::Enter(wxDialog* dialog)
{
    // Returning wxID_NONE lets the real ShowModal go on, and such a dialog is not counted as
    // answered. The chooser is not called for a dialog already in the set.
    if (ShownForReal().count(dialog) || (Chooser() && Chooser()(*dialog)))
        return wxID_NONE;
    int result = wxTestingModalHook::Enter(dialog);
    // wxID_NONE would show the dialog for real; the failure has been reported already.
    if (result == wxID_NONE)
        result = wxID_CANCEL;
    ++answered;
    return result;
}

void CGuiTestModalHook::ReportFailure(const wxString& message)
{
    ADD_FAILURE_AT(file_.c_str(), line_) << message.utf8_string();
}

wxString CGuiTestModalHook::DescribeUnexpectedDialog(wxDialog* dialog) const
{
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
        return wxString::Format("A message box \"%s\" (caption \"%s\")", box->GetMessage(), box->GetTitle());
    return wxTestingModalHook::DescribeUnexpectedDialog(dialog);
}
