// The Receive dialog: the user picks the request command to send before listening, or "Manual"
// to listen only.
#pragma once

#include <wx/dialog.h>

class CMidi;
class wxCommandEvent;
class wxListBox;

class CReceiveDlg final : public wxDialog {
public:
    static constexpr int kDialogId = 104;
    static constexpr int kCommandListId = 1021;
    // The choice that stands for "Manual".
    static constexpr int kManual = -1;

    // engine gives the command names and outlives the dialog.
    CReceiveDlg(wxWindow* parent, CMidi& engine);

    // kManual, or the 0-based index of a request command in the engine's order; set by OK.
    int GetChoice() const { return choice_; }

private:
    void OnReceive(wxCommandEvent& event);

    CMidi& engine_;
    wxListBox* commandList_ = nullptr;
    int choice_ = kManual;
};
