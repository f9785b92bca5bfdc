#include "setup/CMidiSetupDlg.h"

#include "engine/CMidi.h"
#include "engine/mididriver/CMidiDriver.h"
#include "engine/mididriver/MidiPortNames.h"
#include "settings/CableRateSetting.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace {

// Blanks around the number are allowed; inside it only an optional sign and decimal digits.
std::optional<int> ParseInteger(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    const std::size_t last = text.find_last_not_of(" \t");
    const char* begin = text.data() + first;
    const char* const end = text.data() + last + 1;
    // from_chars takes a '-' but no '+'.
    if (*begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    int value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, 10);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

wxSize AtLeast(wxSize size, const wxSize& minimum)
{
    size.IncTo(minimum);
    return size;
}

// Positions in the list are device ids, so a port whose name cannot be had keeps its place. A
// name chooses the port of that name wherever it is now; without one, selection does. A named
// port that is not there is added after the others, marked, and chosen, so that the user sees
// what is saved; returns its position, wxNOT_FOUND when there is none.
int FillPortList(wxChoice& list, const std::vector<std::string>& names, int selection, const std::string& name)
{
    list.Clear();
    for (const std::string& portName : names)
        list.Append(wxString::FromUTF8(portName));
    if (!name.empty()) {
        if (const std::optional<unsigned> found = FindPortByName(names, name, static_cast<unsigned>(selection))) {
            list.SetSelection(static_cast<int>(*found));
            return wxNOT_FOUND;
        }
        const int missing = list.Append(wxString::FromUTF8(name) + CMidiSetupDlg::kNotAvailable);
        list.SetSelection(missing);
        return missing;
    }
    const bool inRange = selection >= 0 && static_cast<unsigned>(selection) < list.GetCount();
    list.SetSelection(inRange ? selection : wxNOT_FOUND);
    return wxNOT_FOUND;
}

// What the list gives back: the chosen port's position and name, or, with the missing named
// port (or none) chosen, that port as it was given.
void TakePortChoice(const wxChoice& list, int missing, int& index, std::string& name)
{
    const int selected = list.GetSelection();
    if ((selected == wxNOT_FOUND || selected == missing) && !name.empty())
        return;
    index = selected;
    name = selected == wxNOT_FOUND ? std::string() : list.GetString(static_cast<unsigned>(selected)).utf8_string();
}

}  // namespace

CMidiSetupDlg::CMidiSetupDlg(wxWindow* parent, CMidiDriver& driver, const Values& initial, const PortNames& names,
                             CableRates cableRates)
    : CCenteredDlg(parent, kDialogId, "Midi Setup"),
      driver_(driver),
      values_(initial),
      names_(names),
      cableRates_(std::move(cableRates))
{
    CreateControls();
    Bind(wxEVT_BUTTON, &CMidiSetupDlg::OnOK, this, wxID_OK);
    Bind(wxEVT_CHOICE, &CMidiSetupDlg::OnOutputChosen, this, IDC_MIDIOUT);
    Bind(wxEVT_CHECKBOX, &CMidiSetupDlg::OnCableRateClicked, this, IDC_CABLERATE);
}

void CMidiSetupDlg::CreateControls()
{
    // Created in the keyboard order; the thru check box comes last although it sits above the buttons.
    auto* inputLabel = new wxStaticText(this, wxID_ANY, "Midi Input Device:");
    inputList_ = new wxChoice(this, IDC_MIDIIN);
    auto* outputLabel = new wxStaticText(this, wxID_ANY, "Midi Output Device:");
    outputList_ = new wxChoice(this, IDC_MIDIOUT);
    cableRate_ = new wxCheckBox(this, IDC_CABLERATE, "Send at the MIDI cable's &rate (3125 bytes/s)");
    cableRate_->SetToolTip(
        "On for an interface with MIDI sockets; off for an instrument on its own USB port, which takes data "
        "far faster");
    auto* sizeLabel = new wxStaticText(this, wxID_ANY, "Size of a block:");
    blockSize_ = new wxTextCtrl(this, IDC_BLOCKSIZE);
    auto* countLabel = new wxStaticText(this, wxID_ANY, "Number of blocks:");
    blockCount_ = new wxTextCtrl(this, IDC_BLOCKCOUNT);
    auto* pauseLabel = new wxStaticText(this, wxID_ANY, "Pause after each message (ms):");
    messagePause_ = new wxTextCtrl(this, IDC_MESSAGEPAUSE);
    messagePause_->SetToolTip(
        wxString::FromUTF8("0 to " + std::to_string(CMidi::kMaxMessagePause.count()) + " ms; 0 sends without a pause"));
    auto* cancel = new wxButton(this, wxID_CANCEL, "&Cancel");
    auto* ok = new wxButton(this, wxID_OK, "&OK");
    thru_ = new wxCheckBox(this, IDC_THRU, "Activate MIDI Thru");
    // Not in the template: made after its controls, so that their order stays; shown under the lists.
    listNote_ = new wxStaticText(this, kListNoteId, wxEmptyString);
    listNote_->Hide();
    ok->SetDefault();

    const auto dlu = [this](int x, int y) { return ConvertDialogToPixels(wxSize(x, y)); };
    const int margin = dlu(7, 0).x;

    // The lists' width is settled again once they hold the port names.
    inputList_->SetMinSize(wxSize(dlu(172, 0).x, -1));
    outputList_->SetMinSize(wxSize(dlu(172, 0).x, -1));
    // Wide enough for any int, at least the template's width.
    const int fieldWidth = std::max(dlu(40, 0).x, blockSize_->GetSizeFromTextSize(GetTextExtent("-2147483648").x).x);
    blockSize_->SetMinSize(wxSize(fieldWidth, -1));
    blockCount_->SetMinSize(wxSize(fieldWidth, -1));
    messagePause_->SetMinSize(wxSize(fieldWidth, -1));
    for (wxButton* button : {cancel, ok})
        button->SetMinSize(AtLeast(button->GetBestSize(), dlu(50, 14)));

    // The fields line up in a column, as in the template, where they start 63 units after the labels.
    auto* fields = new wxFlexGridSizer(2, dlu(0, 7).y, dlu(4, 0).x);
    sizeLabel->SetMinSize(AtLeast(sizeLabel->GetBestSize(), wxSize(dlu(59, 0).x, -1)));
    fields->Add(sizeLabel, 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(blockSize_, 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(countLabel, 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(blockCount_, 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(pauseLabel, 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(messagePause_, 0, wxALIGN_CENTER_VERTICAL);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(cancel);
    buttons->AddSpacer(dlu(11, 0).x);
    buttons->Add(ok);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(inputLabel);
    column->AddSpacer(dlu(0, 2).y);
    column->Add(inputList_, 0, wxEXPAND);
    column->AddSpacer(dlu(0, 7).y);
    column->Add(outputLabel);
    column->AddSpacer(dlu(0, 2).y);
    column->Add(outputList_, 0, wxEXPAND);
    column->Add(listNote_, 0, wxTOP, dlu(0, 4).y);
    column->AddSpacer(dlu(0, 4).y);
    column->Add(cableRate_);
    column->AddSpacer(dlu(0, 10).y);
    column->Add(fields);
    column->AddSpacer(dlu(0, 7).y);
    column->Add(thru_);
    column->AddSpacer(dlu(0, 7).y);
    column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(column, 1, wxEXPAND | wxALL, margin);
    SetSizerAndFit(outer);
}

bool CMidiSetupDlg::TransferDataToWindow()
{
    blockSize_->ChangeValue(std::to_string(values_.blockSize));
    blockCount_->ChangeValue(std::to_string(values_.blockCount));
    messagePause_->ChangeValue(std::to_string(values_.messagePause));
    thru_->SetValue(values_.thru != 0);
    missingInput_ = FillPortList(*inputList_, InputPortNames(driver_), values_.inputIndex, names_.input);
    missingOutput_ = FillPortList(*outputList_, OutputPortNames(driver_), values_.outputIndex, names_.output);
    std::string note;
    for (const std::string& line : driver_.ListNotes())
        note += (note.empty() ? "" : "\n") + line;
    listNote_->SetLabel(wxString::FromUTF8(note));
    listNote_->Show(!note.empty());
    ShowCableRate();

    // Long port names (a JACK client and port, say) widen the lists and the dialog, up to the screen.
    const int display = wxDisplay(this).GetClientArea().GetWidth();
    const int widest = display - (GetSize().GetWidth() - inputList_->GetSize().GetWidth());
    const int base = ConvertDialogToPixels(wxSize(172, 0)).x;
    for (wxChoice* list : {inputList_, outputList_}) {
        list->InvalidateBestSize();
        list->SetMinSize(wxSize(std::clamp(list->GetBestSize().GetWidth(), base, std::max(base, widest)), -1));
    }
    GetSizer()->SetSizeHints(this);
    return true;
}

bool CMidiSetupDlg::TransferDataFromWindow()
{
    std::optional<int> numbers[3];
    wxTextCtrl* const fields[3] = {blockSize_, blockCount_, messagePause_};
    for (int i = 0; i < 3; ++i) {
        numbers[i] = ParseInteger(fields[i]->GetValue().utf8_string());
        const bool pauseOutOfRange = fields[i] == messagePause_ && numbers[i] &&
                                     (*numbers[i] < 0 || *numbers[i] > CMidi::kMaxMessagePause.count());
        if (!numbers[i] || pauseOutOfRange) {
            wxMessageBox(pauseOutOfRange ? wxString::FromUTF8("Please enter a pause of 0 to " +
                                                              std::to_string(CMidi::kMaxMessagePause.count()) + " ms.")
                                         : wxString("Please enter an integer."),
                         "Varnholt", wxOK | wxICON_EXCLAMATION, this);
            fields[i]->SetFocus();
            fields[i]->SelectAll();
            return false;
        }
    }
    // A size or a count beyond what the program can hold is refused; 0 and less are left to the
    // receive, which says so when it starts.
    const int limits[2] = {CMidi::kMaxBlockSize, CMidi::kMaxBlockCount};
    for (int i = 0; i < 2; ++i) {
        if (*numbers[i] > limits[i]) {
            wxMessageBox(wxString::FromUTF8(i == 0 ? CMidi::BlockSizeLimitText() : CMidi::BlockCountLimitText()),
                         "Varnholt", wxOK | wxICON_EXCLAMATION, this);
            fields[i]->SetFocus();
            fields[i]->SelectAll();
            return false;
        }
    }
    values_.blockSize = *numbers[0];
    values_.blockCount = *numbers[1];
    values_.messagePause = *numbers[2];
    TakePortChoice(*inputList_, missingInput_, values_.inputIndex, names_.input);
    TakePortChoice(*outputList_, missingOutput_, values_.outputIndex, names_.output);
    values_.thru = thru_->GetValue() ? 1 : 0;
    std::string key;
    const std::optional<bool> atFirst = CableRateAtFirst(key);
    cableRateChoice_.reset();
    if (atFirst && cableRate_->GetValue() != *atFirst)
        cableRateChoice_ = cableRate_->GetValue();
    return true;
}

std::optional<bool> CMidiSetupDlg::CableRateAtFirst(std::string& key) const
{
    const int selected = outputList_->GetSelection();
    bool paced = false;
    // The saved port that is not there cannot be asked.
    if (selected == wxNOT_FOUND || selected == missingOutput_ ||
        !driver_.OutCableRateDefault(static_cast<unsigned>(selected), paced))
        return std::nullopt;
    const std::string name = outputList_->GetString(static_cast<unsigned>(selected)).utf8_string();
    key = CableRateKey(name);
    return KeptCableRate(cableRates_, name).value_or(paced);
}

void CMidiSetupDlg::ShowCableRate()
{
    std::string key;
    const std::optional<bool> atFirst = CableRateAtFirst(key);
    cableRate_->Enable(atFirst.has_value());
    if (!atFirst) {
        cableRate_->SetValue(false);
        return;
    }
    const auto changed = cableRateChanges_.find(key);
    cableRate_->SetValue(changed != cableRateChanges_.end() ? changed->second : *atFirst);
}

void CMidiSetupDlg::OnOutputChosen(wxCommandEvent& event)
{
    ShowCableRate();
    event.Skip();
}

void CMidiSetupDlg::OnCableRateClicked(wxCommandEvent& event)
{
    std::string key;
    if (CableRateAtFirst(key))
        cableRateChanges_[key] = cableRate_->GetValue();
    event.Skip();
}

void CMidiSetupDlg::OnOK(wxCommandEvent&)
{
    if (Validate() && TransferDataFromWindow())
        EndDialog(wxID_OK);
}
