// Modal messages to the user. The GUI shows them in message boxes; tests record them.
#pragma once

#include <string>

enum MessageBoxType : unsigned {
    MB_OK = 0x00,               // plain, no icon
    MB_ICONHAND = 0x10,         // an error
    MB_ICONEXCLAMATION = 0x30,  // a warning
};

class CUserMessages {
public:
    virtual ~CUserMessages() = default;
    // UI thread only; returns when the user has dismissed the message.
    virtual void Show(const std::string& text, MessageBoxType type) = 0;
};
