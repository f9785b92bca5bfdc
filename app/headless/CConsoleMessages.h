// The user's messages when there is no window: each goes to the error stream as one line,
// "varnholt: <text>", and is remembered, so that the run can end with a failure status.
#pragma once

#include "engine/platform/CUserMessages.h"

#include <cstddef>
#include <functional>
#include <ostream>

class CConsoleMessages final : public CUserMessages {
public:
    // beforeLine runs before each message is written (to end a progress line); it may be empty.
    explicit CConsoleMessages(std::ostream& err, std::function<void()> beforeLine = {});

    // UI thread only.
    void Show(const std::string& text, MessageBoxType type) override;
    std::size_t Count() const { return count_; }

private:
    std::ostream& err_;
    std::function<void()> beforeLine_;
    std::size_t count_ = 0;
};
