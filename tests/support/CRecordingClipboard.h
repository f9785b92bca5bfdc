// A clipboard for engine tests: keeps the last text it was given and counts the texts, and can
// claim to serve less than any text would need.
#pragma once

#include "engine/platform/CTextClipboard.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>

class CRecordingClipboard final : public CTextClipboard {
public:
    bool SetText(CClipboardText copied) override
    {
        text = std::string(copied.View());
        ++texts;
        return true;
    }
    std::size_t MaxTextSize() const override { return maxTextSize; }

    std::optional<std::string> text;
    int texts = 0;
    std::size_t maxTextSize = std::numeric_limits<std::size_t>::max();
};
