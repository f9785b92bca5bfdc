// Something that handles numbered messages on the UI thread, as a window does.
#pragma once

#include <cstdint>

class CMessageTarget {
public:
    virtual ~CMessageTarget() = default;
    // UI thread only. wParam and lParam mean what the message's definition says.
    virtual std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};
