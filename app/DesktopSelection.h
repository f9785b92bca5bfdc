// The program's own server of the desktop's clipboard, where the windowing system lets it hand
// out the text from the program's own memory instead of wxWidgets' copies of it.
#pragma once

#include "engine/platform/CTextClipboard.h"

// UI thread. The clipboard of the program's display when it serves text itself (X11 under
// GTK: gtk/DesktopSelection.cpp), or null where wxWidgets' clipboard serves it. Lives until
// wxWidgets shuts down.
CTextClipboard* DesktopSelection();
