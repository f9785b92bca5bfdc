// The Receive dialog: the user picks the request command to send before listening, or "Manual"
// to listen only, and whether the receive is to end by itself once the instrument is silent.
#pragma once

#include <wx/dialog.h>

class CMidi;
class wxCheckBox;
class wxCommandEvent;
class wxListBox;
class wxSpinCtrl;

// The Receive dialog's check box "Stop when the instrument has been silent for [seconds] s".
struct SilenceStop {
    bool on = false;
    int seconds = 2;  // 1 .. CReceiveDlg::kMaxSilentSeconds
};

class CReceiveDlg final : public wxDialog {
public:
    static constexpr int kDialogId = 104;
    static constexpr int kCommandListId = 1021;
    static constexpr int kStopWhenSilentId = 1022;
    static constexpr int kSilentSecondsId = 1023;
    static constexpr int kMaxSilentSeconds = 3600;
    // The choice that stands for "Manual".
    static constexpr int kManual = -1;

    // engine gives the command names and outlives the dialog.
    CReceiveDlg(wxWindow* parent, CMidi& engine, SilenceStop silenceStop = {});

    // kManual, or the 0-based index of a request command in the engine's order; set by OK.
    int GetChoice() const { return choice_; }
    // Set by OK.
    SilenceStop GetSilenceStop() const { return silenceStop_; }

private:
    void OnReceive(wxCommandEvent& event);

    CMidi& engine_;
    wxListBox* commandList_ = nullptr;
    wxCheckBox* stopWhenSilent_ = nullptr;
    wxSpinCtrl* silentSeconds_ = nullptr;
    int choice_ = kManual;
    SilenceStop silenceStop_;
};
