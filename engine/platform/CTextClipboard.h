// The desktop's clipboard, for plain text.
#pragma once

#include "hextext/CClipboardText.h"

#include <cstddef>
#include <limits>

class CTextClipboard {
public:
    virtual ~CTextClipboard() = default;
    // UI thread. Replaces the clipboard's contents with text, which the clipboard keeps for as
    // long as it serves it; false (contents unchanged) when it cannot.
    virtual bool SetText(CClipboardText text) = 0;
    // The longest text the clipboard can serve, in bytes.
    virtual std::size_t MaxTextSize() const { return std::numeric_limits<std::size_t>::max(); }
};
