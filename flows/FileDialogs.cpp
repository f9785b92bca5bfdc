#include "flows/FileDialogs.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

namespace {

// Shows dialog; the path it was answered with, or nothing when it was cancelled or gave none.
std::optional<wxString> ChosenPath(wxFileDialog& dialog)
{
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    // GTK's dialog can report an empty path when it was answered without being shown.
    wxString path = dialog.GetPath();
    if (path.empty())
        path = wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
    if (path.empty())
        return std::nullopt;
    return path;
}

std::optional<std::string> Ask(wxWindow* parent, const wxString& title, long style)
{
    wxFileDialog dialog(parent, title, wxEmptyString, wxEmptyString, SysExFileWildcard((style & wxFD_OPEN) != 0),
                        style);
    std::optional<wxString> chosen = ChosenPath(dialog);
    if (!chosen)
        return std::nullopt;
    wxString& path = *chosen;
    if ((style & wxFD_SAVE) && !wxFileName(path).HasExt()) {
        path += ".syx";
        // The dialog asked about the name as typed; the name with its extension is another file.
        if (wxFileName::FileExists(path) &&
            wxMessageBox(wxFileName(path).GetFullName() + " already exists.\nDo you want to replace it?", title,
                         wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION, parent) != wxYES)
            return std::nullopt;
    }
    return std::string(path.utf8_str());
}

}  // namespace

const char* SysExFileWildcard(bool withMidiFiles)
{
    // GTK matches patterns with case and "*.*" only names with a dot. The first pattern of each
    // filter is the one wx takes the extension of a name to save from, so it stays as shown; the
    // ones after it widen the match: older collections spell names BANK.SYX, and "All Files"
    // means every file.
    if (withMidiFiles)
        return "System Exclusive Data (*.syx, *.mid)|*.syx;*.[sS][yY][xX];*.mid;*.[mM][iI][dD]|All Files (*.*)|*.*;*";
    return "System Exclusive Data (*.syx)|*.syx;*.[sS][yY][xX]|All Files (*.*)|*.*;*";
}

std::optional<std::string> AskOpenSysExFile(wxWindow* parent)
{
    return Ask(parent, "Open", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
}

std::optional<std::string> AskSplitFiles(wxWindow* parent, const std::string& defaultName)
{
    wxFileDialog dialog(parent, "Split into files", wxEmptyString, wxString::FromUTF8(defaultName), SysExFileWildcard(),
                        wxFD_SAVE);
    const std::optional<wxString> path = ChosenPath(dialog);
    if (!path)
        return std::nullopt;
    return path->utf8_string();
}

std::optional<std::string> AskSaveSysExFile(wxWindow* parent)
{
    return Ask(parent, "Save As", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
}
