// The main of every GUI test executable: starts wxWidgets without a window, with a private
// home and configuration folder and in-memory GSettings, runs the GoogleTest tests inside it,
// and makes wx assertions and unexpected modal dialogs fail the running test.
#include "tests/support/gui/CGuiTestModalHook.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class CGuiTestApp : public wxApp {
public:
    // wxApp::OnInit would parse the command line, which holds GoogleTest's options.
    bool OnInit() override
    {
        // Errors logged by wx go to stderr instead of message boxes that nobody closes.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxInitAllImageHandlers();
        return true;
    }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wxWidgets assertion \"" << cond.utf8_string() << "\" failed in " << func.utf8_string() << ": "
        << msg.utf8_string();
}

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    std::string home = (std::filesystem::temp_directory_path() / "varnholt-gui-home-XXXXXX").string();
    if (!::mkdtemp(home.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const std::string folder = home + "/" + variable;
        std::filesystem::create_directories(folder);
        ::setenv(variable, folder.c_str(), 1);
    }
    ::setenv("HOME", home.c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new CGuiTestApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wxWidgets could not start: no display? Run the test under scripts/with-xvfb.\n");
        return 1;
    }
    int result = 1;
    if (wxTheApp->CallOnInit()) {
        wxSetAssertHandler(FailOnAssert);
        CGuiTestModalHook outsideExpectations(__FILE__, __LINE__, "a modal dialog outside wxTEST_DIALOG");
        result = RUN_ALL_TESTS();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
