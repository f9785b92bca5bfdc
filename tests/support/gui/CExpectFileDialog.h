// A wxTEST_DIALOG expectation for a file dialog: answers it with a path, as if the user had
// chosen that file, or cancels it.
#pragma once

#include "tests/support/gui/CGuiTestModalHook.h"

#include <string>

class CExpectFileDialog : public wxExpectModalBase<wxFileDialog, CExpectFileDialog> {
public:
    explicit CExpectFileDialog(std::string path, int answer = wxID_OK);
    static CExpectFileDialog Cancelled() { return CExpectFileDialog(std::string(), wxID_CANCEL); }
    // Also checks that it is a Save dialog (wxFD_SAVE) or an Open dialog.
    CExpectFileDialog Saving(bool save = true) const;

protected:
    int OnInvoked(wxFileDialog* dialog) const override;
    wxString GetDefaultDescription() const override;

private:
    std::string path_;
    int answer_;
    int save_ = -1;  // -1: either kind
};
