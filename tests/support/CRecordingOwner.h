// Test doubles for what the engine reports to: an owner that records every notification and a
// user-messages sink that records every message, both in the order they arrived.
#pragma once

#include "engine/platform/CMessageTarget.h"
#include "engine/platform/CUserMessages.h"

#include <cstdint>
#include <string>
#include <vector>

struct RecordedMessage {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

class CRecordingOwner final : public CMessageTarget {
public:
    std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        received.push_back({message, wParam, lParam});
        return 0;
    }
    int Count(unsigned message) const
    {
        int n = 0;
        for (const auto& m : received)
            n += m.message == message;
        return n;
    }
    // The lParam of every message of that number, in order.
    std::vector<long> Values(unsigned message) const
    {
        std::vector<long> values;
        for (const auto& m : received)
            if (m.message == message)
                values.push_back(static_cast<long>(m.lParam));
        return values;
    }
    std::vector<RecordedMessage> received;
};

struct ShownMessage {
    std::string text;
    MessageBoxType type;
    bool operator==(const ShownMessage&) const = default;
};

class CRecordingMessages final : public CUserMessages {
public:
    void Show(const std::string& text, MessageBoxType type) override { shown.push_back({text, type}); }
    std::vector<ShownMessage> shown;
};
