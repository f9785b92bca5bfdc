// The Open and Save dialogs' filters as GTK's own file chooser applies them: which names each
// filter lets the user see.
#include "flows/FileDialogs.h"
#include "tests/support/gui/GuiTest.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/filedlg.h>

#include <string>
#include <vector>

namespace {

struct Filter {
    std::string name;
    GtkFileFilter* filter;
};

std::vector<Filter> FiltersOf(wxFileDialog& dialog)
{
    std::vector<Filter> filters;
    GSList* list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog.GetHandle()));
    for (GSList* item = list; item; item = item->next) {
        auto* filter = GTK_FILE_FILTER(item->data);
        const char* name = gtk_file_filter_get_name(filter);
        filters.push_back({name ? name : "", filter});
    }
    g_slist_free(list);
    return filters;
}

bool Shows(GtkFileFilter* filter, const std::string& fileName)
{
    const std::string path = "/tmp/" + fileName;
    GtkFileFilterInfo info{};
    info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
    info.filename = path.c_str();
    info.display_name = fileName.c_str();
    return gtk_file_filter_filter(filter, &info);
}

// Open shows MIDI files beside .syx (a send or a check reads their SysEx); Save writes .syx alone.
TEST(FileDialogsTest, SysExFilterIgnoresCaseAndAllFilesShowsEveryFile)
{
    struct Case {
        const char* file;
        bool sysEx;  // shown by the first filter; the second shows every file
        bool midi;   // shown by the first filter of Open only
    };
    const Case cases[] = {
        {"bank.syx", true, false}, {"BANK.SYX", true, false},      {"Bank.Syx", true, false},
        {"noext", false, false},   {"notes.txt", false, false},    {"bank.syx.bak", false, false},
        {"syx", false, false},     {".hidden.SYX", true, false},   {"song.mid", false, true},
        {"SONG.MID", false, true}, {"song.mid.txt", false, false}, {"mid", false, false},
    };
    for (const long style : {long(wxFD_OPEN | wxFD_FILE_MUST_EXIST), long(wxFD_SAVE | wxFD_OVERWRITE_PROMPT)}) {
        const bool open = (style & wxFD_OPEN) != 0;
        SCOPED_TRACE(open ? "Open" : "Save");
        wxFileDialog dialog(nullptr, "Open", wxEmptyString, wxEmptyString, SysExFileWildcard(open), style);
        const std::vector<Filter> filters = FiltersOf(dialog);
        ASSERT_EQ(filters.size(), 2u);
        EXPECT_EQ(filters[0].name, open ? "System Exclusive Data (*.syx, *.mid)" : "System Exclusive Data (*.syx)");
        EXPECT_EQ(filters[1].name, "All Files (*.*)");
        EXPECT_EQ(dialog.GetFilterIndex(), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file);
            EXPECT_EQ(Shows(filters[0].filter, c.file), c.sysEx || (open && c.midi));
            EXPECT_TRUE(Shows(filters[1].filter, c.file));
        }
    }
}

}  // namespace
