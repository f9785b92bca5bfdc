// 3. Unpaced receive: a 64 MB stream of 8 KB SysEx messages played into the virtual input as
//    fast as the engine takes it, written by the engine into a file with 64 blocks of 8192
//    bytes, against `dd bs=8192` copying the same bytes to a file on the same filesystem.
#include "bench/engine/BenchSupport.h"
#include "bench/engine/CBenchRig.h"
#include "tests/support/CTempFolder.h"

#include <cstdio>

namespace {

using bench::Clock;
using bench::Format;

constexpr std::uint64_t kBytes = 64ull << 20;
constexpr std::size_t kMessageLength = 8192;
constexpr int kBlockSize = 8192;
constexpr int kBlockCount = 64;
// The player keeps at most this many blocks' bytes ahead of what the engine has taken, so that
// the input always has a free block and nothing is dropped; the rest of the 64 are the margin.
constexpr long kBlocksAhead = 48;
constexpr int kRuns = 3;
constexpr double kMegabyte = 1024.0 * 1024.0;

// Distinct messages, played round and round to make the stream.
std::vector<std::vector<std::uint8_t>> Messages()
{
    const std::vector<std::uint8_t> stream = bench::SysExStream(16 * kMessageLength, kMessageLength);
    std::vector<std::vector<std::uint8_t>> messages;
    for (std::size_t at = 0; at < stream.size(); at += kMessageLength)
        messages.emplace_back(stream.begin() + static_cast<long>(at),
                              stream.begin() + static_cast<long>(at + kMessageLength));
    return messages;
}

// Where the player's time went: in the driver's Play (the input's byte assembly, done by the
// backend's thread), and waiting for the engine to take blocks.
struct PlayerTime {
    double playing = 0;
    double waiting = 0;
};

// Seconds from StartReceive to the file closed by Stop; negative when the receive went wrong.
double TimeReceive(CBenchRig& rig, const std::vector<std::vector<std::uint8_t>>& messages,
                   const std::filesystem::path& file, PlayerTime& player)
{
    std::filesystem::remove(file);
    rig.owner.Reset();
    const std::uint64_t droppedBefore = rig.driver.DroppedInputBytes();
    Clock::time_point start;
    rig.Run([&] {
        rig.Engine().SetFileName(file.string());
        start = Clock::now();
        rig.Engine().StartReceive({});
    });
    long played = 0;
    for (std::size_t i = 0; static_cast<std::uint64_t>(played) < kBytes; ++i) {
        const auto waitFrom = Clock::now();
        if (played - rig.owner.Received() > kBlocksAhead * kBlockSize)
            rig.owner.WaitReceived(played - kBlocksAhead * kBlockSize);
        const auto playFrom = Clock::now();
        const auto& message = messages[i % messages.size()];
        if (!rig.driver.Play(message)) {
            std::fprintf(stderr, "receive: the input is not open\n");
            return -1;
        }
        player.waiting += bench::Seconds(playFrom - waitFrom);
        player.playing += bench::Seconds(Clock::now() - playFrom);
        played += static_cast<long>(message.size());
    }
    rig.owner.WaitReceived(played);
    Clock::time_point end;
    rig.Run([&] {
        rig.Engine().StopTransfer();
        end = Clock::now();
    });
    const std::uint64_t dropped = rig.driver.DroppedInputBytes() - droppedBefore;
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(file, error);
    if (dropped != 0 || size != kBytes || rig.messages.Count() != 0) {
        std::fprintf(stderr, "receive: %llu bytes in the file, %llu dropped\n", static_cast<unsigned long long>(size),
                     static_cast<unsigned long long>(dropped));
        return -1;
    }
    return bench::Seconds(end - start);
}

}  // namespace

int main()
{
    const CTempFolder folder("bench_receive");
    const std::filesystem::path source = folder.Folder() / "dump.syx";
    const std::filesystem::path target = folder.Folder() / "received.syx";
    const auto messages = Messages();
    std::vector<std::uint8_t> cycle;
    for (const auto& message : messages)
        cycle.insert(cycle.end(), message.begin(), message.end());
    bench::WriteRepeated(source, cycle, kBytes);

    std::vector<double> ours;
    PlayerTime player;
    {
        CBenchRig rig(kBlockSize, kBlockCount);
        for (int run = 0; run < kRuns; ++run) {
            const double seconds = TimeReceive(rig, messages, target, player);
            if (seconds < 0)
                break;
            ours.push_back(seconds);
        }
    }

    std::vector<double> theirs;
    const auto dd = bench::FindOnPath("dd");
    for (int run = 0; dd && run < kRuns; ++run) {
        std::filesystem::remove(target);
        const auto seconds =
            bench::TimeProgram({dd->string(), "if=" + source.string(), "of=" + target.string(), "bs=8192"});
        if (!seconds) {
            theirs.clear();
            break;
        }
        theirs.push_back(*seconds);
    }

    const std::string what = "unpaced receive of 64 MB, 64 blocks of 8192 bytes";
    const std::string aim = ">= 0.50 of dd";
    const double megabytes = kBytes / kMegabyte;
    std::printf("\nUnpaced receive of %.0f MB into a file (MB = 2^20 bytes), median of %d runs\n", megabytes, kRuns);
    if (ours.size() != static_cast<std::size_t>(kRuns)) {
        bench::PrintRow("3", what, "failed (see the log)", "-", "-", aim, "n/a");
        return 1;
    }
    const double oursRate = megabytes / bench::Median(ours);
    std::printf("%-44s %10.1f MB/s\n", "engine, 8 KB messages, blocks of 8192", oursRate);
    double total = 0;
    for (double seconds : ours)
        total += seconds;
    std::printf(
        "(the player's share of the receive time: %.0f %% in the driver's Play, %.0f %% waiting for the "
        "engine to take blocks)\n",
        100 * player.playing / total, 100 * player.waiting / total);
    if (theirs.empty()) {
        std::printf("dd %s: only our figure is shown.\n", dd ? "failed" : "not found on PATH");
        bench::PrintRow("3", what, Format("%.1f MB/s", oursRate), dd ? "dd failed" : "dd not found", "-", aim, "n/a");
        return 0;
    }
    const double ddRate = megabytes / bench::Median(theirs);
    std::printf("%-44s %10.1f MB/s\n", "dd bs=8192, same bytes, same filesystem", ddRate);
    bench::PrintRow("3", what, Format("%.1f MB/s", oursRate), Format("dd %.1f MB/s", ddRate),
                    Format("%.2f", oursRate / ddRate), aim, bench::Verdict(oursRate / ddRate >= 0.5));
    return 0;
}
