#include "flows/ReceiveFlow.h"

#include "commands/HexText.h"
#include "engine/CMidi.h"
#include "flows/CReceiveDlg.h"
#include "flows/FileDialogs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

void RunReceiveFlow(wxWindow* parent, CMidi& engine, const std::function<void()>& enableStop)
{
    const std::optional<std::string> path = AskSaveSysExFile(parent);
    if (!path)
        return;
    CReceiveDlg dialog(parent, engine);
    if (dialog.ShowModal() != wxID_OK)
        return;

    engine.SetFileName(*path);
    if (enableStop)
        enableStop();
    // "Manual", like a command with an empty string, sends nothing and only listens.
    std::vector<std::uint8_t> request;
    const int choice = dialog.GetChoice();
    const std::vector<std::string>& commands = engine.CommandStrings();
    if (choice >= 0 && static_cast<std::size_t>(choice) < commands.size())
        request = HexTextToBytes(commands[static_cast<std::size_t>(choice)]);
    engine.StartReceive(request);
}
