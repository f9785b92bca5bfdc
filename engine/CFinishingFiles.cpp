/*
 * Searches the held files linearly, by path or by id, and hands over one whose worker has closed
 * it.
 */
#include "engine/CFinishingFiles.h"

#include <algorithm>

bool CFinishingFiles::Writes(const std::string& path) const
{
    return std::any_of(files_.begin(), files_.end(), [&](const File& file) { return file.worker->Path() == path; });
}

std::optional<CFinishingFiles::File> CFinishingFiles::TakeClosed(std::uint64_t id)
{
    const auto it = std::find_if(files_.begin(), files_.end(), [&](const File& file) { return file.id == id; });
    if (it == files_.end() || !it->worker->State().closed)
        return std::nullopt;
    // Moved out first: the erase would otherwise destroy the worker along with its entry.
    File file = std::move(*it);
    files_.erase(it);
    return file;
}
