/*
 * Holds the system-independent part of loading and saving the profile. The platform code passes in
 * single read, write and lock calls as functions, and the loops here repeat them until the work is
 * done, a call fails or a limit is reached. A save first waits for the lock, then reads the
 * current content, removes leftover temporary files and writes the new text. No state is kept
 * between calls.
 */
#include "settings/IniFileStorage.h"

#include "settings/CIniFile.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace inifilestorage {

std::string LoadError(const std::string& path, const std::string& reason)
{
    return "Cannot read the settings file '" + path + "': " + reason;
}

std::string SaveError(const std::string& path, const std::string& reason)
{
    return "Cannot save the settings file '" + path + "': " + reason;
}

std::optional<std::string> ReadContent(std::uint64_t size, const ReadSome& readSome, std::string& content)
{
    if (size > CIniFile::kMaxFileSize)
        return std::string(kTooLargeReason);
    // Read to one byte past the limit: the file may have grown since its size was taken.
    content.resize(static_cast<std::size_t>(size) + 1);
    std::size_t done = 0;
    for (;;) {
        // The spare byte lets a file of unchanged size reach its end without growing the buffer:
        // size 100 gives 101 bytes, 100 are read, and the next read returns 0. A full buffer
        // doubles, capped at the limit plus one, so filling that proves the file too large.
        if (done == content.size()) {
            if (content.size() > CIniFile::kMaxFileSize)
                return std::string(kTooLargeReason);
            content.resize(std::min(content.size() * 2, CIniFile::kMaxFileSize + 1));
        }
        std::size_t n = 0;
        if (std::optional<std::string> reason = readSome(content.data() + done, content.size() - done, n))
            return reason;
        if (n == 0)
            break;
        done += n;
    }
    content.resize(done);
    return std::nullopt;
}

bool WriteAll(const std::string& data, const WriteSome& writeSome)
{
    std::size_t done = 0;
    while (done < data.size()) {
        std::size_t n = 0;
        if (!writeSome(data.data() + done, data.size() - done, n))
            return false;
        // A write may take only part of the data; the next one resumes behind it.
        done += n;
    }
    return true;
}

std::optional<std::string> WaitForLock(std::chrono::steady_clock::time_point deadline, int waitMs,
                                       const TryLock& tryLock)
{
    for (;;) {
        std::string reason;
        switch (tryLock(reason)) {
        case LockTry::Taken:
            return std::nullopt;
        case LockTry::Failed:
            return "it cannot be locked: " + reason;
        case LockTry::Busy:
            break;
        }
        // Checked after a try, so the lock is tried at least once even when the deadline has
        // passed. waitMs only serves the message: 5000 gives "5 s".
        if (std::chrono::steady_clock::now() >= deadline)
            return "another program has kept it locked for " + std::to_string(waitMs / 1000) + " s";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string TemporaryPrefix(const std::string& baseName)
{
    return "." + baseName + ".tmp";
}

bool IsTemporaryName(const std::string& name, const std::string& prefix)
{
    // The exact length is checked first, which also keeps the iterator below in range. For the
    // prefix ".a.INI.tmp", ".a.INI.tmpX3b9Qz" matches and ".a.INI.tmpX3" does not.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Call it only while holding the save lock, or it could delete the file another save is still
// writing. A file that cannot be removed is passed over, so leftovers do not stop a save.
void RemoveTemporaries(const std::filesystem::path& folder, const std::string& prefix,
                       const std::function<std::string(const std::filesystem::path&)>& nameOf)
{
    std::error_code error;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, error)) {
        if (IsTemporaryName(nameOf(entry.path().filename()), prefix))
            std::filesystem::remove(entry.path(), error);
    }
}

}  // namespace inifilestorage
