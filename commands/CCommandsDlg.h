// The command editor: the user creates, renames, edits and deletes the named request commands
// (SysEx messages written as hex text), and sees under the command the bytes it sends. Works on a copy of the lists; the caller takes the result
// through the getters after OK.
#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

class wxListBox;
class wxStaticText;
class wxTextCtrl;

class CCommandsDlg final : public wxDialog {
public:
    // The system's control ids, used as window ids.
    enum ControlId : int {
        IDC_COMMANDLIST = 1006,
        IDC_NAME = 1007,
        IDC_COMMANDSTRING = 1008,
        IDC_COMMANDBYTES = 1009,    // under the command: the bytes it sends
        IDC_COMMANDWARNING = 1010,  // under those: why they are not what the text says, if so
        IDC_NEW = 3,
        IDC_DELETE = 4,
    };

    // names and strings are parallel: entry i of one belongs to entry i of the other.
    CCommandsDlg(wxWindow* parent, std::vector<std::string> names, std::vector<std::string> strings);

    const std::vector<std::string>& Names() const { return names_; }
    const std::vector<std::string>& Strings() const { return strings_; }

private:
    void CreateControls();
    void FillList();
    // Shows the selected command in the fields and puts the focus in the name field.
    void ShowSelection();
    void EnableFields(bool enable);
    // The bytes the command field's text sends, as the program reads it, and a warning when that
    // is not what the text says.
    void ShowBytes();

    void OnSelChange(wxCommandEvent& event);
    void OnNew(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnNameChange(wxCommandEvent& event);
    void OnStringChange(wxCommandEvent& event);

    std::vector<std::string> names_;
    std::vector<std::string> strings_;
    wxListBox* list_ = nullptr;
    wxTextCtrl* name_ = nullptr;
    wxTextCtrl* string_ = nullptr;
    wxStaticText* bytes_ = nullptr;
    wxStaticText* warning_ = nullptr;
};
