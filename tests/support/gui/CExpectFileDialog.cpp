/*
 * Answers a wxFileDialog from a test: checks its kind if asked, fills in the path for an OK answer
 * and returns the button id. The description names the expectation in wxWidgets' failure reports.
 */
#include "tests/support/gui/CExpectFileDialog.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

CExpectFileDialog::CExpectFileDialog(std::string path, int answer) : path_(std::move(path)), answer_(answer) {}

CExpectFileDialog CExpectFileDialog::Saving(bool save) const
{
    // Works on a copy, so the expectation it is called on still accepts either kind.
    CExpectFileDialog copy(*this);
    copy.save_ = save ? 1 : 0;
    return copy;
}

int CExpectFileDialog::OnInvoked(wxFileDialog* dialog) const
{
    // save_ is -1 until Saving sets it to 0 or 1, and -1 skips the check.
    if (save_ >= 0) {
        EXPECT_EQ((dialog->GetWindowStyle() & wxFD_SAVE) != 0, save_ == 1)
            << "file dialog \"" << dialog->GetMessage().utf8_string() << "\"";
    }
    // Any other answer leaves the dialog's path untouched.
    if (answer_ == wxID_OK) {
        // GTK's dialog, never shown, may answer GetPath() with nothing: set the parts as well.
        const wxString path = wxString::FromUTF8(path_);
        const wxFileName name(path);
        dialog->SetDirectory(name.GetPath());
        dialog->SetFilename(name.GetFullName());
        dialog->SetPath(path);
    }
    return answer_;
}

wxString CExpectFileDialog::GetDefaultDescription() const
{
    if (answer_ != wxID_OK)
        return "file dialog (cancelled)";
    return wxString::Format("file dialog answered with \"%s\"", wxString::FromUTF8(path_));
}
