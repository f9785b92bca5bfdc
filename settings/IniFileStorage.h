// What loading and saving the settings profile does the same on every system, for the
// platform's CIniFileStorage.cpp (posix/, win32/): the messages, the loops that read, write and
// wait for the lock over the platform's single calls, and the temporary files of a save.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace inifilestorage {

std::string LoadError(const std::string& path, const std::string& reason);
std::string SaveError(const std::string& path, const std::string& reason);

inline constexpr char kReadOnlyReason[] =
    "it is read-only, so it is left as it is (make it writable to save the settings)";
inline constexpr char kTooLargeReason[] = "it is larger than 16 MiB";
inline constexpr char kReplacedReason[] = "it was replaced again and again while it was being saved";

// One read of at most count bytes into buffer: nullopt with read set (0 at the end of the
// file), or the reason it failed.
using ReadSome = std::function<std::optional<std::string>(char* buffer, std::size_t count, std::size_t& read)>;
// Reads the whole file, whose size was size a moment ago, into content, up to CIniFile's size
// limit; the reason when that fails.
std::optional<std::string> ReadContent(std::uint64_t size, const ReadSome& readSome, std::string& content);

// One write of at most count bytes: true with written set, false with the platform's error set.
using WriteSome = std::function<bool(const char* buffer, std::size_t count, std::size_t& written)>;
// Writes all of data; false with the platform's error set when a write fails.
bool WriteAll(const std::string& data, const WriteSome& writeSome);

enum class LockTry { Taken, Busy, Failed };
// One try at the exclusive lock, without waiting; with Failed, reason says why.
using TryLock = std::function<LockTry(std::string& reason)>;
// Tries every 5 ms until the lock is taken (nullopt) or deadline, waitMs from the first try, has
// passed; the reason otherwise.
std::optional<std::string> WaitForLock(std::chrono::steady_clock::time_point deadline, int waitMs,
                                       const TryLock& tryLock);

// A temporary file of a save: the profile's name, hidden, and six letters or digits.
std::string TemporaryPrefix(const std::string& baseName);
bool IsTemporaryName(const std::string& name, const std::string& prefix);
// Removes the temporary files with prefix in folder; nameOf gives an entry's name as UTF-8.
void RemoveTemporaries(const std::filesystem::path& folder, const std::string& prefix,
                       const std::function<std::string(const std::filesystem::path&)>& nameOf);

}  // namespace inifilestorage
