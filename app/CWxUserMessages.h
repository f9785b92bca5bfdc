// Messages to the user as wxWidgets message boxes captioned "Varnholt".
#pragma once

#include "engine/platform/CUserMessages.h"

class wxWindow;

class CWxUserMessages final : public CUserMessages {
public:
    // parent (may be null) is the window the boxes belong to; it must outlive this object.
    explicit CWxUserMessages(wxWindow* parent = nullptr) : parent_(parent) {}

    void Show(const std::string& text, MessageBoxType type) override;

private:
    wxWindow* parent_;
};
