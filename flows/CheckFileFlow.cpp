#include "flows/CheckFileFlow.h"

#include "commands/CSysExFileCheck.h"
#include "commands/SysExSummary.h"
#include "engine/platform/CUserMessages.h"

std::optional<std::string> CheckedFileText(const CSysExFileCheck& check, CUserMessages& messages, const char* emptyText)
{
    const std::optional<SysExSummary> summary = check.Summary();
    if (!summary) {
        messages.Show(check.FailureText(), MB_ICONHAND);
        return std::nullopt;
    }
    return SysExSummaryText(*summary, emptyText);
}
