// 5. MIDI thru: the time from a MIDI clock byte arriving at the virtual input (the driver's Play
//    call) to its being handed to the output (the driver's listener on OutShortMsg), at rest and
//    while a dump is being received at the wire's pace, against one processor wake-up: a thread
//    asleep on a CEvent woken by another. Wake-ups and thru samples take turns, each a
//    millisecond after the last, so a change in the machine's load meets both alike.
//    The clock byte is a real-time message, the one short message a dump may carry inside it.
#include "bench/engine/BenchSupport.h"
#include "bench/engine/CBenchRig.h"
#include "engine/mididriver/MidiWire.h"
#include "engine/platform/CEvent.h"
#include "tests/support/CTempFolder.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using bench::Clock;
using bench::Format;

constexpr std::uint8_t kClock = 0xF8;
constexpr int kSamplesAtRest = 2000;
constexpr auto kSpacing = std::chrono::milliseconds(1);
// About 5 s of a MIDI wire.
constexpr std::size_t kDumpBytes = 15 * 1024;

struct Spread {
    double p50;
    double p99;
};

Spread SpreadOf(const std::vector<double>& microseconds)
{
    return {bench::Percentile(microseconds, 0.5), bench::Percentile(microseconds, 0.99)};
}

// One wake-up at a time, in microseconds: the time from one thread's Set to the waiting thread
// running. The sleeping thread lives as long as the probe; Sample is called from one thread.
class WakeUpProbe {
public:
    WakeUpProbe()
        : go_(std::make_shared<CEventSignal>()), back_(std::make_shared<CEventSignal>()), sleeper_([this] { Sleep(); })
    {
    }
    ~WakeUpProbe()
    {
        stop_.store(true);
        go_.Set();
        sleeper_.join();
    }
    WakeUpProbe(const WakeUpProbe&) = delete;
    WakeUpProbe& operator=(const WakeUpProbe&) = delete;

    double Sample()
    {
        setAt_.store(Clock::now().time_since_epoch().count());
        go_.Set();
        back_.Wait();
        back_.Reset();
        return latest_;  // written before back_ was set
    }

private:
    void Sleep()
    {
        for (;;) {
            go_.Wait();
            const auto woke = Clock::now().time_since_epoch().count();
            go_.Reset();
            if (stop_.load())
                return;
            latest_ = static_cast<double>(woke - setAt_.load()) / 1e3;
            back_.Set();
        }
    }

    CEvent go_;
    CEvent back_;
    std::atomic<Clock::rep> setAt_{0};
    std::atomic<bool> stop_{false};
    double latest_ = 0;
    std::thread sleeper_;
};

// Thru latency in microseconds, one clock byte at a time, while keepGoing() holds (and at most
// samples of them); after each, a wake-up of wake, into wakes.
class ThruProbe {
public:
    explicit ThruProbe(CBenchRig& rig) : rig_(rig), arrived_(std::make_shared<CEventSignal>())
    {
        rig_.driver.SetListener([this](const std::uint8_t* bytes, std::size_t count) {
            if (count != 1 || bytes[0] != kClock)
                return;
            const auto now = Clock::now().time_since_epoch().count();
            latest_ = static_cast<double>(now - playedAt_.load()) / 1e3;
            arrived_.Set();
        });
    }
    ~ThruProbe() { rig_.driver.SetListener({}); }
    ThruProbe(const ThruProbe&) = delete;
    ThruProbe& operator=(const ThruProbe&) = delete;

    template <typename KeepGoing>
    std::vector<double> Measure(int samples, KeepGoing keepGoing, WakeUpProbe& wake, std::vector<double>& wakes)
    {
        std::vector<double> microseconds;
        const std::vector<std::uint8_t> clock{kClock};
        while (static_cast<int>(microseconds.size()) < samples && keepGoing()) {
            std::this_thread::sleep_for(kSpacing);
            arrived_.Reset();
            playedAt_.store(Clock::now().time_since_epoch().count());
            if (!rig_.driver.Play(clock)) {
                std::fprintf(stderr, "thru: the input is not open\n");
                return {};
            }
            arrived_.Wait();
            microseconds.push_back(latest_);  // written before arrived_ was set
            std::this_thread::sleep_for(kSpacing);
            wakes.push_back(wake.Sample());
        }
        return microseconds;
    }

private:
    CBenchRig& rig_;
    std::atomic<Clock::rep> playedAt_{0};
    double latest_ = 0;
    CEvent arrived_;
};

void Report(const char* number, const std::string& what, const std::vector<double>& thru,
            const std::vector<double>& wakes)
{
    const std::string aim = "p99 <= 10x wake-up p99";
    if (thru.empty()) {
        bench::PrintRow(number, what, "failed (see the log)", "-", "-", aim, "n/a");
        return;
    }
    const Spread ours = SpreadOf(thru);
    const Spread wake = SpreadOf(wakes);
    std::printf("%-44s %8zu %10.1f %10.1f\n", what.c_str(), thru.size(), ours.p50, ours.p99);
    std::printf("%-44s %8zu %10.1f %10.1f\n", "  one wake-up, taken in turn with those", wakes.size(), wake.p50,
                wake.p99);
    const double ratio = ours.p99 / wake.p99;
    bench::PrintRow(number, what, Format("p50 %.1f us, p99 %.1f us", ours.p50, ours.p99),
                    Format("wake-up p50 %.1f us, p99 %.1f us", wake.p50, wake.p99), Format("%.1f", ratio), aim,
                    bench::Verdict(ratio <= 10));
}

}  // namespace

int main()
{
    const CTempFolder folder("bench_thru");
    CBenchRig rig;
    rig.Run([&] { rig.Engine().SetThru(1); });
    std::vector<double> atRest, wakesAtRest;
    std::vector<double> duringDump, wakesDuringDump;
    {
        WakeUpProbe wake;
        ThruProbe probe(rig);
        atRest = probe.Measure(
            kSamplesAtRest, [] { return true; }, wake, wakesAtRest);

        rig.Run([&] {
            rig.Engine().SetFileName((folder.Folder() / "dump.syx").string());
            rig.Engine().StartReceive({});
        });
        std::atomic<bool> played{false};
        rig.driver.PlayLater(bench::SysExStream(kDumpBytes, 4096), kMidiWireBytesPerSecond);
        std::thread watcher([&] {
            rig.driver.WaitPlayed();
            played.store(true);
        });
        duringDump = probe.Measure(
            1 << 30, [&] { return !played.load(); }, wake, wakesDuringDump);
        watcher.join();
        rig.Run([&] { rig.Engine().StopTransfer(); });
    }
    const long received = rig.owner.Received();

    std::printf("\nMIDI thru, Play to OutShortMsg, one clock byte every %lld ms (microseconds)\n",
                static_cast<long long>(kSpacing.count()));
    std::printf("%-44s %8s %10s %10s\n", "", "samples", "p50", "p99");
    Report("5a", "MIDI thru latency at rest", atRest, wakesAtRest);
    Report("5b", "MIDI thru latency during a paced dump", duringDump, wakesDuringDump);
    std::printf("(the dump: %zu bytes played at 3125 B/s, %ld received into the file)\n", kDumpBytes, received);
    return 0;
}
