// A new file that takes the place of a user's file only once it is complete: it is written under
// a hidden name in the target's folder (".<name>.varnholt-receiving"), flushed to disk, and
// renamed over the target by Commit. Until then the target is untouched, whatever happens to
// the program; a temporary that a killed program left is removed by the next replacement made
// in that folder. A target that is a symbolic link is resolved once, when the replacement is
// made, and the file it points to is replaced: the link stays.
//
// The temporary is also the lock of its target: it is held (flock) from its creation to the end,
// so a second replacement of the same target, by this or another process, is refused at once
// (Busy) and two writers never mix their data in one file.
//
// Threading: one thread at a time; the calls may block on the file system (a hung share), so
// the engine makes them on a file worker's thread.
#pragma once

#include "engine/platform/UniqueFd.h"

#include <cstdint>
#include <string>

class CFileReplacement {
public:
    // The ending of the temporary's name, after ".<target's name>".
    static constexpr const char* kSuffix = ".varnholt-receiving";

    // Resolves target, removes the temporaries left in its folder that no process holds, and
    // creates and locks the temporary (mode as for any new file there). Throws CFileException
    // naming target: m_busy when another replacement of it is under way, NotRegularFile when
    // the target is a FIFO, a device or a socket, accessDenied when it is read-only, a cause
    // from errno otherwise.
    explicit CFileReplacement(const std::string& target);
    // Discards the temporary unless it was committed.
    ~CFileReplacement();
    CFileReplacement(const CFileReplacement&) = delete;
    CFileReplacement& operator=(const CFileReplacement&) = delete;

    // The temporary's descriptor, open for writing; owned by this object.
    int Fd() const { return fd_.Get(); }
    // Keeps the first length bytes of the temporary, syncs it, renames it over the target and
    // syncs the folder. Throws CFileException naming the target; the target is then as it was
    // and the temporary gone.
    void Commit(std::uint64_t length);
    // Removes the temporary; the target stays as it was. Never throws.
    void Discard() noexcept;
    bool Committed() const { return committed_; }
    // The file that Commit replaces: the target with its links resolved.
    const std::string& ResolvedTarget() const { return resolved_; }
    const std::string& TemporaryPath() const { return temporary_; }

private:
    [[noreturn]] void Throw(int error) const;

    std::string target_;    // as given, for messages
    std::string resolved_;  // the file replaced
    std::string temporary_;
    UniqueFd fd_;
    bool committed_ = false;
    bool discarded_ = false;
};
