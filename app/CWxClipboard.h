// The desktop's clipboard through wxWidgets, for plain text.
#pragma once

#include "engine/platform/CTextClipboard.h"

class CWxClipboard final : public CTextClipboard {
public:
    // Flushes the text to the desktop's clipboard manager, where there is one, so that it stays
    // after the program ends.
    bool SetText(const std::string& text) override;
};
