// User messages in a benchmark: printed to stderr and counted, as any message spoils a run.
#pragma once

#include "engine/platform/CUserMessages.h"

#include <atomic>

class CBenchMessages final : public CUserMessages {
public:
    void Show(const std::string& text, MessageBoxType type) override;
    int Count() const { return count_.load(); }

private:
    std::atomic<int> count_{0};
};
