// The JACK backend's speed through the engine, on the server of JACK_DEFAULT_SERVER (run it as
// scripts/with-jackd build/bench/jack/bench_jack):
//   1. send rate: a 512 KiB SysEx file sent by CMidi (one 1024-byte block in flight) to a wire
//      client, against the limit of one block a JACK cycle;
//   2. thru latency: jack_midi_latency_test's round trip through Varnholt with thru on, against
//      the same round trip through a plain wire client that passes events on in the same cycle.
// The server's xruns are counted: on a busy machine a client that misses a cycle loses (or
// repeats) that cycle's events inside JACK. Every try is a row of its own, with the bytes that
// arrived and the xruns during it, whole or not; the figures are the median of the whole tries.
// VARNHOLT_JACKD_OPTIONS=-S gives a synchronous server that waits for late clients instead;
// VARNHOLT_BENCH_JACK_ROWS names the rows' prefix ("6" unless set), so that scripts/bench can put
// every server's rows in one table; VARNHOLT_BENCH_JACK_SERVER names the server in them (under
// scripts/with-pipewire: PipeWire).
#include "bench/engine/BenchSupport.h"
#include "bench/engine/CBenchMessages.h"
#include "bench/jack/CJackLatencyProbe.h"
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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

struct SendTry {
    std::uint64_t bytes = 0;  // arrived at the wire
    std::uint64_t xruns = 0;  // the server's, during the try
    double seconds = 0;       // from StartSend until every byte arrived, or the timeout
    bool whole = false;       // every byte arrived and the engine said the send was done
};

// One send, from StartSend until the wire has passed every byte.
SendTry SendOnce(CDispatcher& dispatcher, CMidiDriverList& drivers, CJackWire& sink, const std::string& path,
                 std::size_t size)
{
    SendTry result;
    CTransferDoneCounter owner;
    CBenchMessages messages;
    const auto out = bench::DeviceId(drivers, sink.InputName(), false);
    if (!out)
        return result;
    CMidi engine(&owner, dispatcher, messages, drivers, 0, *out, 8192, 16);
    engine.SetFileName(path);
    const std::uint64_t before = sink.Bytes();
    const std::uint64_t xruns = sink.Xruns();
    const auto start = Clock::now();
    engine.StartSend();
    PumpUntil(
        dispatcher, [&] { return sink.Bytes() - before >= size && owner.Done() > 0; }, std::chrono::seconds(20));
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.bytes = sink.Bytes() - before;
    result.xruns = sink.Xruns() - xruns;
    result.whole = result.bytes == size && owner.Done() > 0;
    if (!result.whole)
        engine.StopTransfer();
    return result;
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
    const auto in = bench::DeviceId(drivers, std::string(kTester) + ":out", true);
    const auto out = bench::DeviceId(drivers, std::string(kTester) + ":in", false);
    if (!in || !out)
        return std::nullopt;
    CTransferDoneCounter owner;
    CBenchMessages messages;
    CMidi engine(&owner, dispatcher, messages, drivers, *in, *out, 8192, 16);
    engine.SetThru(1);
    PumpUntil(
        dispatcher, [&] { return tester.Finished(); }, std::chrono::seconds(120));
    engine.SetThru(0);
    return tester.Result();
}

// Round trips through the probe's loop: the wire client when engine is false, else Varnholt with
// thru on. Every sample, in the order taken.
struct ProbeRun {
    std::vector<double> samplesMs;
    unsigned lost = 0;
    std::uint64_t xruns = 0;
    bool finished = false;
};

ProbeRun ProbeRoundTrips(CDispatcher& dispatcher, CMidiDriverList& drivers, CJackWire& wire, bool engineThru,
                         unsigned samples)
{
    ProbeRun run;
    CJackLatencyProbe probe("bench-probe", samples);
    if (!probe.Ok())
        return run;
    std::optional<CMidi> engine;
    CTransferDoneCounter owner;
    CBenchMessages messages;
    if (engineThru) {
        const auto in = bench::DeviceId(drivers, probe.OutputName(), true);
        const auto out = bench::DeviceId(drivers, probe.InputName(), false);
        if (!in || !out)
            return run;
        engine.emplace(&owner, dispatcher, messages, drivers, *in, *out, 8192, 16);
        engine->SetThru(1);
    } else {
        wire.Connect(probe.OutputName(), wire.InputName());
        wire.Connect(wire.OutputName(), probe.InputName());
    }
    probe.Start();
    PumpUntil(
        dispatcher, [&] { return probe.Finished(); }, std::chrono::seconds(120));
    if (engine)
        engine->SetThru(0);
    run.finished = probe.Finished();
    run.samplesMs = probe.SamplesMs();
    run.lost = probe.Lost();
    run.xruns = probe.Xruns();
    return run;
}

}  // namespace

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
    const std::string path =
        (std::filesystem::temp_directory_path() / ("varnholt-bench-jack-" + std::to_string(getpid()) + ".syx"))
            .string();
    std::vector<std::uint8_t> file;
    while (file.size() < 512 * 1024) {
        file.push_back(0xF0);
        for (int i = 0; i < 4094; ++i)
            file.push_back(static_cast<std::uint8_t>((i * 13 + file.size()) & 0x7F));
        file.push_back(0xF7);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

    const char* const prefixEnv = std::getenv("VARNHOLT_BENCH_JACK_ROWS");
    const std::string prefix = prefixEnv && *prefixEnv ? prefixEnv : "6";
    const char* const optionsEnv = std::getenv("VARNHOLT_JACKD_OPTIONS");
    const char* const serverEnv = std::getenv("VARNHOLT_BENCH_JACK_SERVER");
    const std::string server = serverEnv && *serverEnv     ? std::string(serverEnv)
                               : optionsEnv && *optionsEnv ? std::string("server ") + optionsEnv
                                                           : std::string("default server");

    // Six tries, every one reported; the figure is the median of the whole ones.
    constexpr int kSendTries = 6;
    const double sendLimit = CMidi::kChunkSize * rate / period;
    const std::string sendAim = "one block a JACK cycle (>= 0.90), every try whole";
    std::vector<double> rates;
    for (int run = 1; run <= kSendTries; ++run) {
        const SendTry one = SendOnce(dispatcher, *drivers, wire, path, file.size());
        const double tryRate = one.seconds > 0 ? static_cast<double>(one.bytes) / one.seconds : 0;
        if (one.whole)
            rates.push_back(tryRate);
        bench::PrintRow(prefix + "a" + std::to_string(run), bench::Format("JACK send try %d (%s)", run, server.c_str()),
                        bench::Format("%s: %llu of %zu bytes, %llu xruns, %.1f KB/s", one.whole ? "whole" : "FAILED",
                                      static_cast<unsigned long long>(one.bytes), file.size(),
                                      static_cast<unsigned long long>(one.xruns), tryRate / 1000),
                        bench::Format("%.1f KB/s a block a cycle", sendLimit / 1000),
                        bench::Format("%.2f", tryRate / sendLimit), sendAim,
                        bench::Verdict(one.whole && tryRate >= 0.9 * sendLimit));
    }
    std::filesystem::remove(path);
    const double sendRate = rates.empty() ? 0 : bench::Median(rates);
    bench::PrintRow(
        prefix + "a", bench::Format("JACK send rate, one block in flight (%s)", server.c_str()),
        bench::Format("%.1f KB/s, median of %zu whole of %d tries", sendRate / 1000, rates.size(), kSendTries),
        bench::Format("%.1f KB/s a block a cycle", sendLimit / 1000), bench::Format("%.2f", sendRate / sendLimit),
        sendAim, bench::Verdict(rates.size() == kSendTries && sendRate >= 0.9 * sendLimit));

    // Latency: up to three tries for each path, until one gives figures; every try is a row.
    constexpr unsigned kSamples = 500;
    const std::string latencyAim = bench::Format("<= 1 extra cycle (%.2f ms)", cycleMs);
    const auto tryRow = [&](const std::string& number, const char* route, int run, const std::optional<Latency>& got,
                            std::uint64_t xruns) {
        bench::PrintRow(
            number, bench::Format("JACK thru latency try %d, %s (%s)", run, route, server.c_str()),
            got ? bench::Format("average %.2f, lowest %.2f, highest %.2f ms; %llu xruns", got->averageMs, got->lowestMs,
                                got->highestMs, static_cast<unsigned long long>(xruns))
                : bench::Format("FAILED: no figures (see the log); %llu xruns", static_cast<unsigned long long>(xruns)),
            "-", "-", latencyAim, got ? "n/a" : "short");
    };
    std::optional<Latency> direct, through;
    for (int run = 1; run <= 3 && !direct; ++run) {
        const std::uint64_t xruns = wire.Xruns();
        direct = LatencyThroughWire(wire, kSamples);
        tryRow(prefix + "b" + std::to_string(run), "wire client", run, direct, wire.Xruns() - xruns);
    }
    for (int run = 1; run <= 3 && !through; ++run) {
        const std::uint64_t xruns = wire.Xruns();
        through = LatencyThroughVarnholt(dispatcher, *drivers, wire, kSamples);
        tryRow(prefix + "c" + std::to_string(run), "Varnholt thru", run, through, wire.Xruns() - xruns);
    }

    // Every round trip of our own probe, warm-up included: the figures are over all samples, and
    // the first kWarmUp are named as warm-up with their own highest.
    constexpr unsigned kProbeSamples = 1000;
    constexpr std::size_t kWarmUp = 10;
    const ProbeRun probeWire = ProbeRoundTrips(dispatcher, *drivers, wire, false, kProbeSamples);
    const ProbeRun probeThru = ProbeRoundTrips(dispatcher, *drivers, wire, true, kProbeSamples);
    const auto warmUpHighest = [](const std::vector<double>& samples) {
        double highest = 0;
        for (std::size_t i = 0; i < samples.size() && i < kWarmUp; ++i)
            highest = std::max(highest, samples[i]);
        return highest;
    };
    const auto describe = [&](const ProbeRun& run) {
        return bench::Format("%zu samples (first %zu warm-up, highest of those %.2f ms), %u lost, %llu xruns",
                             run.samplesMs.size(), std::min(kWarmUp, run.samplesMs.size()),
                             warmUpHighest(run.samplesMs), run.lost, static_cast<unsigned long long>(run.xruns));
    };
    std::printf("probe, wire client: %s\nprobe, Varnholt thru: %s\n", describe(probeWire).c_str(),
                describe(probeThru).c_str());
    const bool probeOk =
        probeWire.finished && probeThru.finished && !probeWire.samplesMs.empty() && !probeThru.samplesMs.empty();
    if (!probeOk) {
        bench::PrintRow(prefix + "g", bench::Format("JACK thru round trip, probe (%s)", server.c_str()),
                        "FAILED: " + describe(probeThru), "wire client: " + describe(probeWire), "-", latencyAim,
                        "short");
    } else {
        char letter = 'g';
        const auto row = [&](const char* label, double ours, double reference) {
            bench::PrintRow(prefix + letter++,
                            bench::Format("JACK thru round trip, %s of all %zu, %zu warm-up (%s)", label,
                                          probeThru.samplesMs.size(), kWarmUp, server.c_str()),
                            bench::Format("%.2f ms (%u lost)", ours, probeThru.lost),
                            bench::Format("wire client %.2f ms (%u lost)", reference, probeWire.lost),
                            bench::Format("%.2f", ours / reference), latencyAim,
                            bench::Verdict(ours - reference <= cycleMs && probeThru.lost == 0));
        };
        row("median", bench::Median(probeThru.samplesMs), bench::Median(probeWire.samplesMs));
        row("p99", bench::Percentile(probeThru.samplesMs, 0.99), bench::Percentile(probeWire.samplesMs, 0.99));
        row("highest", bench::Percentile(probeThru.samplesMs, 1.0), bench::Percentile(probeWire.samplesMs, 1.0));
    }

    std::printf("JACK backend: %.0f Hz, %.0f frames a cycle (%.2f ms); %s; %llu xruns in all\n", rate, period, cycleMs,
                server.c_str(), static_cast<unsigned long long>(wire.Xruns()));
    if (direct && through) {
        char letter = 'd';
        const auto row = [&](const char* label, double ours, double reference) {
            bench::PrintRow(prefix + letter++, bench::Format("JACK thru latency, %s (%s)", label, server.c_str()),
                            bench::Format("%.2f ms", ours), bench::Format("wire client %.2f ms", reference),
                            bench::Format("%.2f", ours / reference), latencyAim,
                            bench::Verdict(ours - reference <= cycleMs));
        };
        row("average", through->averageMs, direct->averageMs);
        row("lowest", through->lowestMs, direct->lowestMs);
        row("highest", through->highestMs, direct->highestMs);
        std::printf(
            "(latency reference: %s's ports joined by a wire client that passes each event on in "
            "the cycle it arrives)\n",
            kTester);
    }
    return !rates.empty() && direct && through && probeOk ? 0 : 1;
}
