// The Receive dialog run modally for real: its list of "Manual" and the engine's commands, its
// controls as the template has them, and the choice that Receive, a double click or Cancel gives.
#include "flows/CReceiveDlg.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/gui/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/spinctrl.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Drives the dialog both unshown and modal against the fixture's engine. The unshown tests read
// the list straight after construction, so the constructor has to fill it, and SetCommands has to
// run before a dialog is made.
class ReceiveDlgTest : public EngineFixture {
protected:
    void SetCommands(const Strings& names)
    {
        // Without this, a case in a loop would also list the names of the cases before it.
        engine->ClearCommands();
        for (const std::string& name : names)
            engine->AddCommand(name, "F0 7D 10 11 F7");
    }
    static wxListBox* ListOf(CReceiveDlg& dlg)
    {
        // Callers check the result for null first, because Entries dereferences it unchecked.
        return guitest::FindControl<wxListBox>(dlg, CReceiveDlg::kCommandListId);
    }
    static Strings Entries(CReceiveDlg& dlg)
    {
        Strings entries;
        // Converted to UTF-8 explicitly, so the comparison with the byte escapes in the cases does
        // not depend on the locale.
        for (const wxString& entry : ListOf(dlg)->GetStrings())
            entries.push_back(entry.utf8_string());
        return entries;
    }
};

TEST_F(ReceiveDlgTest, ListsManualThenTheCommandNamesInTheEnginesOrder)
{
    struct Case {
        const char* name;
        Strings commands;
        Strings entries;
    };
    // Empty and repeated names keep rows of their own, because a command is chosen by position:
    // "Bank", "", "Bank" are rows 1, 2 and 3, giving choices 0, 1 and 2. Dropping one would shift
    // those after it.
    const std::vector<Case> cases{
        {"no commands", {}, {"Manual"}},
        {"unsorted", {"Zeta", "Alpha", "Mid"}, {"Manual", "Zeta", "Alpha", "Mid"}},
        {"an empty and a repeated name", {"Bank", "", "Bank"}, {"Manual", "Bank", "", "Bank"}},
        {"not ASCII", {"Cl\xC3\xA9 \xE2\x86\x92 Patch"}, {"Manual", "Cl\xC3\xA9 \xE2\x86\x92 Patch"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetCommands(c.commands);
        CReceiveDlg dlg(nullptr, *engine);
        ASSERT_NE(ListOf(dlg), nullptr);
        EXPECT_EQ(Entries(dlg), c.entries);
        EXPECT_EQ(ListOf(dlg)->GetSelection(), 0) << "\"Manual\" is selected";
    }
}

TEST_F(ReceiveDlgTest, HasTheTemplatesControlsInItsOrderWithoutOverlap)
{
    SetCommands({"Bank"});
    CReceiveDlg dlg(nullptr, *engine);
    EXPECT_EQ(dlg.GetId(), CReceiveDlg::kDialogId);
    EXPECT_EQ(dlg.GetTitle(), "Receive");
    auto* receive = guitest::FindControl<wxButton>(dlg, wxID_OK);
    auto* cancel = guitest::FindControl<wxButton>(dlg, wxID_CANCEL);
    wxListBox* list = ListOf(dlg);
    ASSERT_TRUE(receive && cancel && list);
    EXPECT_EQ(receive->GetLabel(), "&Receive");
    EXPECT_EQ(cancel->GetLabel(), "&Cancel");
    EXPECT_EQ(dlg.GetDefaultItem(), receive);
    // A sorting list would put "Alpha" above "Manual", and a row less one would no longer be the
    // command's index.
    EXPECT_FALSE(list->HasFlag(wxLB_SORT));

    // The template's three controls, then the silence stop: check box, seconds, unit.
    const wxWindowList& children = dlg.GetChildren();
    // Fatal on a mismatch, since the checks below index up to children[5], the unit label, which
    // is reached by position alone.
    ASSERT_EQ(children.size(), 6u);
    EXPECT_EQ(children[0], receive) << "the keyboard order of the template";
    EXPECT_EQ(children[1], cancel);
    EXPECT_EQ(children[2], list);
    auto* silent = guitest::FindControl<wxCheckBox>(dlg, CReceiveDlg::kStopWhenSilentId);
    auto* seconds = guitest::FindControl<wxSpinCtrl>(dlg, CReceiveDlg::kSilentSecondsId);
    ASSERT_TRUE(silent && seconds);
    EXPECT_EQ(children[3], silent);
    EXPECT_EQ(children[4], seconds);
    EXPECT_EQ(silent->GetLabel(), "Stop when the instrument has been silent for");
    EXPECT_EQ(children[5]->GetLabel(), "s");
    EXPECT_FALSE(silent->GetValue()) << "off unless asked for";
    // No SilenceStop was passed to this dialog, so off and 2 s are the defaults.
    EXPECT_EQ(seconds->GetValue(), 2);
    EXPECT_GE(silent->GetRect().GetTop(), list->GetRect().GetBottom()) << "under the list";
    EXPECT_TRUE(wxRect(dlg.GetClientSize()).Contains(children[5]->GetRect()));

    // The list at the left, the two buttons one above the other at its top right, all inside.
    const wxRect r = receive->GetRect(), c = cancel->GetRect(), l = list->GetRect();
    const wxRect client(dlg.GetClientSize());
    EXPECT_LE(l.GetRight(), r.GetLeft());
    EXPECT_LE(r.GetBottom(), c.GetTop());
    EXPECT_EQ(r.GetLeft(), c.GetLeft());
    // The button has to start within the list's upper quarter: for a list at y 10 that is 100
    // high, above y 35.
    EXPECT_LT(r.GetTop(), l.GetTop() + l.GetHeight() / 4);
    EXPECT_GT(l.GetWidth(), r.GetWidth()) << "the list is twice as wide as a button";
    for (const wxRect& rect : {r, c, l})
        EXPECT_TRUE(client.Contains(rect));
    // The best size is what the label needs in the current font, so a fixed width that is too
    // small fails here.
    for (wxButton* button : {receive, cancel})
        EXPECT_GE(button->GetSize().x, button->GetBestSize().x) << "the label is not cut";
}

TEST_F(ReceiveDlgTest, ReceiveGivesTheSelectedEntryLessOneAndCancelCancels)
{
    SetCommands({"Identity", "Bank", "Message 5"});
    struct Case {
        int entry;
        int button;
        int result;
        int choice;
    };
    // Row 3 gives 2, "Message 5", and row 0 gives kManual. The Cancel case selects row 2, which
    // Receive would turn into 1, so it shows that the selection is dropped.
    const std::vector<Case> cases{
        {0, wxID_OK, wxID_OK, CReceiveDlg::kManual},
        {1, wxID_OK, wxID_OK, 0},
        {3, wxID_OK, wxID_OK, 2},
        {2, wxID_CANCEL, wxID_CANCEL, CReceiveDlg::kManual},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        CReceiveDlg dlg(nullptr, *engine);
        const int result = guitest::RunModal(dlg, [&] {
            // Setting the selection from code sends no list event, so the dialog has to read the
            // row when Receive is pressed.
            ListOf(dlg)->SetSelection(c.entry);
            guitest::Click(dlg, c.button);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(dlg.GetChoice(), c.choice);
    }
}

TEST_F(ReceiveDlgTest, TheSilenceStopShowsTheRememberedChoiceAndReceiveTakesTheUsersOne)
{
    // 7 differs from the default of 2, so finding it in the control proves the argument was used.
    CReceiveDlg dlg(nullptr, *engine, SilenceStop{false, 7});
    bool shownOff = true;
    int shownSeconds = 0;
    const int result = guitest::RunModal(dlg, [&] {
        auto* silent = guitest::FindControl<wxCheckBox>(dlg, CReceiveDlg::kStopWhenSilentId);
        auto* seconds = guitest::FindControl<wxSpinCtrl>(dlg, CReceiveDlg::kSilentSecondsId);
        // Copied before the steps below change both controls.
        shownOff = !silent->GetValue();
        shownSeconds = seconds->GetValue();
        // The user ticks the box with the mouse and gives it 3 s.
        guitest::RealClick(*silent);
        // The tick may come only once events are handled; pressing Receive sooner could take the
        // old state.
        guitest::PumpUntil([&] { return silent->GetValue(); });
        seconds->SetValue(3);
        guitest::Click(dlg, wxID_OK);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_TRUE(shownOff);
    EXPECT_EQ(shownSeconds, 7);
    EXPECT_TRUE(dlg.GetSilenceStop().on);
    EXPECT_EQ(dlg.GetSilenceStop().seconds, 3);
}

TEST_F(ReceiveDlgTest, DoubleClickInTheListReceivesAtOnce)
{
    SetCommands({"Identity", "Bank"});
    CReceiveDlg dlg(nullptr, *engine);
    const int result = guitest::RunModal(dlg, [&] {
        wxListBox* list = ListOf(dlg);
        list->SetSelection(2);
        // No button is pressed here: the list's double-click event alone has to end the modal loop
        // with wxID_OK.
        wxCommandEvent doubleClick(wxEVT_LISTBOX_DCLICK, CReceiveDlg::kCommandListId);
        doubleClick.SetEventObject(list);
        doubleClick.SetInt(2);
        list->ProcessWindowEvent(doubleClick);
    });
    EXPECT_EQ(result, wxID_OK);
    // Row 2 less one is 1, "Bank".
    EXPECT_EQ(dlg.GetChoice(), 1);
}

}  // namespace
