// The received files still being written after their receive ended (a network folder that
// hangs): each keeps its worker until the worker has closed it, when its end is told.
//
// Threading: called by the file slot (CFileSlot) with its lock held, from the UI thread or the
// sender thread.
#pragma once

#include "engine/platform/CFileWorker.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CFinishingFiles {
public:
    struct File {
        std::uint64_t id = 0;  // the engine's id of the file, which its worker's news carry
        std::unique_ptr<CFileWorker> worker;
        std::uint64_t keep = 0;  // the bytes its commit keeps; 0 leaves the target as it was
    };

    void Add(File file) { files_.push_back(std::move(file)); }
    // One of them is being written to path.
    bool Writes(const std::string& path) const;
    bool Any() const { return !files_.empty(); }
    // The file of id, taken out of the list once its worker has closed it; nothing while it is
    // still being written, or when id is none of them.
    std::optional<File> TakeClosed(std::uint64_t id);
    // The engine ends: the files go on being written without it, and nobody is told of their end.
    void Clear() { files_.clear(); }

private:
    std::vector<File> files_;
};
