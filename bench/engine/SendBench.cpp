// Sending through the engine on the virtual backend:
//   1. unpaced: a 64 MB file, blocks completed at once inside OutLongMsg, against the floor with
//      the same hand-offs: two bare threads (sender and UI) handing a 1024-byte block round with
//      the same events; 1b: blocks completed by the driver's own thread, against three bare
//      threads (sender, driver, UI);
//   2. paced at the wire's 3125 bytes a second: the process's processor time over the send,
//      against the send's wall time.
#include "bench/engine/BenchSupport.h"
#include "bench/engine/CBenchRig.h"
#include "engine/mididriver/MidiWire.h"
#include "engine/platform/CEvent.h"
#include "tests/support/CTempFolder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using bench::Clock;
using bench::Format;

constexpr std::size_t kChunk = CMidi::kChunkSize;
constexpr std::uint64_t kUnpacedBytes = 64ull << 20;
constexpr std::uint64_t kPacedBytes = 30 * kChunk;
constexpr int kRuns = 5;
constexpr double kMegabyte = 1024.0 * 1024.0;

// One run: its seconds (negative when it went wrong) and the times its threads went to sleep.
struct Measured {
    double seconds;
    long sleeps;
};

// One send of file by the engine, from StartSend to the handling of WM_TRANSFERDONE.
Measured TimeSend(CBenchRig& rig, const std::filesystem::path& file, std::uint64_t size)
{
    rig.owner.Reset();
    const long sleepsBefore = bench::ProcessSleeps();
    Clock::time_point start;
    rig.Run([&] {
        rig.Engine().SetFileName(file.string());
        start = Clock::now();
        rig.Engine().StartSend();
    });
    const Clock::time_point end = rig.owner.WaitDone();
    const long sleeps = bench::ProcessSleeps() - sleepsBefore;
    if (rig.owner.Sent() != static_cast<long>(size) || rig.messages.Count() != 0) {
        std::fprintf(stderr, "send: %ld of %llu bytes counted\n", rig.owner.Sent(),
                     static_cast<unsigned long long>(size));
        return {-1, sleeps};
    }
    return {bench::Seconds(end - start), sleeps};
}

// The floor: a sender fills a 1024-byte block and hands it to a driver thread, which takes its
// bytes and hands it to a UI thread, which counts it and hands it back to the sender. Each
// hand-over is a CEvent set by one thread and waited for by the next. With driverThread false the
// sender takes the bytes itself, as a driver that completes inside OutLongMsg does, and hands the
// block straight to the UI thread: two threads, two hand-offs a block.
Measured TimeFloor(std::uint64_t bytes, const std::vector<std::uint8_t>& source, bool driverThread)
{
    const auto signal = [] { return std::make_shared<CEventSignal>(); };
    CEvent toDriver(signal()), toUi(signal()), toSender(signal());
    std::atomic<bool> stop{false};
    std::uint8_t block[kChunk];
    std::uint8_t wire[kChunk];
    std::uint64_t counted = 0;
    unsigned check = 0;

    std::thread driver([&] {
        for (;;) {
            toDriver.Wait();
            toDriver.Reset();
            if (stop.load())
                return;
            std::memcpy(wire, block, kChunk);
            check += wire[kChunk / 2];
            toUi.Set();
        }
    });
    std::thread ui([&] {
        for (;;) {
            toUi.Wait();
            toUi.Reset();
            if (stop.load())
                return;
            counted += kChunk;
            toSender.Set();
        }
    });

    const long sleepsBefore = bench::ProcessSleeps();
    const auto start = Clock::now();
    std::thread sender([&] {
        std::size_t at = 0;
        for (std::uint64_t sent = 0; sent < bytes; sent += kChunk) {
            std::memcpy(block, source.data() + at, kChunk);
            at = (at + kChunk) % source.size();
            if (driverThread) {
                toDriver.Set();
            } else {
                std::memcpy(wire, block, kChunk);
                check += wire[kChunk / 2];
                toUi.Set();
            }
            toSender.Wait();
            toSender.Reset();
        }
    });
    sender.join();
    const double seconds = bench::Seconds(Clock::now() - start);
    const long sleeps = bench::ProcessSleeps() - sleepsBefore;
    stop.store(true);
    toDriver.Set();
    toUi.Set();
    driver.join();
    ui.join();
    if (counted != bytes || check == 0)
        return {-1, sleeps};
    return {seconds, sleeps};
}

struct Rate {
    double bytesPerSecond;
    double microsecondsPerChunk;
};

Rate RateOf(double seconds, std::uint64_t bytes)
{
    const double chunks = static_cast<double>(bytes) / kChunk;
    return {static_cast<double>(bytes) / seconds, seconds * 1e6 / chunks};
}

std::string Text(const Rate& rate)
{
    return Format("%.1f MB/s, %.2f us/chunk", rate.bytesPerSecond / kMegabyte, rate.microsecondsPerChunk);
}

// The runs of one way of sending: the median time and the sleeps a chunk of that run.
class Runs {
public:
    void Add(const Measured& run) { runs_.push_back(run); }
    bool Failed() const
    {
        return std::any_of(runs_.begin(), runs_.end(), [](const Measured& run) { return run.seconds < 0; });
    }
    const std::vector<Measured>& All() const { return runs_; }
    const Measured& Median()
    {
        std::sort(runs_.begin(), runs_.end(),
                  [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
        return runs_[runs_.size() / 2];
    }

private:
    std::vector<Measured> runs_;
};

void UnpacedSend(const CTempFolder& folder)
{
    const std::filesystem::path file = folder.Folder() / "unpaced.syx";
    const std::vector<std::uint8_t> pattern = bench::SysExStream(1 << 20, 8192);
    bench::WriteRepeated(file, pattern, kUnpacedBytes);

    // The runs take turns, so that a change in the machine's load meets each of them alike.
    CBenchRig rig;
    Runs floorRuns, twoThreadFloorRuns, immediateRuns, threadedRuns;
    for (int run = 0; run < kRuns; ++run) {
        floorRuns.Add(TimeFloor(kUnpacedBytes, pattern, true));
        twoThreadFloorRuns.Add(TimeFloor(kUnpacedBytes, pattern, false));
        rig.driver.SetCompletion(CVirtualDriver::Completion::Immediate);
        immediateRuns.Add(TimeSend(rig, file, kUnpacedBytes));
        // A rate no file reaches: each block is due at once, and the driver's completer thread
        // completes it, as a backend's own thread does.
        rig.driver.SetCompletion(CVirtualDriver::Completion::Paced, 1e15);
        threadedRuns.Add(TimeSend(rig, file, kUnpacedBytes));
    }

    const double chunks = static_cast<double>(kUnpacedBytes) / kChunk;
    std::printf("\nUnpaced send of %.0f MB (MB = 2^20 bytes), median of %d runs\n", kUnpacedBytes / kMegabyte, kRuns);
    const auto line = [&](const char* label, const Measured& run) {
        const Rate rate = RateOf(run.seconds, kUnpacedBytes);
        std::printf("%-52s %10.1f %10.2f %14.2f\n", label, rate.bytesPerSecond / kMegabyte, rate.microsecondsPerChunk,
                    static_cast<double>(run.sleeps) / chunks);
    };
    const auto tries = [&](const char* label, const Runs& runs) {
        std::printf("%-52s", label);
        for (const Measured& run : runs.All()) {
            if (run.seconds < 0)
                std::printf(" FAILED");
            else
                std::printf(" %.1f", RateOf(run.seconds, kUnpacedBytes).bytesPerSecond / kMegabyte);
        }
        std::printf(" MB/s\n");
    };
    std::printf("every try, in the order taken:\n");
    tries("floor, 3 threads", floorRuns);
    tries("floor, 2 threads", twoThreadFloorRuns);
    tries("engine, completed at once", immediateRuns);
    tries("engine, completed by the driver's thread", threadedRuns);
    std::printf("medians:\n");
    std::printf("%-52s %10s %10s %14s\n", "", "MB/s", "us/chunk", "sleeps/chunk");

    const std::string aim = ">= 0.80 of the floor";
    const auto report = [&](const char* number, const char* label, const char* what, Runs& runs, Runs& floorOf,
                            const char* floorLabel) {
        if (floorOf.Failed()) {
            bench::PrintRow(number, what, "-", std::string(floorLabel) + " failed", "-", aim, "n/a");
            return;
        }
        const Measured floorRun = floorOf.Median();
        const Rate floor = RateOf(floorRun.seconds, kUnpacedBytes);
        line(floorLabel, floorRun);
        if (runs.Failed()) {
            bench::PrintRow(number, what, "failed (see the log)", std::string(floorLabel) + " " + Text(floor), "-", aim,
                            "n/a");
            return;
        }
        const Measured run = runs.Median();
        line(label, run);
        const Rate ours = RateOf(run.seconds, kUnpacedBytes);
        const double ratio = ours.bytesPerSecond / floor.bytesPerSecond;
        bench::PrintRow(number, what, Text(ours), std::string(floorLabel) + " " + Text(floor), Format("%.2f", ratio),
                        aim, bench::Verdict(ratio >= 0.8));
    };
    report("1", "engine, completed at once in OutLongMsg", "unpaced send of 64 MB, blocks completed at once",
           immediateRuns, twoThreadFloorRuns, "floor, 2 threads");
    report("1b", "engine, completed by the driver's thread", "unpaced send of 64 MB, completed by the driver's thread",
           threadedRuns, floorRuns, "floor, 3 threads");
}

void PacedSend(const CTempFolder& folder)
{
    const std::filesystem::path file = folder.Folder() / "paced.syx";
    bench::WriteFile(file, bench::SysExStream(kPacedBytes, 8192));

    CBenchRig rig;
    rig.driver.SetCompletion(CVirtualDriver::Completion::Paced, kMidiWireBytesPerSecond);
    const double cpuBefore = bench::ProcessCpuSeconds();
    const double wall = TimeSend(rig, file, kPacedBytes).seconds;
    const double cpu = bench::ProcessCpuSeconds() - cpuBefore;
    const std::string what = Format("processor time, paced send of %llu KB at 3125 B/s",
                                    static_cast<unsigned long long>(kPacedBytes / 1024));
    if (wall <= 0) {
        bench::PrintRow("2", what, "failed (see the log)", "-", "-", "<= 1 % of a core", "n/a");
        return;
    }
    const double share = cpu / wall;
    std::printf("\nPaced send of %llu bytes: %.3f s wall, %.1f ms processor, %.1f us processor a chunk\n",
                static_cast<unsigned long long>(kPacedBytes), wall, cpu * 1e3, cpu * 1e6 / (kPacedBytes / kChunk));
    bench::PrintRow("2", what, Format("%.1f ms processor", cpu * 1e3), Format("%.2f s wall", wall),
                    Format("%.3f %% of a core", share * 100), "<= 1 % of a core", bench::Verdict(share <= 0.01));
}

}  // namespace

int main(int argc, char** argv)
{
    const CTempFolder folder("bench_send");
    const bool unpaced = argc < 2 || std::strcmp(argv[1], "paced") != 0;
    const bool paced = argc < 2 || std::strcmp(argv[1], "unpaced") != 0;
    if (unpaced)
        UnpacedSend(folder);
    if (paced)
        PacedSend(folder);
    return 0;
}
