// The driver of the setup tests: two virtual backends one after the other, so two ports each
// way, both named "Varnholt Virtual Instrument"; device id 0 is on first, id 1 on second.
#pragma once

#include "engine/mididriver/CMidiDriverList.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "setup/CMidiSetupDlg.h"
#include "tests/support/gui/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

class TwoPortFixture : public ::testing::Test {
protected:
    TwoPortFixture()
    {
        auto a = std::make_unique<CVirtualDriver>();
        auto b = std::make_unique<CVirtualDriver>();
        first = a.get();
        second = b.get();
        drivers.Add(std::move(a));
        drivers.Add(std::move(b));
    }

    CMidiDriverList drivers;
    CVirtualDriver* first = nullptr;   // owned by drivers
    CVirtualDriver* second = nullptr;  // owned by drivers
};

// What the user puts into the dialog's controls.
struct SetupAnswer {
    int input = 0;  // list position, wxNOT_FOUND for none
    int output = 0;
    std::string blockSize;
    std::string blockCount;
    bool thru = false;
};

inline wxChoice& InputList(CMidiSetupDlg& dialog)
{
    return *guitest::FindControl<wxChoice>(dialog, CMidiSetupDlg::IDC_MIDIIN);
}
inline wxChoice& OutputList(CMidiSetupDlg& dialog)
{
    return *guitest::FindControl<wxChoice>(dialog, CMidiSetupDlg::IDC_MIDIOUT);
}
inline wxTextCtrl& BlockSizeField(CMidiSetupDlg& dialog)
{
    return *guitest::FindControl<wxTextCtrl>(dialog, CMidiSetupDlg::IDC_BLOCKSIZE);
}
inline wxTextCtrl& BlockCountField(CMidiSetupDlg& dialog)
{
    return *guitest::FindControl<wxTextCtrl>(dialog, CMidiSetupDlg::IDC_BLOCKCOUNT);
}
inline wxCheckBox& ThruBox(CMidiSetupDlg& dialog)
{
    return *guitest::FindControl<wxCheckBox>(dialog, CMidiSetupDlg::IDC_THRU);
}

inline std::vector<std::string> Items(const wxChoice& list)
{
    std::vector<std::string> items;
    for (unsigned i = 0; i < list.GetCount(); ++i)
        items.push_back(list.GetString(i).utf8_string());
    return items;
}

inline void FillIn(CMidiSetupDlg& dialog, const SetupAnswer& answer)
{
    InputList(dialog).SetSelection(answer.input);
    OutputList(dialog).SetSelection(answer.output);
    BlockSizeField(dialog).SetValue(answer.blockSize);
    BlockCountField(dialog).SetValue(answer.blockCount);
    ThruBox(dialog).SetValue(answer.thru);
}
