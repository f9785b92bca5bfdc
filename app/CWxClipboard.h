// The desktop's clipboard through wxWidgets, for plain text.
#pragma once

#include "engine/platform/CTextClipboard.h"

class CWxClipboard final : public CTextClipboard {
public:
    // The text moves into the clipboard's data object and is served from there, with no copy
    // until another program asks for it. Flushes to the desktop's clipboard manager, where there
    // is one, so that the text stays after the program ends.
    bool SetText(CClipboardText text) override;
    // wxGTK and GTK pass a selection's length as an int.
    std::size_t MaxTextSize() const override;
};
