// The real program's peak resident size over `varnholt --check FILE` of a 64 MB and a 1 GB file of
// many small messages of the formats the summary decodes: the peak of each whole run, from the
// kernel's account of the ended child (ru_maxrss, the child's VmHWM at its end). The check reads
// its file in pieces and keeps counts, not messages, so the 1 GB peak must not grow past the
// 64 MB one by more than allocator noise. Runs take turns between the sizes; every try is printed,
// failures too. The files are made in a temporary folder, removed at the end; without room for
// them the benchmark says so and gives no figure.
#include "bench/engine/BenchSupport.h"
#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "tests/support/CTempFolder.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kSmall = std::uint64_t{64} << 20;
constexpr std::uint64_t kLarge = std::uint64_t{1} << 30;
// What the temporary folder must have free before the large file is made.
constexpr std::uint64_t kRoomNeeded = kLarge + (std::uint64_t{256} << 20);
constexpr int kTries = 3;
// A thread's stack and an allocator arena, as for the 1 GB send (row 8).
constexpr long kBoundKb = 1024;

using Run = bench::ProgramRun;

Run CheckFile(const std::string& file, const std::string& configHome)
{
    return bench::RunMeasured({VARNHOLT_PROGRAM, "--check", file},
                              {"XDG_CONFIG_HOME=" + configHome, "JACK_NO_START_SERVER=1"});
}

void Append(Bytes& to, const Bytes& bytes, int times = 1)
{
    for (int i = 0; i < times; ++i)
        to.insert(to.end(), bytes.begin(), bytes.end());
}

// A Roland data set of the one-byte model at address, its checksum right.
Bytes RolandDataSet(std::uint8_t model, const Bytes& address, const Bytes& data)
{
    Bytes set = {0xF0, 0x41, 0x10, model, 0x12};
    Append(set, address);
    Append(set, data);
    unsigned sum = 0;
    for (std::size_t i = 5; i < set.size(); ++i)
        sum += set[i];
    set.push_back(static_cast<std::uint8_t>(-sum & 0x7F));
    set.push_back(0xF7);
    return set;
}

Bytes Named(const std::string& name, std::size_t nameLength, std::size_t size)
{
    Bytes block(size, 0x20);
    std::copy(name.begin(), name.end(), block.begin());
    for (std::size_t i = nameLength; i < size; ++i)
        block[i] = static_cast<std::uint8_t>((i * 3) & 0x7F);
    return block;
}

// One stretch of a clean file, repeated to fill it: the virtual instrument's bank, a JV-1080
// patch and an MT-32 timbre with their names, and many small messages (Roland and Yamaha
// parameter sets, identity requests, notes between them): about 50 messages in 2.8 KB.
Bytes Stretch()
{
    Bytes bytes = CVirtualInstrument::DemoBank();
    Append(bytes, RolandDataSet(0x6A, {0x11, 0x05, 0x00, 0x00}, Named("Warm Pad", 12, 72)));
    Append(bytes, RolandDataSet(0x16, {0x08, 0x04, 0x00}, Named("Brass 1", 10, 246)));
    Append(bytes, RolandDataSet(0x42, {0x40, 0x00, 0x7F}, {0x00}), 20);
    Append(bytes, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 10);
    Append(bytes, {0xF0, 0x43, 0x00, 0x05, 0x00, 0x03, 0x01, 0x02, 0x03, 0x7A, 0xF7}, 10);
    Append(bytes, {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}, 2);
    return bytes;
}

// Writes whole stretches up to total bytes, so that no message is cut at the end.
void WriteFile(const std::string& path, const Bytes& stretch, std::uint64_t total)
{
    Bytes piece;
    while (piece.size() + stretch.size() <= (std::size_t{1} << 20))
        Append(piece, stretch);
    const std::uint64_t whole = total / stretch.size() * stretch.size();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t written = 0; written < whole && out;) {
        const std::uint64_t n = std::min<std::uint64_t>(piece.size(), whole - written);
        out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n));
        written += n;
    }
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string RunText(const Run& run)
{
    if (!run.ended)
        return "did not start";
    if (run.status != 0)
        return bench::Format("failed (status %d)", run.status);
    return bench::Format("%ld kB, %.2f s", run.peakKb, run.seconds);
}

constexpr const char* kWhat = "program's peak memory, --check of a 1 GB file";

int Measure(const std::string& aim)
{
    const CTempFolder folder("bench_check_memory");
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(folder.Folder(), error);
    if (error || space.available < kRoomNeeded) {
        const std::string room =
            error ? "cannot tell the free space of " + folder.Folder().string() + ": " + error.message()
                  : bench::Format(
                        "%llu MB free in %s, %llu MB needed", static_cast<unsigned long long>(space.available >> 20),
                        folder.Folder().parent_path().c_str(), static_cast<unsigned long long>(kRoomNeeded >> 20));
        std::fprintf(stderr, "skipped: %s\n", room.c_str());
        bench::PrintRow("11c", kWhat, "skipped: " + room, "-", "-", aim, "n/a");
        return 0;
    }
    const std::string configHome = (folder.Folder() / "config").string();
    std::filesystem::create_directories(configHome);

    const Bytes stretch = Stretch();
    const std::string small = (folder.Folder() / "64mb.syx").string();
    const std::string large = (folder.Folder() / "1gb.syx").string();
    WriteFile(small, stretch, kSmall);
    WriteFile(large, stretch, kLarge);
    const auto messages = static_cast<std::uint64_t>(std::count(stretch.begin(), stretch.end(), 0xF0));
    std::printf(
        "varnholt --check FILE; peak = ru_maxrss of the whole run; a stretch of %zu bytes and %llu "
        "messages repeated: %llu messages in 64 MB, %llu in 1 GB\n",
        stretch.size(), static_cast<unsigned long long>(messages),
        static_cast<unsigned long long>(kSmall / stretch.size() * messages),
        static_cast<unsigned long long>(kLarge / stretch.size() * messages));
    std::printf("%-8s %4s %10s %12s %8s\n", "file", "try", "seconds", "peak kB", "status");

    long smallPeak = 0;
    long largePeak = 0;
    bool allClean = true;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        Run runs[2];
        for (int which = 0; which < 2; ++which) {
            runs[which] = CheckFile(which == 0 ? small : large, configHome);
            const Run& run = runs[which];
            std::printf("%-8s %4d %10.2f %12ld %8s\n", which == 0 ? "64 MB" : "1 GB", attempt, run.seconds, run.peakKb,
                        !run.ended ? "did not start" : bench::Format("%d", run.status).c_str());
            std::fflush(stdout);
            allClean = allClean && run.ended && run.status == 0;
        }
        smallPeak = std::max(smallPeak, runs[0].peakKb);
        largePeak = std::max(largePeak, runs[1].peakKb);
        bench::PrintRow(bench::Format("11c%d", attempt), bench::Format("--check try %d", attempt),
                        "1 GB: " + RunText(runs[1]), "64 MB: " + RunText(runs[0]),
                        bench::Format("%+ld kB", runs[1].peakKb - runs[0].peakKb), aim, "n/a");
    }
    const long growth = largePeak - smallPeak;
    bench::PrintRow("11c", kWhat, bench::Format("%ld kB (highest of %d tries)", largePeak, kTries),
                    bench::Format("64 MB: %ld kB", smallPeak), bench::Format("%+ld kB", growth), aim,
                    allClean ? bench::Verdict(growth <= kBoundKb) : "short (a run failed, see the log)");
    return 0;
}

}  // namespace

int main()
{
    const std::string aim = bench::Format("1 GB within +%ld kB of 64 MB", kBoundKb);
    // Caught here so that the temporary folder, and the 1 GB in it, is removed on the way out.
    try {
        return Measure(aim);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        bench::PrintRow("11c", kWhat, std::string("failed: ") + e.what(), "-", "-", aim, "n/a");
        return 1;
    }
}
