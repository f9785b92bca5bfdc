// The command editor driven through its controls' events: list, fields and buttons.
#include "commands/CCommandsDlg.h"
#include "tests/support/gui/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Drives a CCommandsDlg through its controls and, after a step, compares the list box, the two
// text fields and the working copy read through Names() and Strings(). A test calls Open or
// OpenThree first, because the other helpers use the pointers set there. Select, Type and
// guitest::Click then play the user, and TearDown destroys the dialog. The list and both arrays
// must stay parallel: one index names the same command in all three.
class CommandsDlgTest : public ::testing::Test {
protected:
    // Opens the dialog (shown, not modal) on these commands.
    void Open(const Strings& names, const Strings& strings)
    {
        // Created with new because wxWidgets windows end through Destroy(), which TearDown calls.
        dlg = new CCommandsDlg(nullptr, names, strings);
        dlg->Show();
        guitest::PumpFor(std::chrono::milliseconds(50));
        list = guitest::FindControl<wxListBox>(*dlg, CCommandsDlg::IDC_COMMANDLIST);
        name = guitest::FindControl<wxTextCtrl>(*dlg, CCommandsDlg::IDC_NAME);
        command = guitest::FindControl<wxTextCtrl>(*dlg, CCommandsDlg::IDC_COMMANDSTRING);
        ASSERT_TRUE(list && name && command);
        // Counts the text events that reach the fields, as the user's edits make them.
        for (wxTextCtrl* field : {name, command})
            field->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
                // The handlers are bound after the constructor has filled the fields, so the count
                // starts at 0 for what the test itself causes.
                ++textEvents;
                // Without Skip the event would stop here: the edit would be counted but would
                // never reach the dialog's own handling, and the working copy would stay
                // unchanged.
                event.Skip();
            });
    }
    void OpenThree() { Open({"Alpha", "Beta", "Gamma"}, {"F0 01 F7", "F0 02 F7", "F0 03 F7"}); }

    void TearDown() override
    {
        if (dlg)
            dlg->Destroy();
        // Destroy() on a top-level window only queues the deletion, so the event loop gets a
        // moment to carry it out before the next test opens its own dialog.
        guitest::PumpFor(std::chrono::milliseconds(10));
    }

    // The user picks entry s in the list.
    void Select(int s)
    {
        // SetSelection sends no event of its own, so the wxEVT_LISTBOX that a real pick would
        // cause is built by hand below.
        list->SetSelection(s);
        wxCommandEvent event(wxEVT_LISTBOX, CCommandsDlg::IDC_COMMANDLIST);
        event.SetEventObject(list);
        event.SetInt(s);
        // The handlers run before this call returns, so a test can check the fields directly after
        // Select.
        list->ProcessWindowEvent(event);
    }
    // What the user types replaces the field's text: SetValue sends the text event.
    void Type(wxTextCtrl* field, const std::string& text)
    {
        // Compares with the count before the call instead of expecting exactly one more, so a
        // field that sends several events for one SetValue passes too.
        const int before = textEvents;
        field->SetValue(wxString::FromUTF8(text));
        ASSERT_GT(textEvents, before) << "the field sent no text event";
    }

    Strings ListEntries() const
    {
        Strings entries;
        for (unsigned i = 0; i < list->GetCount(); ++i)
            entries.push_back(list->GetString(i).utf8_string());
        return entries;
    }
    std::string Text(const wxTextCtrl* field) const { return field->GetValue().utf8_string(); }
    bool NameHasFocus() const
    {
        // Focus changes reach the program through the event loop some time after they are
        // requested, so this polls for up to two seconds instead of looking once.
        return guitest::PumpUntil([this] { return wxWindow::FindFocus() == name; }, nullptr,
                                  std::chrono::milliseconds(2000));
    }
    // The fields show command s of the dialog's working copy.
    void ExpectFieldsShow(std::size_t s) const
    {
        // The index is checked first because operator[] on a vector does no range check; a failure
        // here leaves the helper before the accesses below.
        ASSERT_LT(s, dlg->Names().size());
        EXPECT_EQ(Text(name), dlg->Names()[s]);
        EXPECT_EQ(Text(command), dlg->Strings()[s]);
        EXPECT_TRUE(name->IsEnabled());
        EXPECT_TRUE(command->IsEnabled());
    }

    // Null until Open has run, which is why TearDown tests it.
    CCommandsDlg* dlg = nullptr;
    // The three controls are children of the dialog and go away with it; the fixture never deletes
    // them.
    wxListBox* list = nullptr;
    wxTextCtrl* name = nullptr;
    wxTextCtrl* command = nullptr;
    // One counter for both fields, so a value of 0 proves that neither of them sent an event.
    int textEvents = 0;
};

TEST_F(CommandsDlgTest, OpensOnTheListWithTheFirstCommandShown)
{
    OpenThree();
    EXPECT_EQ(dlg->GetTitle(), "Edit Sysex Commands");
    EXPECT_EQ(ListEntries(), (Strings{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(list->GetSelection(), 0);
    ExpectFieldsShow(0);
    // ExpectFieldsShow only compares the fields with the dialog's own arrays; the literal also
    // ties them to what was passed to Open.
    EXPECT_EQ(Text(command), "F0 01 F7");
}

TEST_F(CommandsDlgTest, SelectingShowsThatCommandWithoutChangingAnything)
{
    OpenThree();
    Select(2);
    ExpectFieldsShow(2);
    EXPECT_EQ(Text(name), "Gamma");
    EXPECT_TRUE(NameHasFocus());
    Select(1);
    ExpectFieldsShow(1);
    // Filling the fields is not an edit: no text event, the lists as they were.
    EXPECT_EQ(textEvents, 0);
    EXPECT_EQ(dlg->Names(), (Strings{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(dlg->Strings(), (Strings{"F0 01 F7", "F0 02 F7", "F0 03 F7"}));
}

TEST_F(CommandsDlgTest, EmptyListDisablesTheFieldsUntilNew)
{
    Open({}, {});
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_FALSE(name->IsEnabled());
    EXPECT_FALSE(command->IsEnabled());
    EXPECT_EQ(Text(name), "");
    EXPECT_EQ(Text(command), "");

    ASSERT_TRUE(guitest::Click(*dlg, CCommandsDlg::IDC_NEW));
    EXPECT_EQ(ListEntries(), (Strings{"New Command"}));
    // With no entries before it, the new command gets index 0, and the fields that were disabled
    // must come back enabled.
    EXPECT_EQ(list->GetSelection(), 0);
    EXPECT_EQ(dlg->Names(), (Strings{"New Command"}));
    EXPECT_EQ(dlg->Strings(), (Strings{""}));
    ExpectFieldsShow(0);
    EXPECT_TRUE(NameHasFocus());
    // New fills the fields without a text event, just as a selection does; otherwise the filling
    // would look like an edit by the user.
    EXPECT_EQ(textEvents, 0);
}

TEST_F(CommandsDlgTest, NewAppendsAnEmptyCommandAndSelectsIt)
{
    OpenThree();
    Select(1);
    ASSERT_TRUE(guitest::Click(*dlg, CCommandsDlg::IDC_NEW));
    EXPECT_EQ(ListEntries(), (Strings{"Alpha", "Beta", "Gamma", "New Command"}));
    // The new entry goes to the end, not behind the selected one: Select(1) was active, yet the
    // index is 3.
    EXPECT_EQ(list->GetSelection(), 3);
    EXPECT_EQ(dlg->Names(), (Strings{"Alpha", "Beta", "Gamma", "New Command"}));
    EXPECT_EQ(dlg->Strings(), (Strings{"F0 01 F7", "F0 02 F7", "F0 03 F7", ""}));
    ExpectFieldsShow(3);
    EXPECT_TRUE(NameHasFocus());

    // A second new command is another entry of the same name; edits go to the selected one.
    ASSERT_TRUE(guitest::Click(*dlg, CCommandsDlg::IDC_NEW));
    // Entries 3 and 4 are now both called "New Command". The text must land in index 4, the
    // selected one, and index 3 must stay empty, which a lookup by name could not guarantee.
    Type(command, "F0 7E 7F 06 01 F7");
    EXPECT_EQ(dlg->Strings(), (Strings{"F0 01 F7", "F0 02 F7", "F0 03 F7", "", "F0 7E 7F 06 01 F7"}));
}

TEST_F(CommandsDlgTest, DeleteOfAMiddleCommandKeepsTheListsParallel)
{
    OpenThree();
    Select(1);
    ASSERT_TRUE(guitest::Click(*dlg, CCommandsDlg::IDC_DELETE));
    EXPECT_EQ(ListEntries(), (Strings{"Alpha", "Gamma"}));
    EXPECT_EQ(dlg->Names(), (Strings{"Alpha", "Gamma"}));
    EXPECT_EQ(dlg->Strings(), (Strings{"F0 01 F7", "F0 03 F7"}));
    // The selection moves to index 0 and does not stay at 1, where "Gamma" has moved up.
    EXPECT_EQ(list->GetSelection(), 0);
    ExpectFieldsShow(0);
    EXPECT_TRUE(NameHasFocus());

    // List index and array index still name the same command.
    Select(1);
    ExpectFieldsShow(1);
    // Had only the names lost an entry, index 1 would pair "Gamma" with "F0 02 F7"; the literal
    // catches that.
    EXPECT_EQ(Text(command), "F0 03 F7");
}

TEST_F(CommandsDlgTest, DeleteOfTheLastCommandEmptiesAndDisablesTheFields)
{
    Open({"Only"}, {"F0 10 F7"});
    ASSERT_TRUE(guitest::Click(*dlg, CCommandsDlg::IDC_DELETE));
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_TRUE(dlg->Names().empty());
    EXPECT_TRUE(dlg->Strings().empty());
    EXPECT_EQ(Text(name), "");
    EXPECT_EQ(Text(command), "");
    EXPECT_FALSE(name->IsEnabled());
    EXPECT_FALSE(command->IsEnabled());

    // With nothing selected, Delete does nothing.
    ASSERT_TRUE(guitest::Click(*dlg, CCommandsDlg::IDC_DELETE));
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_TRUE(dlg->Names().empty());
}

TEST_F(CommandsDlgTest, RenamingChangesTheEntryInPlace)
{
    OpenThree();
    Select(1);
    Type(name, "JV1080 Patches");
    EXPECT_EQ(ListEntries(), (Strings{"Alpha", "JV1080 Patches", "Gamma"}));
    // Changing the entry's text must not lose the selection, since the next keystroke has to go to
    // the same command.
    EXPECT_EQ(list->GetSelection(), 1);
    EXPECT_EQ(dlg->Names(), (Strings{"Alpha", "JV1080 Patches", "Gamma"}));
    EXPECT_EQ(dlg->Strings(), (Strings{"F0 01 F7", "F0 02 F7", "F0 03 F7"}));

    // A name may be empty (an empty line in the list, still selected) and the same as another.
    Type(name, "");
    EXPECT_EQ(ListEntries(), (Strings{"Alpha", "", "Gamma"}));
    EXPECT_EQ(list->GetSelection(), 1);
    Type(name, "Gamma");
    // Indexes 1 and 2 now share a name, so only the position tells the commands apart.
    EXPECT_EQ(dlg->Names(), (Strings{"Alpha", "Gamma", "Gamma"}));
    EXPECT_EQ(list->GetSelection(), 1);
}

TEST_F(CommandsDlgTest, RenamingByTypingIntoTheFocusedField)
{
    OpenThree();
    Select(2);
    ASSERT_TRUE(NameHasFocus());
    // With the whole text selected, the first key replaces "Gamma"; otherwise the typed letters
    // would be added to it.
    name->SelectAll();
    wxUIActionSimulator simulator;
    ASSERT_TRUE(simulator.Text("d50"));
    // Simulated keys arrive one by one through the event loop, so the name may pass through
    // partial values before it is "d50"; the test waits for the final one.
    ASSERT_TRUE(guitest::PumpUntil([this] { return dlg->Names()[2] == "d50"; }));
    EXPECT_EQ(ListEntries(), (Strings{"Alpha", "Beta", "d50"}));
    EXPECT_EQ(list->GetSelection(), 2);
}

// Through the X server, as the user does it: GTK's list handles the click or the key itself and
// takes the keyboard focus after the selection has changed.
TEST_F(CommandsDlgTest, AfterARealArrowKeyOrClickInTheListTypingGoesIntoTheName)
{
    OpenThree();
    EXPECT_TRUE(
        guitest::PumpUntil([this] { return wxWindow::FindFocus() == list; }, nullptr, std::chrono::milliseconds(2000)))
        << "the list does not have the focus when the editor opens";
    // Set explicitly so that the arrow key below goes to the list even if the expectation above
    // has failed.
    list->SetFocus();

    wxUIActionSimulator simulator;
    ASSERT_TRUE(guitest::RealKey(*list, WXK_DOWN));
    ASSERT_TRUE(guitest::PumpUntil([this] { return list->GetSelection() == 1; }));
    // The name field must end up with the focus although the list takes it for itself after the
    // selection change; otherwise the typed text would go to the list.
    EXPECT_TRUE(NameHasFocus());
    name->SelectAll();
    ASSERT_TRUE(simulator.Text("tx7"));
    EXPECT_TRUE(guitest::PumpUntil([this] { return dlg->Names()[1] == "tx7"; })) << dlg->Names()[1];

    // A click on the first row.
    std::optional<wxPoint> firstRow;
    // Walks down the list pixel by pixel at x = 10 until HitTest reports row 0, so no row height
    // or border width is assumed. The click point lies two pixels below the first hit: a hit at y
    // = 1 gives y = 3.
    for (int y = 1; y < list->GetClientSize().y && !firstRow; ++y) {
        if (list->HitTest(wxPoint(10, y)) == 0)
            firstRow = list->ClientToScreen(wxPoint(10, y + 2));
    }
    ASSERT_TRUE(firstRow) << "no row of the list found";
    ASSERT_TRUE(simulator.MouseMove(*firstRow));
    // Lets the pointer movement be processed before the button is pressed.
    guitest::PumpFor(std::chrono::milliseconds(50));
    ASSERT_TRUE(simulator.MouseClick());
    ASSERT_TRUE(guitest::PumpUntil([this] { return list->GetSelection() == 0; }));
    EXPECT_TRUE(NameHasFocus());
    name->SelectAll();
    ASSERT_TRUE(simulator.Text("ck9"));
    EXPECT_TRUE(guitest::PumpUntil([this] { return dlg->Names()[0] == "ck9"; })) << dlg->Names()[0];
    // Both edits stay at their own index: "tx7" at 1 from the arrow key, "ck9" at 0 from the
    // click.
    EXPECT_EQ(ListEntries(), (Strings{"ck9", "tx7", "Gamma"}));
}

TEST_F(CommandsDlgTest, CommandStringIsStoredAsTyped)
{
    OpenThree();
    Select(2);
    // Not checked here: what it means is the sender's business.
    const std::string typed = "f0 41 10 6a 11 11 0 zz F7  ";
    Type(command, typed);
    // Lower case, the single digit "0", the non-hex "zz" and the two trailing spaces all come back
    // unchanged.
    EXPECT_EQ(dlg->Strings(), (Strings{"F0 01 F7", "F0 02 F7", typed}));
    EXPECT_EQ(dlg->Names(), (Strings{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(ListEntries(), (Strings{"Alpha", "Beta", "Gamma"}));
}

TEST_F(CommandsDlgTest, LineBreaksInTheFieldsAreStoredAsSpaces)
{
    OpenThree();
    Select(0);
    Type(name, "Two\r\nLines\n");
    Type(command, "F0 41\nF7\r");
    // The initializer list holds copies of the strings, so the temporary vector from ListEntries()
    // need not outlive this line.
    for (const std::string& value : {dlg->Names()[0], dlg->Strings()[0], ListEntries()[0]}) {
        EXPECT_EQ(value.find('\n'), std::string::npos) << value;
        EXPECT_EQ(value.find('\r'), std::string::npos) << value;
    }
    // Only the order of the words is checked, not the number of spaces between them, so "\r\n" may
    // become one space or two.
    EXPECT_EQ(dlg->Names()[0].find("Two"), 0u);
    EXPECT_NE(dlg->Names()[0].find("Lines"), std::string::npos);
}

TEST_F(CommandsDlgTest, LayoutKeepsTheTemplatesArrangementWithoutOverlaps)
{
    OpenThree();
    std::vector<wxWindow*> controls(dlg->GetChildren().begin(), dlg->GetChildren().end());
    // Each pair of children is compared once, because j starts behind i.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const wxRect a = controls[i]->GetRect();
        // No text cut: every control has at least the room it asks for.
        EXPECT_GE(a.width, controls[i]->GetBestSize().x) << controls[i]->GetLabel().utf8_string();
        EXPECT_GE(a.height, controls[i]->GetBestSize().y) << controls[i]->GetLabel().utf8_string();
        EXPECT_TRUE(wxRect(dlg->GetClientSize()).Contains(a)) << controls[i]->GetLabel().utf8_string();
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(a.Intersects(controls[j]->GetRect()))
                << controls[i]->GetLabel().utf8_string() << " / " << controls[j]->GetLabel().utf8_string();
    }
    auto rect = [this](int id) { return dlg->FindWindow(id)->GetRect(); };
    // GetRight and GetBottom name the last pixel inside a wxRect: one with left 0 and width 100
    // ends at 99. The strict comparisons below therefore mean that the controls share no pixel.
    const wxRect listRect = rect(CCommandsDlg::IDC_COMMANDLIST);
    // OK and Cancel at the list's top right, New and Delete at its bottom right.
    for (int id : std::initializer_list<int>{wxID_OK, wxID_CANCEL, CCommandsDlg::IDC_NEW, CCommandsDlg::IDC_DELETE})
        EXPECT_GT(rect(id).GetLeft(), listRect.GetRight()) << id;
    EXPECT_EQ(rect(wxID_OK).GetTop(), listRect.GetTop());
    EXPECT_LT(rect(wxID_OK).GetBottom(), rect(wxID_CANCEL).GetTop());
    EXPECT_LT(rect(wxID_CANCEL).GetBottom(), rect(CCommandsDlg::IDC_NEW).GetTop());
    EXPECT_LT(rect(CCommandsDlg::IDC_NEW).GetBottom(), rect(CCommandsDlg::IDC_DELETE).GetTop());
    EXPECT_EQ(rect(CCommandsDlg::IDC_DELETE).GetBottom(), listRect.GetBottom());
    // Below the list, full width: the name field, then the command string field.
    const wxRect nameRect = rect(CCommandsDlg::IDC_NAME);
    const wxRect commandRect = rect(CCommandsDlg::IDC_COMMANDSTRING);
    EXPECT_GT(nameRect.GetTop(), listRect.GetBottom());
    EXPECT_GT(commandRect.GetTop(), nameRect.GetBottom());
    for (const wxRect& field : {nameRect, commandRect}) {
        EXPECT_EQ(field.GetLeft(), listRect.GetLeft());
        // Full width means from the list's left edge to the right edge of the button column.
        EXPECT_EQ(field.GetRight(), rect(wxID_OK).GetRight());
    }
}

TEST(CommandsDlgModalTest, OkAndCancelEndTheModalDialog)
{
    for (const int answer : {wxID_OK, wxID_CANCEL}) {
        // On the stack, unlike in the fixture, so the dialog still exists after the modal loop has
        // ended and its names can be read.
        CCommandsDlg dlg(nullptr, {"Alpha"}, {"F0 01 F7"});
        const int result = guitest::RunModal(dlg, [&] {
            auto* list = guitest::FindControl<wxListBox>(dlg, CCommandsDlg::IDC_COMMANDLIST);
            EXPECT_TRUE(guitest::PumpUntil([list] { return wxWindow::FindFocus() == list; }, nullptr,
                                           std::chrono::milliseconds(2000)))
                << "the list does not have the focus when the editor opens";
            ASSERT_TRUE(guitest::Click(dlg, CCommandsDlg::IDC_NEW));
            // New has selected the added entry, so this SetValue, which sends a text event,
            // renames index 1 and leaves "Alpha" alone.
            guitest::FindControl<wxTextCtrl>(dlg, CCommandsDlg::IDC_NAME)->SetValue("Beta");
            guitest::Click(dlg, answer);
        });
        // The result is the ID of the button that was clicked; it is the only thing that tells OK
        // from Cancel, since the names are the same after both.
        EXPECT_EQ(result, answer);
        // The working copy is the caller's to take or to drop.
        EXPECT_EQ(dlg.Names(), (Strings{"Alpha", "Beta"}));
    }
}

}  // namespace
