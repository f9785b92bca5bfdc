// The command editor flow: the engine's commands into the dialog, and after OK into the engine and
// the settings file; the file read back as the next start reads it.
#include "commands/CommandEditorFlow.h"
#include "commands/CCommandsDlg.h"
#include "settings/CIniFile.h"
#include "settings/CSettings.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/gui/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

class CommandEditorFlowTest : public EngineFixture {
protected:
    CommandEditorFlowTest() : path(TempPath("varnholt.INI")) {}

    // The engine and the file hold these commands, as after a start.
    void Start(const std::vector<CSettings::Command>& commands)
    {
        ASSERT_TRUE(CSettings(path).WriteCommands(commands).ok);
        engine->ClearCommands();
        for (const auto& c : CSettings(path).ReadCommands())
            engine->AddCommand(c.name, c.command);
    }
    void StartWithThree() { Start({{"Alpha", "F0 01 F7"}, {"Beta", "F0 02 F7"}, {"Gamma", "F0 03 F7"}}); }

    static void Select(CCommandsDlg& dlg, int s)
    {
        auto* list = guitest::FindControl<wxListBox>(dlg, CCommandsDlg::IDC_COMMANDLIST);
        ASSERT_NE(list, nullptr);
        list->SetSelection(s);
        wxCommandEvent event(wxEVT_LISTBOX, CCommandsDlg::IDC_COMMANDLIST);
        event.SetEventObject(list);
        event.SetInt(s);
        list->ProcessWindowEvent(event);
    }
    static void Type(CCommandsDlg& dlg, int field, const std::string& text)
    {
        auto* control = guitest::FindControl<wxTextCtrl>(dlg, field);
        ASSERT_NE(control, nullptr);
        control->SetValue(wxString::FromUTF8(text));
    }
    // Delete "Beta", empty the name of "Gamma" and change its string; the dialog's result.
    static void EditThreeDownToTwo(CCommandsDlg& dlg)
    {
        Select(dlg, 1);
        // The dialog is not shown here, so its buttons are driven by their events directly.
        wxCommandEvent del(wxEVT_BUTTON, CCommandsDlg::IDC_DELETE);
        dlg.ProcessWindowEvent(del);
        Select(dlg, 1);
        Type(dlg, CCommandsDlg::IDC_NAME, "");
        Type(dlg, CCommandsDlg::IDC_COMMANDSTRING, "F0 7E 7F 06 01 F7");
        ASSERT_EQ(dlg.Names(), (Strings{"Alpha", ""}));
        ASSERT_EQ(dlg.Strings(), (Strings{"F0 01 F7", "F0 7E 7F 06 01 F7"}));
    }

    std::string FileText() const
    {
        const auto bytes = ReadFile(path);
        return std::string(bytes.begin(), bytes.end());
    }

    void Run() { RunCommandEditor(nullptr, *engine, settings(), messages); }
    CSettings& settings()
    {
        if (!settings_)
            settings_ = std::make_unique<CSettings>(path);
        return *settings_;
    }

    std::string path;
    std::unique_ptr<CSettings> settings_;
};

TEST_F(CommandEditorFlowTest, DialogOpensOnTheEnginesCommands)
{
    StartWithThree();
    Strings names, strings;
    wxTEST_DIALOG(Run(), CExpectDialog<CCommandsDlg>(wxID_CANCEL, [&](CCommandsDlg& dlg) {
                      names = dlg.Names();
                      strings = dlg.Strings();
                  }));
    EXPECT_EQ(names, (Strings{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(strings, (Strings{"F0 01 F7", "F0 02 F7", "F0 03 F7"}));
}

// The program was started with one command; then the user (or another copy of the program)
// added commands to the file. The editor lists them, OK without a change writes nothing, and
// an edit keeps a command added while the dialog was open.
TEST_F(CommandEditorFlowTest, CommandsAddedToTheFileMeanwhileAreListedAndKept)
{
    Start({{"Alpha", "F0 01 F7"}});
    settings();  // loaded at the start, as the window loads it
    const auto append = [this](const std::string& text) { std::ofstream(path, std::ios::app) << text; };
    append("NAME1=handmade\nCOMMAND1=F0 7D 10 11 F7\n");

    Strings listed;
    wxTEST_DIALOG(Run(), CExpectDialog<CCommandsDlg>(wxID_OK, [&](CCommandsDlg& dlg) { listed = dlg.Names(); }));
    EXPECT_EQ(listed, (Strings{"Alpha", "handmade"}));
    EXPECT_EQ(engine->CommandNames(), (Strings{"Alpha", "handmade"}));
    auto loaded = CSettings(path).ReadCommands();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[1].name, "handmade");
    EXPECT_EQ(loaded[1].command, "F0 7D 10 11 F7");

    wxTEST_DIALOG(Run(), CExpectDialog<CCommandsDlg>(wxID_OK, [&](CCommandsDlg& dlg) {
                      append("NAME2=other copy\nCOMMAND2=F0 7E 7F 06 01 F7\n");
                      Select(dlg, 0);
                      Type(dlg, CCommandsDlg::IDC_NAME, "Renamed");
                  }));
    loaded = CSettings(path).ReadCommands();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].name, "Renamed");
    EXPECT_EQ(loaded[1].name, "handmade");
    EXPECT_EQ(loaded[2].name, "other copy");
    EXPECT_EQ(loaded[2].command, "F0 7E 7F 06 01 F7");
    EXPECT_EQ(engine->CommandNames(), (Strings{"Renamed", "handmade", "other copy"}));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CommandEditorFlowTest, CancelLeavesEngineAndFileUntouched)
{
    StartWithThree();
    const std::string before = FileText();
    wxTEST_DIALOG(Run(), CExpectDialog<CCommandsDlg>(wxID_CANCEL, EditThreeDownToTwo));
    EXPECT_EQ(engine->CommandNames(), (Strings{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(engine->CommandStrings(), (Strings{"F0 01 F7", "F0 02 F7", "F0 03 F7"}));
    EXPECT_EQ(FileText(), before);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CommandEditorFlowTest, OkReplacesTheEnginesListAndTheFile)
{
    StartWithThree();
    wxTEST_DIALOG(Run(), CExpectDialog<CCommandsDlg>(wxID_OK, EditThreeDownToTwo));
    EXPECT_EQ(engine->CommandNames(), (Strings{"Alpha", ""}));
    EXPECT_EQ(engine->CommandStrings(), (Strings{"F0 01 F7", "F0 7E 7F 06 01 F7"}));
    EXPECT_TRUE(messages.shown.empty());

    CIniFile file(path);
    ASSERT_TRUE(file.LoadResult().ok);
    for (const char* key : {"NAME0", "NAME1", "COMMAND0", "COMMAND1"})
        EXPECT_TRUE(file.HasKey(CSettings::kCommands, key)) << key;
    for (const char* key : {"NAME2", "COMMAND2"})
        EXPECT_FALSE(file.HasKey(CSettings::kCommands, key)) << key;

    // The next start loads exactly this list, the emptied name included.
    const auto loaded = CSettings(path).ReadCommands();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].name, "Alpha");
    EXPECT_EQ(loaded[0].command, "F0 01 F7");
    EXPECT_EQ(loaded[1].name, "");
    EXPECT_EQ(loaded[1].command, "F0 7E 7F 06 01 F7");
}

TEST_F(CommandEditorFlowTest, OkWithEveryCommandDeletedEmptiesEngineAndFile)
{
    Start({{"Only", "F0 10 F7"}});
    wxTEST_DIALOG(Run(), CExpectDialog<CCommandsDlg>(wxID_OK, [](CCommandsDlg& dlg) {
                      wxCommandEvent del(wxEVT_BUTTON, CCommandsDlg::IDC_DELETE);
                      dlg.ProcessWindowEvent(del);
                  }));
    EXPECT_TRUE(engine->CommandNames().empty());
    EXPECT_TRUE(engine->CommandStrings().empty());
    EXPECT_TRUE(CSettings(path).ReadCommands().empty());
    CIniFile file(path);
    EXPECT_FALSE(file.HasKey(CSettings::kCommands, "COMMAND0"));
}

TEST_F(CommandEditorFlowTest, FailedSaveIsShownAndTheEngineKeepsTheEdit)
{
    // A profile in a folder that is a file cannot be saved.
    const std::string blocker = TempPath("not-a-folder");
    WriteFile(blocker, {'x'});
    path = blocker + "/varnholt.INI";
    engine->AddCommand("Alpha", "F0 01 F7");
    const CIniFile::Result expected = CSettings(path).WriteCommands({{"Renamed", "F0 01 F7"}});
    ASSERT_FALSE(expected.ok);

    wxTEST_DIALOG(Run(), CExpectDialog<CCommandsDlg>(
                             wxID_OK, [](CCommandsDlg& dlg) { Type(dlg, CCommandsDlg::IDC_NAME, "Renamed"); }));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], (ShownMessage{"Settings could not be saved: " + expected.error, MB_ICONEXCLAMATION}));
    EXPECT_EQ(engine->CommandNames(), (Strings{"Renamed"}));
}

}  // namespace
