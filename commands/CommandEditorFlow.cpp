#include "commands/CommandEditorFlow.h"

#include "app/settings/CSettings.h"
#include "commands/CCommandsDlg.h"
#include "engine/CMidi.h"
#include "engine/platform/CUserMessages.h"

#include <string>
#include <vector>

void RunCommandEditor(wxWindow* parent, CMidi& engine, CSettings& settings, CUserMessages& messages)
{
    CCommandsDlg dlg(parent, engine.CommandNames(), engine.CommandStrings());
    if (dlg.ShowModal() != wxID_OK)
        return;

    const std::vector<std::string>& names = dlg.Names();
    const std::vector<std::string>& strings = dlg.Strings();
    std::vector<CSettings::Command> commands;
    commands.reserve(names.size());
    engine.ClearCommands();
    for (std::size_t i = 0; i < names.size(); ++i) {
        engine.AddCommand(names[i], strings[i]);
        commands.push_back({names[i], strings[i]});
    }

    const CIniFile::Result saved = settings.WriteCommands(commands);
    if (!saved.ok)
        messages.Show("Settings could not be saved: " + saved.error, MB_ICONEXCLAMATION);
}
