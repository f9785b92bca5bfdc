// Throughput of the clipboard hex text of a 64 MB file (read included), next to
// `xxd -u -g1 -c16` on the same file. xxd is looked up on the PATH when the program runs.
#include "hextext/HexText.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 67,108,864 bytes, a multiple of 8, so the 8,388,608 words drawn by WriteRandomFile fill the file
// exactly.
constexpr std::size_t kFileSize = 64u << 20;
// Odd, like kXxdRuns, so that Summarise's median is a run that took place: index 2 of 5, index 1
// of 3.
constexpr int kRuns = 5;
constexpr int kXxdRuns = 3;
constexpr double kMegabyte = 1024.0 * 1024.0;

// Owns a fresh directory and deletes it with its contents on destruction. Not copyable, since two
// owners would remove the same directory.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable string, and
        // path_ is taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "bench_hextext.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing
        // filesystem_error out of a destructor.
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void WriteRandomFile(const fs::path& file)
{
    std::vector<std::uint64_t> words(kFileSize / sizeof(std::uint64_t));
    // The fixed seed gives the same bytes on every run, so figures from different runs compare
    // like with like.
    std::mt19937_64 random(0x5E7E5u);
    for (auto& word : words)
        word = random();
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(kFileSize));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        std::exit(1);
    }
}

std::vector<std::uint8_t> ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(fs::file_size(file));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A read that ends short sets the fail state, so a partly filled buffer never reaches the
    // converter.
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        std::exit(1);
    }
    return bytes;
}

// Tries the PATH entries from left to right and returns the first match. For "/usr/bin::/bin" it
// looks in "/usr/bin", then ".", then "/bin".
std::optional<fs::path> FindOnPath(std::string_view name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return std::nullopt;
    std::string_view rest = path;
    while (true) {
        const std::size_t colon = rest.find(':');
        // Without a further colon the count is npos, and substr takes all that is left.
        const std::string_view dir = rest.substr(0, colon);
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        // Directories can pass the X_OK test too, hence the second condition.
        if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate))
            return candidate;
        // Tested after the candidate, so that the last entry is searched as well.
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Seconds of the runs of one converter.
struct Timing {
    double median;
    double best;
};

// Sorts its own copy of the times. The list must not be empty, as both figures index into it; for
// 3, 1, 2 it gives median 2 and best 1.
Timing Summarise(std::vector<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    return {seconds[seconds.size() / 2], seconds.front()};
}

// Converting the file, read included.
Timing TimeOurs(const fs::path& file)
{
    std::vector<double> seconds;
    std::size_t checksum = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        const std::vector<std::uint8_t> bytes = ReadFile(file);
        const std::string text = BytesToClipboardText(bytes.data(), bytes.size());
        // Taken while bytes and text are still alive, so freeing them is not part of the figure.
        seconds.push_back(Seconds(Clock::now() - start));
        // Uses the length and one character from the middle, which makes the result depend on the
        // converted text at little cost; it runs after the time is taken.
        checksum += text.size() + static_cast<unsigned char>(text[text.size() / 2]);
    }
    // Printed so that the conversion cannot be left out.
    std::printf("(text length %zu, check %zu)\n", ClipboardTextLength(kFileSize), checksum);
    return Summarise(seconds);
}

// xxd writing to /dev/null; nothing when xxd fails.
std::optional<Timing> TimeXxd(const fs::path& xxd, const fs::path& file)
{
    std::vector<double> seconds;
    for (int run = 0; run < kXxdRuns; ++run) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's output is discarded, so no terminal or disk slows xxd down.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::string program = xxd.string();
        // argv needs pointers to writable characters, so each argument is a named string that
        // outlives the spawn call.
        std::string upper = "-u", group = "-g1", columns = "-c16", input = file.string();
        char* argv[] = {program.data(), upper.data(), group.data(), columns.data(), input.data(), nullptr};
        const auto start = Clock::now();
        pid_t pid = 0;
        const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number itself, and with an error there is no child to wait
        // for.
        if (error != 0) {
            std::fprintf(stderr, "cannot start %s\n", program.c_str());
            return std::nullopt;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Covers the child from start to exit, so process creation counts towards xxd's time.
        seconds.push_back(Seconds(Clock::now() - start));
        // The exit status means something only after a normal exit, so that is tested first. One
        // failed run discards the earlier times too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s failed\n", program.c_str());
            return std::nullopt;
        }
    }
    return Summarise(seconds);
}

}  // namespace

int main()
{
    // Declared first, so the folder outlives every use of the file and is removed when main
    // returns.
    const TempFolder folder;
    const fs::path file = folder.path() / "random.syx";
    WriteRandomFile(file);

    const double megabytes = static_cast<double>(kFileSize) / kMegabyte;
    const Timing ours = TimeOurs(file);

    std::optional<Timing> theirs;
    const std::optional<fs::path> xxd = FindOnPath("xxd");
    if (!xxd) {
        std::printf("xxd not found on PATH: only our figure is shown.\n");
    } else {
        theirs = TimeXxd(*xxd, file);
    }

    std::printf("\n%.0f MB of pseudo-random bytes (MB = 2^20 bytes), MB/s of input over %d runs (xxd %d)\n", megabytes,
                kRuns, kXxdRuns);
    std::printf("%-36s %10s %10s\n", "converter", "median", "best");
    std::printf("%-36s %10.1f %10.1f\n", "BytesToClipboardText (read incl.)", megabytes / ours.median,
                megabytes / ours.best);
    if (theirs) {
        std::printf("%-36s %10.1f %10.1f\n", "xxd -u -g1 -c16 > /dev/null", megabytes / theirs->median,
                    megabytes / theirs->best);
        // Both convert the same file, so the speed ratio is the inverse ratio of the times: 2.0 s
        // for xxd against 0.1 s for ours gives 20.
        std::printf("%-36s %10.1f %10.1f  (aim: >= 10)\n", "ratio ours / xxd", theirs->median / ours.median,
                    theirs->best / ours.best);
    }
    return 0;
}
