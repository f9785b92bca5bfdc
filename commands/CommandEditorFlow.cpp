#include "commands/CommandEditorFlow.h"

#include "commands/CCommandsDlg.h"
#include "engine/CMidi.h"
#include "engine/platform/CUserMessages.h"
#include "settings/CSettings.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool Same(const CSettings::Command& a, const CSettings::Command& b)
{
    return a.name == b.name && a.command == b.command;
}

// The commands of now that were not there before: added by another copy, or by hand, meanwhile.
std::vector<CSettings::Command> AddedSince(const std::vector<CSettings::Command>& before,
                                           std::vector<CSettings::Command> now)
{
    for (const CSettings::Command& old : before) {
        const auto it = std::find_if(now.begin(), now.end(), [&](const auto& c) { return Same(c, old); });
        if (it != now.end())
            now.erase(it);
    }
    return now;
}

}  // namespace

void RunCommandEditor(wxWindow* parent, CMidi& engine, CSettings& settings, CUserMessages& messages)
{
    // The list as the file holds it now, with what another copy or the user's editor added. A
    // file that cannot be read was reported at the start, and a save would report it again.
    std::vector<CSettings::Command> opened;
    if (settings.Reload().ok) {
        opened = settings.ReadCommands();
        engine.ClearCommands();
        for (const CSettings::Command& command : opened)
            engine.AddCommand(command.name, command.command);
    } else {
        for (std::size_t i = 0; i < engine.CommandNames().size(); ++i)
            opened.push_back({engine.CommandNames()[i], engine.CommandStrings()[i]});
    }

    CCommandsDlg dlg(parent, engine.CommandNames(), engine.CommandStrings());
    if (dlg.ShowModal() != wxID_OK)
        return;

    const std::vector<std::string>& names = dlg.Names();
    const std::vector<std::string>& strings = dlg.Strings();
    std::vector<CSettings::Command> commands;
    commands.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        commands.push_back({names[i], strings[i]});
    const bool changed = !std::equal(commands.begin(), commands.end(), opened.begin(), opened.end(), Same);
    if (!changed)
        return;  // nothing to write: the file keeps whatever it holds now
    // Commands added to the file while the dialog was open stay, after the user's list.
    if (settings.Reload().ok)
        for (CSettings::Command& added : AddedSince(opened, settings.ReadCommands()))
            commands.push_back(std::move(added));

    engine.ClearCommands();
    for (const CSettings::Command& command : commands)
        engine.AddCommand(command.name, command.command);
    const CIniFile::Result saved = settings.WriteCommands(commands);
    if (!saved.ok)
        messages.Show("Settings could not be saved: " + saved.error, MB_ICONEXCLAMATION);
}
