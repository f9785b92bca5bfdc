/*
 * Drives real wx windows from test code on the main thread. Nearly all waiting comes down to
 * PumpUntil, which alternates between handling events and testing a condition, so windows stay
 * alive while a test waits. RunModal goes through RunModalVia, which queues the script with
 * RunInsideModalLoop, lifts the modal hook for that one dialog and then enters its loop.
 * SaveScreenshot builds a shell command and hands it to RunWhilePumping, which runs it on a worker
 * thread while this one keeps pumping.
 */
#include "tests/support/gui/GuiTest.h"

#include "engine/platform/CDispatcher.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/uiaction.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <sys/wait.h>
#include <thread>

namespace guitest {

namespace {

void HandlePendingEvents(CDispatcher* dispatcher)
{
    // The argument true makes a Yield inside another Yield return quietly instead of asserting.
    wxTheApp->Yield(true);
    if (dispatcher)
        dispatcher->Pump();
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace

bool PumpUntil(const std::function<bool()>& condition, CDispatcher* dispatcher, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Events come first and the deadline last, so even a zero timeout handles events once and
        // tests the condition once.
        HandlePendingEvents(dispatcher);
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (dispatcher)
            dispatcher->PumpFor(std::chrono::milliseconds(2));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void PumpFor(std::chrono::milliseconds duration, CDispatcher* dispatcher)
{
    // The condition never holds, so the wait runs to its deadline and the false result means
    // nothing here.
    PumpUntil([] { return false; }, dispatcher, duration);
}

bool PumpUntilAnswered(int total, CDispatcher* dispatcher, std::chrono::milliseconds timeout)
{
    // Uses >= because several dialogs may be answered between two tests of the condition.
    return PumpUntil([total] { return CGuiTestModalHook::AnsweredCount() >= total; }, dispatcher, timeout);
}

bool Click(wxWindow& parent, int id)
{
    auto* button = FindControl<wxButton>(parent, id);
    if (!button) {
        ADD_FAILURE() << "no button with id " << id;
        return false;
    }
    if (!button->IsEnabled() || !button->IsShown()) {
        ADD_FAILURE() << "button " << id << " (" << button->GetLabel().utf8_string() << ") cannot be clicked";
        return false;
    }
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    // The handlers run synchronously, so their effects are in place when Click returns, except for
    // work they queue themselves.
    button->ProcessWindowEvent(event);
    return true;
}

bool RealClick(wxWindow& window, int button)
{
    wxUIActionSimulator simulator;
    const wxRect rect = window.GetScreenRect();
    if (!simulator.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2))
        return false;
    // Lets the window handle the pointer's arrival before the button press is sent.
    PumpFor(std::chrono::milliseconds(50));
    const bool sent = simulator.MouseClick(button);
    PumpFor(std::chrono::milliseconds(100));
    return sent;
}

bool RealKey(wxWindow& window, int keyCode, int modifiers)
{
    wxUIActionSimulator simulator;
    const wxRect rect = window.GetScreenRect();
    if (!simulator.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2))
        return false;
    PumpFor(std::chrono::milliseconds(50));
    const bool sent = simulator.Char(keyCode, modifiers);
    PumpFor(std::chrono::milliseconds(100));
    return sent;
}

void RunInsideModalLoop(wxDialog& dialog, std::function<void()> script, std::chrono::milliseconds timeout)
{
    if (!script)
        return;  // the caller ends the dialog by other means (timers of its own)
    // The script must not run once the dialog's loop has ended.
    dialog.CallAfter([&dialog, script = std::move(script), timeout] {
        if (!dialog.IsModal())
            return;
        if (script)
            script();
        // A script that ended the dialog itself skips the wait. Otherwise events are pumped from
        // within this queued call, so the dialog can still react and close.
        if (dialog.IsModal() && !PumpUntil([&dialog] { return !dialog.IsModal(); }, nullptr, timeout)) {
            ADD_FAILURE() << "the dialog \"" << dialog.GetTitle().utf8_string() << "\" did not end";
            dialog.EndModal(wxID_CANCEL);
        }
    });
}

int RunModalVia(wxDialog& dialog, const std::function<int()>& run, std::function<void()> script,
                std::chrono::milliseconds timeout)
{
    // The script is queued to the dialog; it must not run once this call has returned.
    auto running = std::make_shared<bool>(true);
    // The wrapper below is never empty, so an empty script has to be caught here; otherwise
    // RunInsideModalLoop would queue the wrapper and wait for the dialog to end. The wrapper
    // shares ownership of the flag, which stays readable if the call comes late.
    if (script)
        RunInsideModalLoop(
            dialog,
            [running, script = std::move(script)] {
                if (*running)
                    script();
            },
            timeout);
    // Must precede run, or the hook would answer the dialog instead of showing it. The entry is
    // removed afterwards because the set holds bare addresses, which a later dialog could reuse.
    CGuiTestModalHook::ShowForReal(&dialog, true);
    const int result = run();
    CGuiTestModalHook::ShowForReal(&dialog, false);
    *running = false;
    return result;
}

int RunModal(wxDialog& dialog, std::function<void()> script, std::chrono::milliseconds timeout)
{
    return RunModalVia(
        dialog, [&dialog] { return dialog.ShowModal(); }, std::move(script), timeout);
}

CommandResult RunWhilePumping(const std::string& command, std::chrono::milliseconds timeout)
{
    struct Shared {
        std::atomic<bool> done{false};
        CommandResult result;
    };
    // Shared with the worker because after a timeout this function returns while the worker may
    // still be writing.
    auto shared = std::make_shared<Shared>();
    std::thread worker([shared, command] {
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                shared->result.output.append(buffer, n);
            const int status = ::pclose(pipe);
            // A normal exit with code 3 gives 3; an end by signal gives -1, as does a failed
            // popen, which leaves the default.
            shared->result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Set last: the atomic store makes the finished result visible to the thread that reads
        // done as true.
        shared->done = true;
    });
    if (!PumpUntil([&shared] { return shared->done.load(); }, nullptr, timeout)) {
        ADD_FAILURE() << "\"" << command << "\" did not end in time";
        worker.detach();  // it owns its share of the state
        return CommandResult{};
    }
    worker.join();
    return shared->result;
}

bool SaveScreenshot(wxWindow& window, const std::string& path, bool frame)
{
    // The picture is cut out of the root window, so whatever covers this window would appear in
    // it. The pause after repainting gives the screen time to catch up.
    window.Raise();
    window.Refresh();
    window.Update();
    PumpFor(std::chrono::milliseconds(300));
    // A top-level window's GetRect() takes in the frame; GetScreenRect() is its client area.
    const wxRect rect = frame ? window.GetRect() : window.GetScreenRect();
    // A 640 by 480 window at 10,20 gives -crop 640x480+10+20. Leaving out the date and time chunks
    // keeps the time of capture out of the file, and 2>&1 brings error text into the output
    // reported on failure.
    const std::string command = "import -window root -crop " + std::to_string(rect.GetWidth()) + "x" +
                                std::to_string(rect.GetHeight()) + "+" + std::to_string(rect.GetLeft()) + "+" +
                                std::to_string(rect.GetTop()) + " +repage -define png:exclude-chunks=date,time " +
                                Quoted(path) + " 2>&1";
    const CommandResult result = RunWhilePumping(command);
    if (result.status != 0)
        ADD_FAILURE() << "screenshot failed: " << result.output;
    return result.status == 0;
}

}  // namespace guitest
