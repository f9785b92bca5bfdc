// The MIDI Setup dialog: the user chooses the MIDI input and output ports, whether sends to the
// chosen output go at the MIDI cable's rate, the size and number of the blocks a receive queues,
// the pause a send makes after each message, and MIDI thru. Changes nothing itself; the caller
// takes the choice through the getters after OK.
#pragma once

#include "setup/CCenteredDlg.h"

#include <map>
#include <optional>
#include <string>

class CMidiDriver;
class wxCheckBox;
class wxChoice;
class wxCommandEvent;
class wxStaticText;
class wxTextCtrl;

class CMidiSetupDlg final : public CCenteredDlg {
public:
    static constexpr int kDialogId = 129;
    // The system's control ids, used as window ids.
    enum ControlId : int {
        IDC_MIDIIN = 1001,
        IDC_MIDIOUT = 1002,
        IDC_BLOCKSIZE = 1004,
        IDC_BLOCKCOUNT = 1005,
        IDC_MESSAGEPAUSE = 1006,
        IDC_CABLERATE = 1007,
        IDC_THRU = 1302,
    };

    struct Values {
        int inputIndex = 0;   // a position in the driver's input list; out of range: none chosen
        int outputIndex = 0;  // likewise in the output list
        int blockSize = 0;    // bytes
        int blockCount = 0;
        int thru = 0;          // 0 or 1
        int messagePause = 0;  // ms, 0 to CMidi::kMaxMessagePause
    };

    // The chosen ports' names. Given, they choose the port shown, wherever it is in the list now;
    // a port of that name that is not in the list is added at its end as "<name> (not
    // available)", chosen, and unless another port is chosen stays the choice (index and name as
    // given). Empty: the index alone.
    struct PortNames {
        std::string input;
        std::string output;
    };
    // What follows the name of a saved port that is not there.
    static constexpr const char* kNotAvailable = " (not available)";

    // The cable rates kept per output port, by CableRateKey of the port's name; a port without
    // one shows its backend's own pacing.
    using CableRates = std::map<std::string, bool>;

    // driver lists the port names when the dialog is initialised; it outlives the dialog.
    CMidiSetupDlg(wxWindow* parent, CMidiDriver& driver, const Values& initial, const PortNames& names = {},
                  CableRates cableRates = {});

    // Set by OK; an index is -1 when no port was chosen.
    int GetInputIndex() const { return values_.inputIndex; }
    int GetOutputIndex() const { return values_.outputIndex; }
    // The chosen port's name as the list shows it; empty when none was chosen.
    const std::string& GetInputName() const { return names_.input; }
    const std::string& GetOutputName() const { return names_.output; }
    int GetBlockSize() const { return values_.blockSize; }
    int GetBlockCount() const { return values_.blockCount; }
    int GetThru() const { return values_.thru; }
    int GetMessagePause() const { return values_.messagePause; }
    // Set by OK: the chosen output's "Send at the MIDI cable's rate" when the user made it other
    // than it was shown at first (the kept choice, else the backend's own pacing); none when it
    // is as shown, or the box was disabled (no port, a port not there, a backend that cannot
    // choose).
    const std::optional<bool>& GetCableRateChoice() const { return cableRateChoice_; }

    // The window id of the line under the lists that says why ports may be missing (a JACK
    // server that does not answer); hidden while every backend answered.
    static constexpr int kListNoteId = 1100;

    // The values into the controls, and the port lists filled anew, with the line that says
    // which backend did not answer.
    bool TransferDataToWindow() override;
    // The controls into the values; a field that does not hold an integer (for the pause: one of
    // 0 to CMidi::kMaxMessagePause; for the block size and count: one within the engine's limits)
    // is refused with a message, gets the focus, and nothing is taken.
    bool TransferDataFromWindow() override;

private:
    void CreateControls();
    void OnOK(wxCommandEvent& event);
    void OnOutputChosen(wxCommandEvent& event);
    void OnCableRateClicked(wxCommandEvent& event);
    // The box as it stands for the chosen output: the user's change in this dialog, else as at first.
    void ShowCableRate();
    // For the chosen output: its key, and how the box shows at first; none when it is disabled.
    std::optional<bool> CableRateAtFirst(std::string& key) const;

    CMidiDriver& driver_;
    Values values_;
    PortNames names_;
    const CableRates cableRates_;
    wxChoice* inputList_ = nullptr;
    wxChoice* outputList_ = nullptr;
    wxStaticText* listNote_ = nullptr;
    wxTextCtrl* blockSize_ = nullptr;
    wxTextCtrl* blockCount_ = nullptr;
    wxTextCtrl* messagePause_ = nullptr;
    wxCheckBox* thru_ = nullptr;
    wxCheckBox* cableRate_ = nullptr;
    std::map<std::string, bool> cableRateChanges_;  // the box as the user set it, per port key
    std::optional<bool> cableRateChoice_;
    int missingInput_ = -1;  // the list position of a saved input that is not there; -1: none
    int missingOutput_ = -1;
};
