#include "flows/CheckFileFlow.h"

#include "commands/SysExSummary.h"
#include "engine/platform/CFile.h"
#include "engine/platform/CFileException.h"
#include "engine/platform/CUserMessages.h"
#include "flows/CSummaryDlg.h"
#include "flows/FileDialogs.h"

#include <cstdint>
#include <new>
#include <vector>

std::optional<std::string> SummariseFile(const std::string& path, CUserMessages& messages)
{
    std::vector<std::uint8_t> bytes;
    try {
        CFile file(path, CFile::modeRead);
        bytes.resize(static_cast<std::size_t>(file.GetLength()));
        bytes.resize(file.Read(bytes.data(), bytes.size()));
    } catch (const CFileException& error) {
        messages.Show("File could not be opened: " + std::to_string(error.m_cause), MB_ICONHAND);
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        messages.Show("Error allocating memory.", MB_ICONHAND);
        return std::nullopt;
    }
    return SysExSummaryText(SummariseSysEx(bytes.data(), bytes.size()));
}

void RunCheckFile(wxWindow* parent, CUserMessages& messages)
{
    const std::optional<std::string> path = AskOpenSysExFile(parent);
    if (!path)
        return;
    const std::optional<std::string> text = SummariseFile(*path, messages);
    if (!text)
        return;
    CSummaryDlg dialog(parent, *path, *text);
    dialog.ShowModal();
}
