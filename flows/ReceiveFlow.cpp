/*
 * Leads from two dialogs to a running receive: the file is asked for first, then the request and
 * the silence setting, and a cancel in either returns before the engine is touched. The dialog's
 * choice serves as an index into the engine's commands.
 */
#include "flows/ReceiveFlow.h"

#include "engine/CMidi.h"
#include "flows/CReceiveDlg.h"
#include "flows/FileDialogs.h"
#include "hextext/HexText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

bool RunReceiveFlow(wxWindow* parent, CMidi& engine, const std::function<void()>& enableStop, SilenceStop* silenceStop)
{
    const std::optional<std::string> path = AskSaveSysExFile(parent);
    if (!path)
        return false;
    CReceiveDlg dialog(parent, engine, silenceStop ? *silenceStop : SilenceStop{});
    if (dialog.ShowModal() != wxID_OK)
        return false;
    const SilenceStop chosen = dialog.GetSilenceStop();
    if (silenceStop)
        *silenceStop = chosen;

    engine.SetFileName(*path);
    if (enableStop)
        enableStop();
    // "Manual", like a command with an empty string, sends nothing and only listens.
    std::vector<std::uint8_t> request;
    const int choice = dialog.GetChoice();
    const std::vector<std::string>& commands = engine.CommandStrings();
    // A choice outside the list, such as -1, leaves the request empty.
    if (choice >= 0 && static_cast<std::size_t>(choice) < commands.size())
        request = HexTextToBytes(commands[static_cast<std::size_t>(choice)]);
    ReceiveEnding ending;
    if (chosen.on) {
        ending.quiet = std::chrono::seconds(chosen.seconds);
        ending.stalled = std::chrono::seconds(kNoAnswerSeconds);
        // Without a request there is no answer to wait for. A request with bytes also means choice
        // is in range; CommandNames must run parallel to CommandStrings.
        if (!request.empty()) {
            ending.noAnswer = std::chrono::seconds(kNoAnswerSeconds);
            ending.requestName = engine.CommandNames()[static_cast<std::size_t>(choice)];
        }
    }
    engine.StartReceive(request, ending);
    return engine.IsFileOpen();
}
