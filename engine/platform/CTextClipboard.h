// The desktop's clipboard, for plain text.
#pragma once

#include <string>

class CTextClipboard {
public:
    virtual ~CTextClipboard() = default;
    // UI thread. Replaces the clipboard's contents; false (contents unchanged) when it cannot.
    virtual bool SetText(const std::string& text) = 0;
};
