/*
 * Lets the user choose a file and hands it to the engine; cancelling does nothing.
 */
#include "flows/ClipboardFlow.h"

#include "engine/CMidi.h"
#include "flows/FileDialogs.h"

void RunCopyToClipboard(wxWindow* parent, CMidi& engine, CTextClipboard& clipboard)
{
    const std::optional<std::string> path = AskOpenSysExFile(parent);
    if (path)
        engine.CopyFileToClipboard(*path, clipboard);
}
