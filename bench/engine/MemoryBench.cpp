// The engine's memory:
//   8. a 1 GB file sent unpaced: the process's peak resident size before the send and after it;
//      the engine holds one chunk at a time, so the peak must not grow with the file;
//   9. 1000 sends each stopped after its third chunk: the resident size (and the heap in use)
//      at cycle 0, 500 and 1000.
#include "bench/engine/BenchSupport.h"
#include "bench/engine/CBenchRig.h"
#include "tests/support/CTempFolder.h"

#include <malloc.h>

#include <cstdio>
#include <thread>

namespace {

using bench::Clock;
using bench::Format;

constexpr std::uint64_t kLargeFile = 1ull << 30;
constexpr int kCycles = 1000;
// What the peak may grow by over the 1 GB send: a thread's stack and the allocator's arena for
// it, far below anything that grows with the file (1 KB kept a chunk would be 1 GB).
constexpr long kAllowanceKb = 1024;
// What the cycles 500 to 1000 may add: page noise of the allocator; 32 bytes kept a cycle would
// pass 16 KB of heap.
constexpr long kCycleResidentAllowanceKb = 128;
constexpr long kCycleHeapAllowance = 16 * 1024;

void LargeSend(const CTempFolder& folder)
{
    const std::filesystem::path file = folder.Folder() / "large.syx";
    bench::WriteRepeated(file, bench::SysExStream(1 << 20, 8192), kLargeFile);

    CBenchRig rig;
    rig.driver.SetCompletion(CVirtualDriver::Completion::Immediate);
    rig.Run([&] { rig.Engine().SetFileName(file.string()); });
    rig.owner.Reset();
    // The peak so far holds the writing of the file; it starts again from the present.
    const bool reset = bench::ResetPeakResident();
    const long before = bench::StatusKb("VmHWM");
    Clock::time_point start;
    rig.Run([&] {
        start = Clock::now();
        rig.Engine().StartSend();
    });
    const Clock::time_point end = rig.owner.WaitDone();
    const long after = bench::StatusKb("VmHWM");
    const bool complete = rig.owner.Sent() == static_cast<long>(kLargeFile) && rig.messages.Count() == 0;
    const double seconds = bench::Seconds(end - start);

    std::printf("\n1 GB unpaced send: %.1f s, %.1f MB/s, %s; peak resident %ld kB before, %ld kB after%s\n", seconds,
                kLargeFile / seconds / (1024.0 * 1024.0), complete ? "every byte counted" : "NOT every byte counted",
                before, after, reset ? "" : " (the peak could not be reset: it holds the file's writing)");
    const std::string what = "peak resident size over a 1 GB unpaced send";
    const std::string aim = Format("grows < %ld kB", kAllowanceKb);
    if (!complete || before < 0) {
        bench::PrintRow("8", what, "failed (see the log)", "-", "-", aim, "n/a");
        return;
    }
    bench::PrintRow("8", what, Format("after: %ld kB", after), Format("before: %ld kB", before),
                    Format("%+ld kB", after - before), aim, bench::Verdict(after - before < kAllowanceKb));
}

std::size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

void SendAndStopCycles(const CTempFolder& folder)
{
    const std::filesystem::path file = folder.Folder() / "cycle.syx";
    bench::WriteFile(file, bench::SysExStream(64 * 1024, 8192));

    CBenchRig rig;
    rig.driver.SetCompletion(CVirtualDriver::Completion::Manual);
    rig.Run([&] { rig.Engine().SetFileName(file.string()); });
    const auto waitPending = [&] {
        while (rig.driver.PendingOutputBlocks() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    };

    struct Sample {
        long residentKb;
        std::size_t heapBytes;
    };
    std::vector<Sample> samples;
    const auto sample = [&] { samples.push_back({bench::StatusKb("VmRSS"), HeapInUse()}); };
    sample();
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        rig.Run([&] { rig.Engine().StartSend(); });
        // Two chunks complete and the third is in flight when the user stops.
        for (int chunk = 0; chunk < 2; ++chunk) {
            waitPending();
            rig.driver.CompleteOne();
        }
        waitPending();
        rig.Run([&] { rig.Engine().StopTransfer(); });
        if (cycle == kCycles / 2 || cycle == kCycles) {
            rig.Run([] {});  // what the stop posted has been handled
            sample();
        }
    }
    const bool clean = rig.messages.Count() == 0;

    std::printf("\n%d send-and-stop cycles%s\n", kCycles, clean ? "" : " (the engine showed messages)");
    std::printf("%-10s %14s %16s\n", "cycle", "VmRSS kB", "heap in use B");
    const int at[] = {0, kCycles / 2, kCycles};
    for (std::size_t i = 0; i < samples.size(); ++i)
        std::printf("%-10d %14ld %16zu\n", at[i], samples[i].residentKb, samples[i].heapBytes);

    const std::string what = Format("resident size over %d send-and-stop cycles", kCycles);
    const std::string aim = Format("500 to 1000: < +%ld kB resident, < +%ld KB heap", kCycleResidentAllowanceKb,
                                   kCycleHeapAllowance / 1024);
    if (!clean || samples.size() != 3 || samples[0].residentKb < 0) {
        bench::PrintRow("9", what, "failed (see the log)", "-", "-", aim, "n/a");
        return;
    }
    const long growth = samples[2].residentKb - samples[1].residentKb;
    const long heapGrowth = static_cast<long>(samples[2].heapBytes) - static_cast<long>(samples[1].heapBytes);
    bench::PrintRow(
        "9", what,
        Format("0: %ld, 500: %ld, 1000: %ld kB", samples[0].residentKb, samples[1].residentKb, samples[2].residentKb),
        Format("heap 0: %zu, 500: %zu, 1000: %zu B", samples[0].heapBytes, samples[1].heapBytes, samples[2].heapBytes),
        Format("%+ld kB, heap %+ld B", growth, heapGrowth), aim,
        bench::Verdict(growth < kCycleResidentAllowanceKb && heapGrowth < kCycleHeapAllowance));
}

}  // namespace

int main()
{
    const CTempFolder folder("bench_memory");
    LargeSend(folder);
    SendAndStopCycles(folder);
    return 0;
}
