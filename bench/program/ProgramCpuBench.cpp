// Processor time of the real program over a JACK send, beside the engine's alone. Run under a
// JACK server and a display: scripts/with-jackd scripts/with-xvfb <build>/bench/program/bench_program_cpu
//   program: `varnholt FILE` (the window open, the file sent at start, the program ending when
//            the send is done) to a wire client in this process; user and system time of the
//            ended child, less that of the same program sending one 1 KB file (its start-up and
//            end), so that what is left is the send's;
//   engine:  CMidi on the JACK backend in this process sending the same file to the same wire,
//            this process's processor time over the send, less the wire client's own (this
//            process's processor time while the program sent, when the wire was all it ran).
// The tries take turns; every try is printed, failures too; the figures are medians.
#include "bench/engine/BenchSupport.h"
#include "bench/engine/CBenchMessages.h"
#include "bench/jack/CJackWire.h"
#include "bench/jack/CTransferDoneCounter.h"
#include "tests/support/CTempFolder.h"

#include "engine/CMidi.h"
#include "engine/mididriver/CMidiDriverList.h"
#include "engine/mididriver/MidiDriverFactory.h"
#include "engine/mididriver/jack/CJackDriver.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace {

using bench::Clock;

constexpr std::uint64_t kSendBytes = 1ull << 20;
constexpr int kTries = 3;
constexpr int kProgramTimeoutSeconds = 30;

struct Try {
    bool ok = false;
    double cpuSeconds = 0;   // the program's or the engine's
    double wireSeconds = 0;  // this process's while the program ran (the wire client)
    double wallSeconds = 0;
    std::uint64_t bytes = 0;  // that reached the wire
    bool timedOut = false;
};

double CpuOf(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Try RunProgram(const std::string& file, const std::string& configHome, CJackWire& wire)
{
    Try result;
    const std::uint64_t before = wire.Bytes();
    const double selfBefore = bench::ProcessCpuSeconds();
    const auto start = Clock::now();
    const pid_t pid = bench::Spawn({VARNHOLT_PROGRAM, file}, {"XDG_CONFIG_HOME=" + configHome});
    if (pid == 0)
        return result;
    // A message box (a JACK server that skipped cycles, say) waits for a click that never comes:
    // such a try is ended by its process id and reported as failed.
    int status = 0;
    rusage usage{};
    const auto deadline = start + std::chrono::seconds(kProgramTimeoutSeconds);
    pid_t ended = 0;
    while ((ended = wait4(pid, &status, WNOHANG, &usage)) == 0 && Clock::now() < deadline)
        usleep(20000);
    if (ended == 0) {
        kill(pid, SIGTERM);
        ended = wait4(pid, &status, 0, &usage);
        result.timedOut = true;
    }
    if (ended != pid)
        return result;
    result.wallSeconds = bench::Seconds(Clock::now() - start);
    result.wireSeconds = bench::ProcessCpuSeconds() - selfBefore;
    result.cpuSeconds = CpuOf(usage);
    result.bytes = wire.Bytes() - before;
    result.ok = !result.timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

Try RunEngine(CDispatcher& dispatcher, CMidiDriverList& drivers, CJackWire& wire, const std::string& file)
{
    Try result;
    const auto out = bench::DeviceId(drivers, wire.InputName(), false);
    if (!out)
        return result;
    CTransferDoneCounter owner;
    CBenchMessages messages;
    CMidi engine(&owner, dispatcher, messages, drivers, 0, *out, 8192, 16);
    engine.SetFileName(file);
    const std::uint64_t before = wire.Bytes();
    const double cpuBefore = bench::ProcessCpuSeconds();
    const auto start = Clock::now();
    engine.StartSend();
    const auto deadline = start + std::chrono::seconds(60);
    while ((wire.Bytes() - before < kSendBytes || owner.Done() == 0) && Clock::now() < deadline)
        dispatcher.PumpFor(std::chrono::milliseconds(2));
    result.cpuSeconds = bench::ProcessCpuSeconds() - cpuBefore;
    result.wallSeconds = bench::Seconds(Clock::now() - start);
    result.bytes = wire.Bytes() - before;
    result.ok = result.bytes == kSendBytes && owner.Done() > 0;
    if (!result.ok)
        engine.StopTransfer();
    return result;
}

}  // namespace

int main()
{
    const std::string what = "processor time, command-line send of 1 MB over JACK";
    const std::string aim = "<= 1.5x the engine alone";
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no display: run it under scripts/with-xvfb\n");
        bench::PrintRow("12", what, "no display", "-", "-", aim, "n/a");
        return 1;
    }
    CDispatcher dispatcher;
    CJackWire wire("bench-cpu-wire");
    if (!wire.Ok()) {
        std::fprintf(stderr, "no JACK server: run this under scripts/with-jackd\n");
        bench::PrintRow("12", what, "no JACK server", "-", "-", aim, "n/a");
        return 1;
    }
    // The program numbers its ports with the same factory.
    std::optional<unsigned> programOut;
    {
        const MidiDrivers drivers = CreateMidiDrivers();
        programOut = bench::DeviceId(*drivers.list, wire.InputName(), false);
    }
    if (!programOut) {
        bench::PrintRow("12", what, "the wire's port is not listed", "-", "-", aim, "n/a");
        return 1;
    }
    auto drivers = std::make_unique<CMidiDriverList>();
    drivers->Add(std::make_unique<CJackDriver>());

    const CTempFolder folder("bench_program_cpu");
    const std::string configHome = (folder.Folder() / "config").string();
    std::filesystem::create_directories(configHome);
    std::ofstream(configHome + "/varnholt.INI")
        << "[SETUP]\nMIDIOUT=" << *programOut << "\nMIDIIN=" << *programOut << "\nACTIVATEMIDITHRU=0\n";
    const std::string file = (folder.Folder() / "send.syx").string();
    const std::string small = (folder.Folder() / "small.syx").string();
    bench::WriteFile(file, bench::SysExStream(kSendBytes, 4096));
    bench::WriteFile(small, bench::SysExStream(1024, 1024));

    std::printf("%-4s %-26s %8s %8s %8s %10s %s\n", "try", "", "cpu s", "wire s", "wall s", "bytes", "");
    std::vector<double> programCpu, engineCpu;
    bool allOk = true;
    const auto print = [&](int run, const char* label, const Try& one) {
        std::printf("%-4d %-26s %8.3f %8.3f %8.2f %10llu %s\n", run, label, one.cpuSeconds, one.wireSeconds,
                    one.wallSeconds, static_cast<unsigned long long>(one.bytes),
                    one.ok         ? "ok"
                    : one.timedOut ? "FAILED (did not end in time)"
                                   : "FAILED");
        std::fflush(stdout);
        allOk = allOk && one.ok;
    };
    for (int run = 1; run <= kTries; ++run) {
        const Try base = RunProgram(small, configHome, wire);
        print(run, "program, 1 KB (start-up)", base);
        const Try send = RunProgram(file, configHome, wire);
        print(run, "program, 1 MB", send);
        const Try alone = RunEngine(dispatcher, *drivers, wire, file);
        print(run, "engine alone, 1 MB", alone);
        if (base.ok && send.ok && alone.ok) {
            programCpu.push_back(send.cpuSeconds - base.cpuSeconds);
            engineCpu.push_back(alone.cpuSeconds - send.wireSeconds);
        }
    }
    if (programCpu.empty()) {
        bench::PrintRow("12", what, "failed (see the log)", "-", "-", aim, "n/a");
        return 1;
    }
    const double ours = bench::Median(programCpu);
    const double engine = bench::Median(engineCpu);
    const double ratio = engine > 0 ? ours / engine : 0;
    bench::PrintRow(
        "12", what,
        bench::Format("program %.3f s (start-up taken off; %zu of %d tries whole)", ours, programCpu.size(), kTries),
        bench::Format("engine alone %.3f s (wire client taken off)", engine), bench::Format("%.2f", ratio), aim,
        allOk ? bench::Verdict(ratio <= 1.5) : "short (a try failed, see the log)");
    return 0;
}
