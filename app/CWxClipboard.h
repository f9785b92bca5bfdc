// The desktop's clipboard for plain text: served by the program itself where it can
// (DesktopSelection, X11 under GTK), else through wxWidgets.
#pragma once

#include "engine/platform/CTextClipboard.h"

class CWxClipboard final : public CTextClipboard {
public:
    // The text moves into the clipboard and is served from there. On X11 a paste reads it in
    // place, with no copy; through wxWidgets it moves into a data object, which wxGTK and GTK
    // copy for each paste. Flushes to the desktop's clipboard manager, where there is one, so
    // that the text stays after the program ends.
    bool SetText(CClipboardText text) override;
    // wxGTK and GTK pass a selection's length as an int.
    std::size_t MaxTextSize() const override;
};
