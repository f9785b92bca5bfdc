// The MIDI Setup dialog on its own: what it shows from the driver and the initial values, what
// OK takes from the controls, the refusal of a field that is not an integer, and its layout.
#include "setup/CMidiSetupDlg.h"

#include "tests/setup/TwoPortFixture.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using Values = CMidiSetupDlg::Values;

// Tests without parameters. Those with them need classes of their own, because TEST_P takes its
// value from WithParamInterface of the matching type.
class MidiSetupDlgTest : public TwoPortFixture {};

// One row: the port indices handed to the dialog, and the list positions that must be selected as
// a result.
struct SelectionCase {
    int inputIndex;
    int outputIndex;
    int expectedInput;  // the selected list position, wxNOT_FOUND for none
    int expectedOutput;
};

class MidiSetupDlgSelectionTest : public TwoPortFixture, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(MidiSetupDlgSelectionTest, ListsHoldEveryPortAndSelectTheGivenOnes)
{
    const SelectionCase& c = GetParam();
    // The values are, in order, input index, output index, block size, block count and thru; a
    // sixth, the pause, may follow.
    CMidiSetupDlg dialog(nullptr, drivers, Values{c.inputIndex, c.outputIndex, 8192, 64, 0});
    // The checks sit in a callback, so this flag proves that they ran; without it a callback that
    // is never called would go unnoticed.
    bool inspected = false;
    wxTEST_DIALOG(dialog.ShowModal(), CExpectDialog<CMidiSetupDlg>(wxID_CANCEL, [&](CMidiSetupDlg& shown) {
                      inspected = true;
                      // Both test ports carry the same name, so the entries differ by position
                      // alone, and the selection is checked by index rather than by text.
                      const std::vector<std::string> ports{CVirtualDriver::kPortName, CVirtualDriver::kPortName};
                      EXPECT_EQ(Items(InputList(shown)), ports);
                      EXPECT_EQ(Items(OutputList(shown)), ports);
                      EXPECT_EQ(InputList(shown).GetSelection(), c.expectedInput);
                      EXPECT_EQ(OutputList(shown).GetSelection(), c.expectedOutput);
                  }));
    EXPECT_TRUE(inspected);
}

// With two ports the valid positions are 0 and 1. In the third row input 2 selects nothing while
// output 1 is still selected, so a bad index in one list does not disturb the other. Negative
// indices down to INT_MIN select nothing either.
INSTANTIATE_TEST_SUITE_P(Indices, MidiSetupDlgSelectionTest,
                         ::testing::Values(SelectionCase{0, 1, 0, 1}, SelectionCase{1, 0, 1, 0},
                                           SelectionCase{2, 1, wxNOT_FOUND, 1},  // past the end
                                           SelectionCase{-1, INT_MIN, wxNOT_FOUND, wxNOT_FOUND}));

TEST_F(MidiSetupDlgTest, FieldsAndCheckBoxShowTheInitialValues)
{
    // The second set holds a negative block size and a count of zero: the fields show what they
    // are given, without correcting it.
    for (const Values& initial : {Values{0, 0, 8192, 64, 1, 250}, Values{0, 0, -5, 0, 0, 0}}) {
        CMidiSetupDlg dialog(nullptr, drivers, initial);
        wxTEST_DIALOG(dialog.ShowModal(), CExpectDialog<CMidiSetupDlg>(wxID_CANCEL, [&](CMidiSetupDlg& shown) {
                          EXPECT_EQ(BlockSizeField(shown).GetValue(), std::to_string(initial.blockSize));
                          EXPECT_EQ(BlockCountField(shown).GetValue(), std::to_string(initial.blockCount));
                          // Thru is an integer, and a value other than zero ticks the box.
                          EXPECT_EQ(ThruBox(shown).GetValue(), initial.thru != 0);
                          EXPECT_EQ(
                              guitest::FindControl<wxTextCtrl>(shown, CMidiSetupDlg::IDC_MESSAGEPAUSE)->GetValue(),
                              std::to_string(initial.messagePause));
                      }));
    }
}

// wxWidgets keeps children in the order they were created, which is also the default Tab order. A
// control added or moved in the dialog therefore needs the same change in this table.
TEST_F(MidiSetupDlgTest, ControlsFollowTheTemplateOrder)
{
    CMidiSetupDlg dialog(nullptr, drivers, Values{});
    struct Expected {
        int id;  // wxID_ANY for a label
        // For a control with an id, a null or empty text means that its label is not compared, as
        // for the lists and edit fields. The text of a plain label is always compared.
        const char* text;
    };
    const std::vector<Expected> expected{
        {wxID_ANY, "Midi Input Device:"},
        {CMidiSetupDlg::IDC_MIDIIN, ""},
        {wxID_ANY, "Midi Output Device:"},
        {CMidiSetupDlg::IDC_MIDIOUT, ""},
        {CMidiSetupDlg::IDC_CABLERATE, "Send at the MIDI cable's &rate (3125 bytes/s)"},
        {wxID_ANY, "Size of a block:"},
        {CMidiSetupDlg::IDC_BLOCKSIZE, nullptr},
        {wxID_ANY, "Number of blocks:"},
        {CMidiSetupDlg::IDC_BLOCKCOUNT, nullptr},
        {wxID_ANY, "Pause after each message (ms):"},
        {CMidiSetupDlg::IDC_MESSAGEPAUSE, nullptr},
        {wxID_CANCEL, "&Cancel"},
        {wxID_OK, "&OK"},
        {CMidiSetupDlg::IDC_THRU, "Activate MIDI Thru"},
        // Shown only when a backend did not answer.
        {CMidiSetupDlg::kListNoteId, ""},
    };
    const wxWindowList& children = dialog.GetChildren();
    // This has to stop the test before the loop, which takes one expected row per child and would
    // run past the end of the table if there were more children.
    ASSERT_EQ(children.size(), expected.size());
    std::size_t i = 0;
    for (wxWindow* child : children) {
        SCOPED_TRACE(i);
        const Expected& e = expected[i++];
        if (e.id == wxID_ANY) {
            // Labels have no fixed id to look for, so they are recognised by their class.
            ASSERT_NE(dynamic_cast<wxStaticText*>(child), nullptr);
            EXPECT_EQ(child->GetLabel(), e.text);
        } else {
            EXPECT_EQ(child->GetId(), e.id);
            if (e.text && *e.text) {
                EXPECT_EQ(child->GetLabel(), e.text);
            }
        }
    }
    EXPECT_EQ(dialog.GetId(), CMidiSetupDlg::kDialogId);
    EXPECT_EQ(dialog.GetTitle(), "Midi Setup");
    auto* ok = guitest::FindControl<wxButton>(dialog, wxID_OK);
    ASSERT_NE(ok, nullptr);
    // The default item is the button that Enter presses.
    EXPECT_EQ(dialog.GetDefaultItem(), ok);
}

TEST_F(MidiSetupDlgTest, OkTakesTheControls)
{
    // Every starting value differs from the answer filled in below, so a getter that still
    // returned the old one would fail: 0 becomes 1, 1 becomes -1, 8192 becomes 300, 64 becomes 7
    // and thru 0 becomes 1.
    CMidiSetupDlg dialog(nullptr, drivers, Values{0, 1, 8192, 64, 0});
    const int result = guitest::RunModal(dialog, [&] {
        FillIn(dialog, SetupAnswer{1, wxNOT_FOUND, "300", "7", true});
        guitest::Click(dialog, wxID_OK);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetInputIndex(), 1);
    // An output list without a selection is taken as -1, the value of wxNOT_FOUND, and not as the
    // index the dialog started with.
    EXPECT_EQ(dialog.GetOutputIndex(), -1);
    EXPECT_EQ(dialog.GetBlockSize(), 300);
    EXPECT_EQ(dialog.GetBlockCount(), 7);
    EXPECT_EQ(dialog.GetThru(), 1);
}

// One text typed into one field, with either the number OK must take from it or the message that
// must refuse it.
struct FieldCase {
    int field;  // IDC_BLOCKSIZE, IDC_BLOCKCOUNT or IDC_MESSAGEPAUSE
    const char* text;
    std::optional<int> accepted;  // nullopt: refused
    // The default fits text that is not an integer at all; rows for numbers out of range name
    // their own message.
    const char* refusal = "Please enter an integer.";
};

// Gives each row a readable name in GoogleTest's output, for example size "12x", instead of the
// bytes of a struct that holds pointers.
void PrintTo(const FieldCase& c, std::ostream* out)
{
    *out << (c.field == CMidiSetupDlg::IDC_BLOCKSIZE    ? "size"
             : c.field == CMidiSetupDlg::IDC_BLOCKCOUNT ? "count"
                                                        : "pause")
         << " \"" << c.text << "\"";
}

// Reads back the getter that belongs to the field; an id that is neither size nor count is taken
// as the pause.
int Taken(const CMidiSetupDlg& dialog, int field)
{
    if (field == CMidiSetupDlg::IDC_BLOCKSIZE)
        return dialog.GetBlockSize();
    return field == CMidiSetupDlg::IDC_BLOCKCOUNT ? dialog.GetBlockCount() : dialog.GetMessagePause();
}

class MidiSetupDlgFieldTest : public TwoPortFixture, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(MidiSetupDlgFieldTest, OnlyAnIntegerIsAccepted)
{
    const FieldCase& c = GetParam();
    CMidiSetupDlg dialog(nullptr, drivers, Values{0, 0, 8192, 64, 0});
    // Set inside the callback, since whether the dialog is still modal and where the focus is can
    // be seen only while it runs.
    bool stayedOpen = false;
    wxWindow* focus = nullptr;
    const int result = guitest::RunModal(dialog, [&] {
        guitest::FindControl<wxTextCtrl>(dialog, c.field)->SetValue(wxString::FromUTF8(c.text));
        if (c.accepted) {
            guitest::Click(dialog, wxID_OK);
            return;
        }
        // The refusal is a message box opened within the click, so the click itself has to be
        // wrapped. Text, icon and title must match too.
        wxTEST_DIALOG(guitest::Click(dialog, wxID_OK),
                      CExpectMessageBox(c.refusal, MB_ICONEXCLAMATION, wxID_OK, "Varnholt"));
        // Gives pending events time to run, so that a focus change or a late closing of the dialog
        // would show in the two lines that follow.
        guitest::PumpFor(std::chrono::milliseconds(50));
        stayedOpen = dialog.IsModal();
        focus = wxWindow::FindFocus();
        // A refused dialog stays open, so it has to be cancelled here for the modal run to end.
        guitest::Click(dialog, wxID_CANCEL);
    });
    if (c.accepted) {
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(Taken(dialog, c.field), *c.accepted);
    } else {
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(result, wxID_CANCEL);
        // The focus goes back to the field that was refused, ready for the correction.
        EXPECT_EQ(focus, dialog.FindWindow(c.field));
        // Nothing was taken from the controls.
        EXPECT_EQ(dialog.GetBlockSize(), 8192);
        // The refusal must leave the stored values as they were, including those of the fields
        // that held valid text.
        EXPECT_EQ(dialog.GetBlockCount(), 64);
        EXPECT_EQ(dialog.GetMessagePause(), 0);
    }
}

constexpr int kSize = CMidiSetupDlg::IDC_BLOCKSIZE;
constexpr int kCount = CMidiSetupDlg::IDC_BLOCKCOUNT;
constexpr int kPause = CMidiSetupDlg::IDC_MESSAGEPAUSE;

// The number must fit an int before its range is looked at: 2147483648 is no integer here, while
// 2147483647 is one and breaks the limit of 16777216. Both sides of each upper limit are tried,
// such as 4096 and 4097. Size and count take negative numbers, the pause does not. Blanks around a
// number are dropped, and "\t0012" is decimal 12, not octal 10.
INSTANTIATE_TEST_SUITE_P(
    Values, MidiSetupDlgFieldTest,
    ::testing::Values(FieldCase{kSize, "12x", std::nullopt}, FieldCase{kSize, "", std::nullopt},
                      FieldCase{kSize, "abc", std::nullopt}, FieldCase{kSize, "  ", std::nullopt},
                      FieldCase{kSize, "-", std::nullopt}, FieldCase{kSize, "+-5", std::nullopt},
                      FieldCase{kSize, "1 2", std::nullopt}, FieldCase{kSize, "0x10", std::nullopt},
                      FieldCase{kSize, "1.5", std::nullopt}, FieldCase{kSize, "2147483648", std::nullopt},
                      FieldCase{kSize, "-2147483649", std::nullopt}, FieldCase{kCount, "4k", std::nullopt},
                      FieldCase{kSize, " 42 ", 42}, FieldCase{kSize, "-5", -5}, FieldCase{kSize, "0", 0},
                      FieldCase{kSize, "+7", 7}, FieldCase{kSize, "\t0012", 12}, FieldCase{kSize, "16777216", 16777216},
                      FieldCase{kSize, "-2147483648", INT_MIN},
                      FieldCase{kSize, "16777217", std::nullopt, "The block size can be at most 16777216 bytes."},
                      FieldCase{kSize, "2147483647", std::nullopt, "The block size can be at most 16777216 bytes."},
                      FieldCase{kCount, "4096", 4096},
                      FieldCase{kCount, "4097", std::nullopt, "The number of blocks can be at most 4096."},
                      FieldCase{kCount, " -1", -1}, FieldCase{kPause, "150", 150}, FieldCase{kPause, "0", 0},
                      FieldCase{kPause, "20ms", std::nullopt}, FieldCase{kPause, "60000", 60000},
                      FieldCase{kPause, "-1", std::nullopt, "Please enter a pause of 0 to 60000 ms."},
                      FieldCase{kPause, "60001", std::nullopt, "Please enter a pause of 0 to 60000 ms."},
                      FieldCase{kPause, "999999999", std::nullopt, "Please enter a pause of 0 to 60000 ms."}));

TEST_F(MidiSetupDlgTest, CentresOnItsOwnerOnceInitialised)
{
    wxFrame owner(nullptr, wxID_ANY, "Owner", wxPoint(40, 60), wxSize(900, 700));
    owner.Show();
    // The owner's real place is known only after the window system has handled showing it, so
    // events run before its rectangle is read.
    guitest::PumpFor(std::chrono::milliseconds(100));
    const wxRect ownerRect = owner.GetScreenRect();
    // The middle is the corner plus half the size: a window at (40, 60) of 900 by 700 has its
    // centre at (490, 410).
    const wxPoint ownerCentre = ownerRect.GetPosition() + ownerRect.GetSize() / 2;
    const auto expectCentred = [&](const wxRect& rect) {
        const wxPoint centre = rect.GetPosition() + rect.GetSize() / 2;
        // Window decorations may shift either window by a few pixels.
        EXPECT_NEAR(centre.x, ownerCentre.x, 30);
        EXPECT_NEAR(centre.y, ownerCentre.y, 30);
    };

    CMidiSetupDlg dialog(&owner, drivers, Values{});
    // Moved to the corner first, so that the centring can come only from the InitDialog call that
    // follows and not from where the dialog was created.
    dialog.Move(0, 0);
    dialog.InitDialog();
    expectCentred(dialog.GetRect());

    // Out of the centre once more, to show that running it modally centres it again.
    dialog.Move(0, 0);
    guitest::RunModal(dialog, [&] {
        guitest::PumpFor(std::chrono::milliseconds(100));
        expectCentred(dialog.GetScreenRect());
        guitest::Click(dialog, wxID_CANCEL);
    });
}

// Checks the geometry after the layout of a shown dialog; the positions are relative to the
// dialog, so controls can be compared with each other directly.
TEST_F(MidiSetupDlgTest, ThePauseFieldLinesUpWithTheBlockFieldsAndNothingIsCut)
{
    CMidiSetupDlg dialog(nullptr, drivers, Values{0, 0, 8192, 64, 0, 150});
    guitest::RunModal(dialog, [&] {
        guitest::PumpFor(std::chrono::milliseconds(200));
        const wxRect size = BlockSizeField(dialog).GetRect();
        wxWindow* pause = dialog.FindWindow(CMidiSetupDlg::IDC_MESSAGEPAUSE);
        const wxRect field = pause->GetRect();
        // Same left edge and same width as the block size field: the edit fields form one column.
        EXPECT_EQ(field.GetLeft(), size.GetLeft());
        EXPECT_EQ(field.GetWidth(), size.GetWidth());
        // From top to bottom the order is block count, pause, then the thru box, with no overlap.
        EXPECT_GT(field.GetTop(), BlockCountField(dialog).GetRect().GetBottom());
        EXPECT_LT(field.GetBottom(), ThruBox(dialog).GetRect().GetTop());
        // Its label, the widest of the three, is whole and left of the field.
        wxWindow* label = pause->GetPrevSibling();
        ASSERT_NE(label, nullptr);
        // The best size is what the whole text needs; a narrower label would be cut off.
        EXPECT_GE(label->GetSize().GetWidth(), label->GetBestSize().GetWidth());
        EXPECT_LE(label->GetRect().GetRight(), field.GetLeft());
        EXPECT_TRUE(wxRect(dialog.GetClientSize()).Contains(field));

        // The picture for the documentation; VARNHOLT_SCREENSHOTS names the folder.
        if (const char* screenshots = std::getenv("VARNHOLT_SCREENSHOTS")) {
            // Runs only when the variable is set, so an ordinary test run writes no picture.
            EXPECT_TRUE(guitest::SaveScreenshot(dialog, std::string(screenshots) + "/setup-dialog.png"));
        }
        guitest::Click(dialog, wxID_CANCEL);
    });
}

// A driver with the long port names of real systems; it opens nothing.
class CLongNamesDriver final : public CMidiDriver {
public:
    // Inputs and outputs share this one list. It is public so that a test can add and remove ports
    // before it builds a dialog.
    std::vector<std::string> names{"Midi Through:Midi Through Port-0 (14:0)",
                                   "a2j:Midi Through [14] (capture): [0] Midi Through Port-0 and more text"};

protected:
    unsigned CountInputs() override { return static_cast<unsigned>(names.size()); }
    unsigned CountOutputs() override { return static_cast<unsigned>(names.size()); }
    MMRESULT NameOfInput(unsigned id, std::string& name) override { return Name(id, name); }
    MMRESULT NameOfOutput(unsigned id, std::string& name) override { return Name(id, name); }
    // Opening fails with an error code and leaves the port pointer untouched, which is enough for
    // a dialog that merely lists names.
    MMRESULT OpenInput(unsigned, MidiCallback, MidiPort*&) override { return MMSYSERR_NODRIVER; }
    MMRESULT OpenOutput(unsigned, MidiCallback, MidiPort*&) override { return MMSYSERR_NODRIVER; }

private:
    MMRESULT Name(unsigned id, std::string& name)
    {
        // Valid ids run from 0 to one less than the number of names; the check also keeps the
        // access below inside the vector.
        if (id >= names.size())
            return MMSYSERR_BADDEVICEID;
        name = names[id];
        return MMSYSERR_NOERROR;
    }
};

TEST_F(MidiSetupDlgTest, ListsWidenForLongPortNames)
{
    CLongNamesDriver longNames;
    // The ordinary dialog with its short names gives the width to compare against.
    CMidiSetupDlg plain(nullptr, drivers, Values{});
    CMidiSetupDlg wide(nullptr, longNames, Values{1, 1, 8192, 64, 0});
    int plainWidth = 0;
    guitest::RunModal(plain, [&] {
        // Measured while the dialog is running, when its layout is done.
        plainWidth = plain.GetSize().GetWidth();
        guitest::Click(plain, wxID_CANCEL);
    });
    guitest::RunModal(wide, [&] {
        guitest::PumpFor(std::chrono::milliseconds(100));
        for (wxChoice* list : {&InputList(wide), &OutputList(wide)}) {
            // Values selected index 1, the longer of the two names, in both lists.
            EXPECT_EQ(list->GetStringSelection(), longNames.names[1]);
            // The list is as wide as its longest name needs.
            EXPECT_GE(list->GetSize().GetWidth(), list->GetBestSize().GetWidth());
        }
        // The dialog has to grow along with its lists, but not beyond the usable area of the
        // display, which the next line checks.
        EXPECT_GT(wide.GetSize().GetWidth(), plainWidth);
        EXPECT_LE(wide.GetSize().GetWidth(), wxDisplay(&wide).GetClientArea().GetWidth());
        guitest::Click(wide, wxID_CANCEL);
    });
}

// The ports as remembered by name: shown where they are in the list as it is read now, and a
// missing one shown by its name, marked, after the others and chosen, which OK leaves as the
// choice unless another port is taken.
TEST_F(MidiSetupDlgTest, NamedPortsAreShownWhereTheyAreNow)
{
    CLongNamesDriver ports;
    // Copies, not references: inserting into the vector below moves its strings, and the old names
    // are still needed afterwards.
    const std::string through = ports.names[0];
    const std::string bridge = ports.names[1];
    // Since the names were saved at positions 0 and 1, another port came in front of both.
    ports.names.insert(ports.names.begin(), "system:midi_capture_1");
    // The list now reads capture port 0, through 1, bridge 2, while the saved positions are still
    // 0 and 1.
    const CMidiSetupDlg::PortNames saved{through, bridge};
    {
        // Where a name is given it wins over the index: the input goes from 0 to 1 and the output
        // from 1 to 2.
        CMidiSetupDlg dialog(nullptr, ports, Values{0, 1, 8192, 64, 0}, saved);
        // Fills the controls without showing the dialog; TransferDataFromWindow further down is
        // the other half, reading them back as OK would.
        ASSERT_TRUE(dialog.TransferDataToWindow());
        EXPECT_EQ(InputList(dialog).GetSelection(), 1);
        EXPECT_EQ(OutputList(dialog).GetSelection(), 2);
        OutputList(dialog).SetSelection(0);
        ASSERT_TRUE(dialog.TransferDataFromWindow());
        EXPECT_EQ(dialog.GetInputIndex(), 1);
        EXPECT_EQ(dialog.GetInputName(), through);
        // After another port is picked, index and name must both describe the new one; a leftover
        // name would lead back to the old port.
        EXPECT_EQ(dialog.GetOutputIndex(), 0);
        EXPECT_EQ(dialog.GetOutputName(), "system:midi_capture_1");
    }
    {
        // The input is gone; the output is taken without a name, as from an old settings file.
        ports.names.erase(ports.names.begin() + 1);
        // The list now holds the capture port at 0 and the bridge at 1. The input name is not
        // found, and the empty output name leaves just its index 1 to go by.
        CMidiSetupDlg dialog(nullptr, ports, Values{1, 1, 8192, 64, 0}, {through, ""});
        ASSERT_TRUE(dialog.TransferDataToWindow());
        // With two ports left this is 2, the position just behind the last real one.
        const int missing = static_cast<int>(ports.names.size());
        EXPECT_EQ(InputList(dialog).GetSelection(), missing) << "shown after the ports that are there";
        EXPECT_EQ(InputList(dialog).GetString(static_cast<unsigned>(missing)).utf8_string(),
                  through + " (not available)");
        EXPECT_EQ(OutputList(dialog).GetCount(), ports.names.size()) << "nothing is missing there";
        EXPECT_EQ(OutputList(dialog).GetSelection(), 1);
        ASSERT_TRUE(dialog.TransferDataFromWindow());
        // The entry shown sits at position 2, but the dialog gives back the saved index 1 and the
        // plain name without the mark. OK thus keeps the remembered port as it was.
        EXPECT_EQ(dialog.GetInputIndex(), 1);
        EXPECT_EQ(dialog.GetInputName(), through);
        EXPECT_EQ(dialog.GetOutputIndex(), 1);
        // The output came in without a name and leaves with the one found at its index, so it can
        // be remembered by name from now on.
        EXPECT_EQ(dialog.GetOutputName(), bridge);
    }
}

}  // namespace

namespace {

// The cable-rate box shows, for the output chosen, the choice kept for its name (the sequencer's
// numbers left off), else the backend's own pacing; it is disabled where the backend cannot
// choose and for a saved port that is not there. The user's change stays with its port while
// another is looked at, and OK gives it only when it differs from what was shown at first.
TEST_F(MidiSetupDlgTest, TheCableRateBoxFollowsTheChosenOutput)
{
    first->OfferCableRate(true);  // the second port cannot choose
    const std::string name = CVirtualDriver::kPortName;
    struct Case {
        const char* what;
        // Port names without sequencer numbers, mapped to the choice kept for them.
        CMidiSetupDlg::CableRates kept;
        int output;
        std::string savedName;
        bool enabled;
        bool ticked;
    };
    // In the fourth row a choice is kept for the saved port, but position 2 is only its
    // placeholder behind two real ports, so the box stays off. In the last row the second port has
    // the same name as the first and the kept choice fits it, yet its backend offers none, so the
    // box is neither enabled nor ticked.
    const Case cases[] = {
        {"nothing kept: the backend's own", {}, 0, "", true, false},
        {"kept for the name", {{name, true}}, 0, "", true, true},
        {"kept for another port", {{"Other", true}}, 0, "", true, false},
        {"a saved port that is not there", {{"Gadget:MIDI 1", true}}, 2, "Gadget:MIDI 1 (24:0)", false, false},
        {"a backend that cannot choose", {{name, true}}, 1, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The input is given no name; the output name matters only in the row where the saved port
        // is gone.
        CMidiSetupDlg dialog(nullptr, drivers, Values{0, c.output, 8192, 64, 0}, {"", c.savedName}, c.kept);
        wxTEST_DIALOG(dialog.ShowModal(), CExpectDialog<CMidiSetupDlg>(wxID_CANCEL, [&](CMidiSetupDlg& shown) {
                          auto& box = *guitest::FindControl<wxCheckBox>(shown, CMidiSetupDlg::IDC_CABLERATE);
                          EXPECT_EQ(box.IsEnabled(), c.enabled);
                          EXPECT_EQ(box.GetValue(), c.ticked);
                      }));
    }

    // Ticked on the first port, the second looked at, back to the first: still ticked.
    CMidiSetupDlg dialog(nullptr, drivers, Values{0, 0, 8192, 64, 0});
    // SetSelection changes the list without sending an event, so the event a user's pick would
    // cause is sent by hand; the box follows the output through it.
    const auto choose = [](CMidiSetupDlg& shown, int output) {
        OutputList(shown).SetSelection(output);
        wxCommandEvent chosen(wxEVT_CHOICE, CMidiSetupDlg::IDC_MIDIOUT);
        chosen.SetEventObject(&OutputList(shown));
        OutputList(shown).ProcessWindowEvent(chosen);
    };
    wxTEST_DIALOG(dialog.ShowModal(), CExpectDialog<CMidiSetupDlg>(wxID_OK, [&](CMidiSetupDlg& shown) {
                      auto& box = *guitest::FindControl<wxCheckBox>(shown, CMidiSetupDlg::IDC_CABLERATE);
                      // SetValue is silent too, hence the click event below.
                      box.SetValue(true);
                      wxCommandEvent clicked(wxEVT_CHECKBOX, CMidiSetupDlg::IDC_CABLERATE);
                      clicked.SetEventObject(&box);
                      // The event carries the new state of the box in its integer, 1 for ticked,
                      // and a handler that asks the event reads it from there.
                      clicked.SetInt(1);
                      box.ProcessWindowEvent(clicked);
                      // The second port cannot choose, so the box is cleared and disabled. The
                      // tick therefore has to be remembered apart from the box for the way back to
                      // work.
                      choose(shown, 1);
                      EXPECT_FALSE(box.IsEnabled());
                      EXPECT_FALSE(box.GetValue());
                      choose(shown, 0);
                      EXPECT_TRUE(box.IsEnabled());
                      EXPECT_TRUE(box.GetValue());
                      // Pressing OK in wxWidgets validates and then transfers the data; both are
                      // done by hand here, since this callback presses no button.
                      ASSERT_TRUE(shown.Validate() && shown.TransferDataFromWindow());
                  }));
    // The box started unticked, as nothing was kept for the port, and ends ticked. That is a
    // difference, so the choice is handed out.
    EXPECT_EQ(dialog.GetCableRateChoice(), true);
}

}  // namespace
