// A wxTEST_DIALOG expectation for a message box: checks its text and its icon (the message's
// type as CUserMessages names it) and answers with a button.
#pragma once

#include "engine/platform/CUserMessages.h"
#include "tests/support/gui/CGuiTestModalHook.h"

#include <optional>
#include <string>

class CExpectMessageBox : public wxExpectModalBase<wxMessageDialog, CExpectMessageBox> {
public:
    // answer: wxID_OK, wxID_YES, wxID_NO or wxID_CANCEL. caption is checked when given.
    CExpectMessageBox(std::string text, MessageBoxType type, int answer = wxID_OK,
                      std::optional<std::string> caption = std::nullopt);

protected:
    int OnInvoked(wxMessageDialog* dialog) const override;
    wxString GetDefaultDescription() const override;

private:
    std::string text_;
    MessageBoxType type_;
    int answer_;
    std::optional<std::string> caption_;
};
