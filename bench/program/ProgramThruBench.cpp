// MIDI thru in the real program: round trips of a JACK probe through `varnholt` with thru on,
// the window open, every event going through the program's own event loop, beside the same probe
// through a wire client that passes each event on in the cycle it arrives. Run under a JACK server
// and a display: scripts/with-jackd scripts/with-xvfb <build>/bench/program/bench_program_thru
// The program and the wire take turns, a stretch of samples each, so that load on the machine
// falls on both; every stretch is printed, and the figures are over all samples of each path.
#include "bench/engine/BenchSupport.h"
#include "bench/jack/CJackLatencyProbe.h"
#include "bench/jack/CJackWire.h"
#include "tests/support/CTempFolder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using namespace std::chrono_literals;

constexpr int kStretches = 4;
constexpr unsigned kSamplesAStretch = 250;
constexpr std::size_t kWarmUp = 10;  // of each stretch: the first events of a program just started

// The program with its settings in configHome, ended by its process id.
class CProgram {
public:
    explicit CProgram(const std::string& configHome)
        : pid_(bench::Spawn({VARNHOLT_PROGRAM}, {"XDG_CONFIG_HOME=" + configHome, "JACK_NO_START_SERVER=1"}))
    {
    }
    ~CProgram()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 250 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(20ms);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    bool Running() const
    {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = 0;
};

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds bound)
{
    const auto deadline = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

struct Stretch {
    std::vector<double> samplesMs;
    unsigned lost = 0;
    std::uint64_t xruns = 0;
    bool finished = false;
};

Stretch Take(CJackLatencyProbe& probe)
{
    Stretch stretch;
    probe.Start();
    stretch.finished = WaitFor([&] { return probe.Finished(); }, 120s);
    stretch.samplesMs = probe.SamplesMs();
    stretch.lost = probe.Lost();
    stretch.xruns = probe.Xruns();
    return stretch;
}

// The stretch's figures, with the highest of its first warmUp samples apart.
std::string Describe(const Stretch& stretch, std::size_t warmUp)
{
    const std::vector<double>& all = stretch.samplesMs;
    const std::size_t head = std::min(warmUp, all.size());
    const std::vector<double> first(all.begin(), all.begin() + static_cast<long>(head));
    const std::vector<double> rest(all.begin() + static_cast<long>(head), all.end());
    return bench::Format(
        "%s: %zu samples, median %.2f ms, highest %.2f ms (of the first %zu: %.2f ms), %u lost, "
        "%llu xruns",
        stretch.finished ? "whole" : "FAILED", all.size(), rest.empty() ? 0.0 : bench::Median(rest),
        rest.empty() ? 0.0 : bench::Percentile(rest, 1.0), head, first.empty() ? 0.0 : bench::Percentile(first, 1.0),
        stretch.lost, static_cast<unsigned long long>(stretch.xruns));
}

}  // namespace

int main()
{
    CJackWire wire("bench-wire");
    if (!wire.Ok()) {
        std::fprintf(stderr, "no JACK server: run this under scripts/with-jackd\n");
        return 1;
    }
    const double cycleMs = 1000.0 * wire.PeriodFrames() / wire.SampleRate();
    const std::string aim = bench::Format("<= 1 extra cycle (%.2f ms)", cycleMs);

    // A probe for each stretch: a probe's samples are taken once. The program's probe keeps its
    // name, so that the program finds its ports by the names its settings give.
    const CTempFolder folder("bench_program_thru");
    const std::string configHome = (folder.Folder() / "config").string();
    std::filesystem::create_directories(configHome);
    std::ofstream(configHome + "/varnholt.INI")
        << "[SETUP]\nMIDIIN=0\nMIDIOUT=0\nMIDIINNAME=bench-program-probe:out\nMIDIOUTNAME=bench-program-probe:in\n"
           "ACTIVATEMIDITHRU=1\n";

    std::vector<double> program, reference;
    unsigned programLost = 0, referenceLost = 0;
    bool allWhole = true;
    for (int stretch = 1; stretch <= kStretches; ++stretch) {
        {
            // The program starts with thru on and joins the probe's ports itself.
            CJackLatencyProbe probe("bench-program-probe", kSamplesAStretch);
            const CProgram varnholt(configHome);
            const bool joined = probe.Ok() && WaitFor([&] { return probe.Connected() || !varnholt.Running(); }, 60s) &&
                                probe.Connected();
            Stretch got;
            if (joined)
                got = Take(probe);
            bench::PrintRow(bench::Format("13s%d", stretch), bench::Format("program thru stretch %d", stretch),
                            joined ? Describe(got, kWarmUp) : "FAILED: the program did not join the probe's ports", "-",
                            "-", aim, "n/a");
            allWhole = allWhole && joined && got.finished;
            const std::size_t skip = std::min(kWarmUp, got.samplesMs.size());
            program.insert(program.end(), got.samplesMs.begin() + static_cast<long>(skip), got.samplesMs.end());
            programLost += got.lost;
        }
        {
            CJackLatencyProbe probe("bench-wire-probe", kSamplesAStretch);
            Stretch got;
            const bool joined = probe.Ok() && wire.Connect(probe.OutputName(), wire.InputName()) &&
                                wire.Connect(wire.OutputName(), probe.InputName());
            if (joined)
                got = Take(probe);
            bench::PrintRow(bench::Format("13w%d", stretch), bench::Format("wire client stretch %d", stretch),
                            joined ? Describe(got, 0) : "FAILED: the wire could not join the probe", "-", "-", aim,
                            "n/a");
            allWhole = allWhole && joined && got.finished;
            reference.insert(reference.end(), got.samplesMs.begin(), got.samplesMs.end());
            referenceLost += got.lost;
        }
    }
    if (program.empty() || reference.empty()) {
        bench::PrintRow("13", "JACK thru round trip through the program", "FAILED (see the stretches)", "-", "-", aim,
                        "short");
        return 1;
    }
    char letter = 'a';
    const auto row = [&](const char* label, double ours, double wireFigure) {
        bench::PrintRow(
            bench::Format("13%c", letter++),
            bench::Format("JACK thru round trip through the program, %s of %zu (first %zu of each stretch left out)",
                          label, program.size(), kWarmUp),
            bench::Format("%.2f ms (%u lost)", ours, programLost),
            bench::Format("wire client %.2f ms (%u lost)", wireFigure, referenceLost),
            bench::Format("%.2f", ours / wireFigure), aim,
            bench::Verdict(allWhole && ours - wireFigure <= cycleMs && programLost == 0));
    };
    row("median", bench::Median(program), bench::Median(reference));
    row("p99", bench::Percentile(program, 0.99), bench::Percentile(reference, 0.99));
    row("highest", bench::Percentile(program, 1.0), bench::Percentile(reference, 1.0));
    std::printf("JACK: %u Hz, %u frames a cycle (%.2f ms); %llu xruns in all\n", wire.SampleRate(), wire.PeriodFrames(),
                cycleMs, static_cast<unsigned long long>(wire.Xruns()));
    return allWhole ? 0 : 1;
}
