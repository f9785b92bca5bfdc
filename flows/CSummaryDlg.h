// The summary of a file's System Exclusive data: its messages by manufacturer, their checksums
// and what is wrong with the stream, as SysExSummaryText gives it. Shown modally by "Check
// file..." and without blocking anything when a receive has ended.
#pragma once

#include <wx/dialog.h>

#include <string>

class CSummaryDlg final : public wxDialog {
public:
    static constexpr int kTextId = 1031;

    // path is named above the text; text is the summary's lines.
    CSummaryDlg(wxWindow* parent, const std::string& path, const std::string& text);

    std::string Text() const;
};
