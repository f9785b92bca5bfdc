// The JACK backend's speed through the engine, on the server of JACK_DEFAULT_SERVER (run it as
// scripts/with-jackd build/bench/jack/bench_jack):
//   1. send rate: a 512 KiB SysEx file sent by CMidi (one 1024-byte block in flight) to a wire
//      client, against the limit of one block a JACK cycle;
//   2. thru latency: jack_midi_latency_test's round trip through Varnholt with thru on, against
//      the same round trip through a plain wire client that passes events on in the same cycle.
// The server's xruns are counted: on a busy machine a client that misses a cycle loses (or
// repeats) that cycle's events inside JACK, which spoils a run; such runs are tried again, and
// VARNHOLT_JACKD_OPTIONS=-S gives a server that waits for late clients instead.
#include "bench/engine/CBenchMessages.h"
#include "bench/jack/CJackWire.h"
#include "bench/jack/CLatencyTester.h"
#include "bench/jack/CTransferDoneCounter.h"

#include "engine/CMidi.h"
#include "engine/mididriver/CMidiDriverList.h"
#include "engine/mididriver/jack/CJackDriver.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const char* const kTester = CLatencyTester::kClient;
using Latency = CLatencyTester::Latency;

void PumpUntil(CDispatcher& dispatcher, const auto& pred, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!pred() && Clock::now() < deadline)
        dispatcher.PumpFor(std::chrono::milliseconds(2));
}

bool WaitForPorts(CJackWire& wire)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (wire.PortExists(std::string(kTester) + ":in") && wire.PortExists(std::string(kTester) + ":out"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::optional<unsigned> DeviceId(CMidiDriverList& drivers, const std::string& port, bool input)
{
    const unsigned count = input ? drivers.InGetNumDevs() : drivers.OutGetNumDevs();
    for (unsigned id = 0; id < count; ++id) {
        std::string name;
        if ((input ? drivers.InGetDevName(id, name) : drivers.OutGetDevName(id, name)) == MMSYSERR_NOERROR &&
            name == port)
            return id;
    }
    return std::nullopt;
}

// Bytes a second of one send, from StartSend until the wire has passed every byte.
double SendRate(CDispatcher& dispatcher, CMidiDriverList& drivers, CJackWire& sink, const std::string& path,
                std::size_t size)
{
    CTransferDoneCounter owner;
    CBenchMessages messages;
    const auto out = DeviceId(drivers, sink.InputName(), false);
    if (!out)
        return 0;
    CMidi engine(&owner, dispatcher, messages, drivers, 0, *out, 8192, 16);
    engine.SetFileName(path);
    const std::uint64_t before = sink.Bytes();
    const std::uint64_t xruns = sink.Xruns();
    const auto start = Clock::now();
    engine.StartSend();
    PumpUntil(dispatcher, [&] { return sink.Bytes() - before >= size && owner.Done() > 0; }, std::chrono::seconds(20));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (sink.Bytes() - before != size || owner.Done() == 0) {
        std::fprintf(stderr, "a send passed %llu of %zu bytes (%llu xruns meanwhile)\n",
                     static_cast<unsigned long long>(sink.Bytes() - before), size,
                     static_cast<unsigned long long>(sink.Xruns() - xruns));
        engine.StopTransfer();
        return 0;
    }
    return static_cast<double>(size) / seconds;
}

std::optional<Latency> LatencyThroughWire(CJackWire& wire, unsigned samples)
{
    CLatencyTester tester(samples);
    if (!WaitForPorts(wire))
        return std::nullopt;
    wire.Connect(std::string(kTester) + ":out", wire.InputName());
    wire.Connect(wire.OutputName(), std::string(kTester) + ":in");
    while (!tester.Finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return tester.Result();
}

std::optional<Latency> LatencyThroughVarnholt(CDispatcher& dispatcher, CMidiDriverList& drivers, CJackWire& wire,
                                              unsigned samples)
{
    CLatencyTester tester(samples);
    if (!WaitForPorts(wire))
        return std::nullopt;
    const auto in = DeviceId(drivers, std::string(kTester) + ":out", true);
    const auto out = DeviceId(drivers, std::string(kTester) + ":in", false);
    if (!in || !out)
        return std::nullopt;
    CTransferDoneCounter owner;
    CBenchMessages messages;
    CMidi engine(&owner, dispatcher, messages, drivers, *in, *out, 8192, 16);
    engine.SetThru(1);
    PumpUntil(dispatcher, [&] { return tester.Finished(); }, std::chrono::seconds(120));
    engine.SetThru(0);
    return tester.Result();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main()
{
    CDispatcher dispatcher;
    CJackWire wire("bench-wire");
    if (!wire.Ok()) {
        std::fprintf(stderr, "no JACK server: run this under scripts/with-jackd\n");
        return 1;
    }
    auto drivers = std::make_unique<CMidiDriverList>();
    drivers->Add(std::make_unique<CJackDriver>());

    const double rate = wire.SampleRate();
    const double period = wire.PeriodFrames();
    const double cycleMs = 1000.0 * period / rate;

    // The file: SysEx messages of 4 KiB, 512 KiB in all.
    const std::string path = (std::filesystem::temp_directory_path() / "varnholt-bench-jack.syx").string();
    std::vector<std::uint8_t> file;
    while (file.size() < 512 * 1024) {
        file.push_back(0xF0);
        for (int i = 0; i < 4094; ++i)
            file.push_back(static_cast<std::uint8_t>((i * 13 + file.size()) & 0x7F));
        file.push_back(0xF7);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));

    // Three good sends, in at most six tries.
    std::vector<double> rates;
    for (int run = 0; run < 6 && rates.size() < 3; ++run) {
        if (const double measured = SendRate(dispatcher, *drivers, wire, path, file.size()); measured > 0)
            rates.push_back(measured);
    }
    std::filesystem::remove(path);
    const double sendRate = Median(rates);
    const double sendLimit = CMidi::kChunkSize * rate / period;

    constexpr unsigned kSamples = 500;
    std::optional<Latency> direct, through;
    for (int run = 0; run < 3 && !direct; ++run)
        direct = LatencyThroughWire(wire, kSamples);
    for (int run = 0; run < 3 && !through; ++run)
        through = LatencyThroughVarnholt(dispatcher, *drivers, wire, kSamples);

    std::printf("JACK backend: %.0f Hz, %.0f frames a cycle (%.2f ms); %llu xruns in all\n\n", rate, period,
                cycleMs, static_cast<unsigned long long>(wire.Xruns()));
    std::printf("%-32s %15s %15s %7s\n", "", "Varnholt", "reference", "ratio");
    std::printf("%-32s %10.1f KB/s %10.1f KB/s %7.2f   (reference: one %zu-byte block a cycle)\n",
                "send rate, one block in flight", sendRate / 1000, sendLimit / 1000, sendRate / sendLimit,
                CMidi::kChunkSize);
    if (direct && through) {
        const auto row = [](const char* label, double ours, double reference) {
            std::printf("%-32s %12.2f ms %12.2f ms %7.2f\n", label, ours, reference, ours / reference);
        };
        row("thru latency, average", through->averageMs, direct->averageMs);
        row("thru latency, lowest", through->lowestMs, direct->lowestMs);
        row("thru latency, highest", through->highestMs, direct->highestMs);
        std::printf("(latency reference: %s's ports joined by a wire client that passes each event on in "
                    "the cycle it arrives)\n",
                    kTester);
    } else {
        std::printf("thru latency: %s gave no result\n", kTester);
    }
    return sendRate > 0 && direct && through ? 0 : 1;
}
