// The summary of a file's System Exclusive data: its messages by manufacturer, their checksums
// and what is wrong with the stream, as SysExSummaryText gives it. Shown modally, by "Check
// file..." and when a receive has ended; its title names the file, OK, Escape and the close box
// close it.
#pragma once

#include <wx/dialog.h>

#include <string>

class CSummaryDlg final : public wxDialog {
public:
    static constexpr int kTextId = 1031;

    // path is named above the text, its file name in the title; text is the summary's lines.
    CSummaryDlg(wxWindow* parent, const std::string& path, const std::string& text);

    // "Summary of 'bank.syx'" for any path ending in bank.syx.
    static wxString TitleFor(const std::string& path);

    std::string Text() const;
};
