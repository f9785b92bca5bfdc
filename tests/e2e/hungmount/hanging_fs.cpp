// A FUSE file system of one folder that stops answering, as a network share does when its
// server or its link goes away: the kernel hands each read and write of the program to this
// process, which holds it unanswered for as long as the test wants: a look at a file (stat, and
// the lookup of its name), its open, its reads or its writes. Files live in memory.
//
//   hanging_fs MOUNTPOINT          (runs in the foreground until the share is unmounted)
//
// Set by the environment:
//   HANGING_FS_PRELOAD=PATH        the folder starts with this file, as "dump.syx"
//   HANGING_FS_READS_AFTER=N       a read reaching past byte N of a file is not answered
//   HANGING_FS_WRITES_AFTER=N      a write reaching past byte N of a file is not answered
//   HANGING_FS_HOLD_STAT=1         a look at a file (not at the folder) is not answered
//   HANGING_FS_HOLD_OPEN=1         an open or a create of a file is not answered
// SIGUSR1 answers what is held and everything after it, as a share that comes back does.
//
// Every file is opened with direct I/O, so each read() and write() of the program reaches this
// process as it was made, without the page cache reading ahead or gathering writes.
#define FUSE_USE_VERSION 312

#include <fuse.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex filesMutex;
std::map<std::string, std::vector<char>> files;  // by path, "/dump.syx"
std::uint64_t readsAfter = UINT64_MAX;
std::uint64_t writesAfter = UINT64_MAX;
bool holdStat = false;
bool holdOpen = false;
std::atomic<bool> answering{false};

void OnAnswer(int)
{
    answering = true;
}

std::uint64_t FromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::strtoull(value, nullptr, 10) : UINT64_MAX;
}

// Holds the calling request unanswered until SIGUSR1.
void Hold()
{
    while (!answering)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Holds the calling request unanswered until SIGUSR1 when it reaches past limit.
void HoldPast(std::uint64_t limit, off_t offset, size_t size)
{
    if (static_cast<std::uint64_t>(offset) + size > limit)
        Hold();
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (holdStat)
        Hold();
    std::lock_guard lock(filesMutex);
    const auto it = files.find(path);
    if (it == files.end())
        return -ENOENT;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(it->second.size());
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    std::lock_guard lock(filesMutex);
    for (const auto& [name, bytes] : files)
        fill(buffer, name.c_str() + 1, nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int Open(const char* path, fuse_file_info* info)
{
    if (holdOpen)
        Hold();
    std::lock_guard lock(filesMutex);
    const auto it = files.find(path);
    if (it == files.end())
        return -ENOENT;
    if (info->flags & O_TRUNC)
        it->second.clear();
    info->direct_io = 1;
    return 0;
}

int Create(const char* path, mode_t, fuse_file_info* info)
{
    if (holdOpen)
        Hold();
    std::lock_guard lock(filesMutex);
    files[path].clear();
    info->direct_io = 1;
    return 0;
}

int Truncate(const char* path, off_t size, fuse_file_info*)
{
    std::lock_guard lock(filesMutex);
    const auto it = files.find(path);
    if (it == files.end())
        return -ENOENT;
    it->second.resize(static_cast<std::size_t>(size));
    return 0;
}

// A receive writes a hidden file beside its target and renames it over the target at the end.
int Rename(const char* from, const char* to, unsigned int flags)
{
    if (flags != 0)
        return -EINVAL;
    std::lock_guard lock(filesMutex);
    const auto it = files.find(from);
    if (it == files.end())
        return -ENOENT;
    std::vector<char> bytes = std::move(it->second);
    files.erase(it);
    files[to] = std::move(bytes);
    return 0;
}

int Unlink(const char* path)
{
    std::lock_guard lock(filesMutex);
    return files.erase(path) == 1 ? 0 : -ENOENT;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    HoldPast(readsAfter, offset, size);
    std::lock_guard lock(filesMutex);
    const auto it = files.find(path);
    if (it == files.end())
        return -ENOENT;
    const auto& bytes = it->second;
    if (static_cast<std::size_t>(offset) >= bytes.size())
        return 0;
    const std::size_t n = std::min(size, bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes.data() + offset, n);
    return static_cast<int>(n);
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    HoldPast(writesAfter, offset, size);
    std::lock_guard lock(filesMutex);
    auto& bytes = files[path];
    if (bytes.size() < static_cast<std::size_t>(offset) + size)
        bytes.resize(static_cast<std::size_t>(offset) + size);
    std::memcpy(bytes.data() + offset, buffer, size);
    return static_cast<int>(size);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hanging_fs MOUNTPOINT\n");
        return 2;
    }
    if (const char* preload = std::getenv("HANGING_FS_PRELOAD")) {
        std::ifstream in(preload, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "hanging_fs: cannot read %s\n", preload);
            return 2;
        }
        files["/dump.syx"].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    readsAfter = FromEnvironment("HANGING_FS_READS_AFTER");
    writesAfter = FromEnvironment("HANGING_FS_WRITES_AFTER");
    holdStat = std::getenv("HANGING_FS_HOLD_STAT") != nullptr;
    holdOpen = std::getenv("HANGING_FS_HOLD_OPEN") != nullptr;
    std::signal(SIGUSR1, OnAnswer);

    fuse_operations operations{};
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.create = Create;
    operations.truncate = Truncate;
    operations.rename = Rename;
    operations.unlink = Unlink;
    operations.read = Read;
    operations.write = Write;
    // In the foreground, so that the test owns the process; the loop ends when the share is
    // unmounted. Threads of its own, so that a request held does not hold the others.
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    fuse_opt_add_arg(&args, argv[0]);
    fuse* fs = fuse_new(&args, &operations, sizeof operations, nullptr);
    if (!fs || fuse_mount(fs, argv[1]) != 0) {
        std::fprintf(stderr, "hanging_fs: cannot mount %s\n", argv[1]);
        return 1;
    }
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, 8);
    const int result = fuse_loop_mt(fs, config);
    fuse_loop_cfg_destroy(config);
    fuse_unmount(fs);
    fuse_destroy(fs);
    fuse_opt_free_args(&args);
    return result == 0 ? 0 : 1;
}
