// Copy To Clipboard: the user picks a file, the engine puts it on the clipboard as hex text.
#pragma once

class CMidi;
class CTextClipboard;
class wxWindow;

// Runs on the UI thread; the engine shows what goes wrong. The engine's file name is not changed.
void RunCopyToClipboard(wxWindow* parent, CMidi& engine, CTextClipboard& clipboard);
