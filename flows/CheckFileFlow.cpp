/*
 * Turns a finished check into the text to show, or reports its failure and returns nothing.
 */
#include "flows/CheckFileFlow.h"

#include "engine/platform/CUserMessages.h"
#include "summary/CSysExFileCheck.h"
#include "summary/SysExSummary.h"

#include <cstdint>

std::optional<std::string> CheckedFileText(const CSysExFileCheck& check, CUserMessages& messages, const char* emptyText,
                                           std::uint64_t bytesLostOnInput)
{
    const std::optional<SysExSummary> summary = check.Summary();
    if (!summary) {
        messages.Show(check.FailureText(), MB_ICONHAND);
        return std::nullopt;
    }
    // The loss comes from the caller, so it is put into a copy before the text is made.
    SysExSummary withLoss = *summary;
    withLoss.bytesLostOnInput = bytesLostOnInput;
    return SysExSummaryText(withLoss, emptyText);
}
