// Helpers for GUI tests: pumping the event loop, finding and clicking controls, running a dialog
// modally under a script, reading another process's output, screenshots. Include this header
// (not wx/testing.h directly) so that wxTEST_DIALOG uses the test hook.
#pragma once

#include "tests/support/gui/CExpectDialog.h"
#include "tests/support/gui/CExpectFileDialog.h"
#include "tests/support/gui/CExpectMessageBox.h"
#include "tests/support/gui/CGuiTestModalHook.h"

#include <wx/dialog.h>
#include <wx/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class CDispatcher;

namespace guitest {

constexpr std::chrono::milliseconds kTimeout{10000};

// Handles pending wx events (and, when given, the dispatcher's queue) until condition holds or
// timeout passes; returns condition(). Call it from test code, not from inside an event handler
// that runs in a nested loop of its own (a popup menu's).
bool PumpUntil(const std::function<bool()>& condition, CDispatcher* dispatcher = nullptr,
               std::chrono::milliseconds timeout = kTimeout);
// Handles events for the whole duration.
void PumpFor(std::chrono::milliseconds duration, CDispatcher* dispatcher = nullptr);
// Until the hooks have answered `total` modal dialogs since the program began: take
// CGuiTestModalHook::AnsweredCount() before, and wait for it plus the dialogs expected.
bool PumpUntilAnswered(int total, CDispatcher* dispatcher = nullptr, std::chrono::milliseconds timeout = kTimeout);

// The child (at any depth) with that id, as T; null when missing or of another class.
template <class T = wxWindow>
T* FindControl(wxWindow& parent, int id)
{
    return dynamic_cast<T*>(parent.FindWindow(id));
}

// Processes a wxEVT_BUTTON from the button with that id, as its click does; fails the test and
// returns false when the button is missing, hidden or disabled. The window need not be shown.
bool Click(wxWindow& parent, int id);
// A real mouse click through the X server in the middle of the window, which must be shown;
// the events arrive while pumping (this pumps until the window has had time to get them).
bool RealClick(wxWindow& window, int button = wxMOUSE_BTN_LEFT);
// A real key press through the X server, to the window under the pointer; modifiers as in
// wxUIActionSimulator (wxMOD_SHIFT, ...). Moves the pointer onto window first.
bool RealKey(wxWindow& window, int keyCode, int modifiers = wxMOD_NONE);

// Shows dialog modally (for real, in spite of the hook) and runs script inside its modal loop.
// After script returns, waits up to timeout for the dialog to end; if it does not, the test
// fails and the dialog is ended with wxID_CANCEL. Returns ShowModal's result. Without a script
// nothing runs and nothing waits: the caller's own timers must end the dialog.
int RunModal(wxDialog& dialog, std::function<void()> script, std::chrono::milliseconds timeout = kTimeout);
// As RunModal, but the dialog's modal loop is started by run (a window's own way of running
// itself, which must end up in its ShowModal); returns what run returns.
int RunModalVia(wxDialog& dialog, const std::function<int()>& run, std::function<void()> script,
                std::chrono::milliseconds timeout = kTimeout);
// Queues script to dialog, which is about to run its modal loop, as RunModal does; nothing
// when script is empty.
void RunInsideModalLoop(wxDialog& dialog, std::function<void()> script, std::chrono::milliseconds timeout = kTimeout);

// While it lives, every modal dialog of class T is shown for real and runs its own modal loop
// until the user (a test's real keys and clicks) ends it.
template <class T>
class CShowForReal {
public:
    CShowForReal() : shown_(std::make_shared<std::set<wxDialog*>>())
    {
        // Every registered hook asks: the set counts each dialog once.
        CGuiTestModalHook::ShowForRealWhen([shown = shown_](wxDialog& dialog) {
            if (!dynamic_cast<T*>(&dialog))
                return false;
            shown->insert(&dialog);
            return true;
        });
    }
    ~CShowForReal() { CGuiTestModalHook::ShowForRealWhen({}); }
    CShowForReal(const CShowForReal&) = delete;
    CShowForReal& operator=(const CShowForReal&) = delete;

    // How many such dialogs (at different addresses) have been shown so far.
    int Shown() const { return static_cast<int>(shown_->size()); }

private:
    std::shared_ptr<std::set<wxDialog*>> shown_;
};

struct CommandResult {
    int status = -1;  // exit status, -1 when it could not be run or did not end in time
    std::string output;
};
// Runs a shell command in another process while this thread keeps handling events (so that
// the process can ask this one for the clipboard, say); its standard output, byte for byte.
CommandResult RunWhilePumping(const std::string& command, std::chrono::milliseconds timeout = kTimeout);

// Saves the window as it is on the screen to a PNG file (ImageMagick's import under Xvfb); with
// frame, a top-level window with the window manager's frame and title bar around it.
bool SaveScreenshot(wxWindow& window, const std::string& path, bool frame = false);

}  // namespace guitest
