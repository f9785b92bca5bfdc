// The real program's peak resident size over a command-line send (`varnholt FILE`) of 1, 64 and
// 256 MB to the virtual instrument, nothing cleared on the way: the peak of the whole run, from
// the kernel's account of the ended child (ru_maxrss), start-up and window included. A send's
// memory must not grow with its file, nor the summary's of `varnholt --check FILE`. Every run is
// printed, failures too.
#include "bench/engine/BenchSupport.h"
#include "engine/mididriver/MidiDriverFactory.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "tests/support/CTempFolder.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

using Run = bench::ProgramRun;

Run RunProgram(const std::vector<std::string>& arguments, const std::string& configHome)
{
    std::vector<std::string> argv{VARNHOLT_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return bench::RunMeasured(argv, {"XDG_CONFIG_HOME=" + configHome, "JACK_NO_START_SERVER=1"});
}

}  // namespace

int main()
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no display: run it under scripts/with-xvfb\n");
        bench::PrintRow("11", "program's peak memory, command-line sends", "no display", "-", "-", "flat", "n/a");
        return 1;
    }
    // The program lists its ports with the same factory: the virtual instrument's output number
    // is the one it will find.
    int virtualOut = -1;
    {
        const MidiDrivers drivers = CreateMidiDrivers();
        for (unsigned id = 0; id < drivers.list->OutGetNumDevs(); ++id) {
            std::string name;
            if (drivers.list->OutGetDevName(id, name) == MMSYSERR_NOERROR && name == CVirtualDriver::kPortName)
                virtualOut = static_cast<int>(id);
        }
    }
    if (virtualOut < 0) {
        bench::PrintRow("11", "program's peak memory, command-line sends", "no virtual instrument", "-", "-", "flat",
                        "n/a");
        return 1;
    }
    const CTempFolder folder("bench_program");
    const std::string configHome = (folder.Folder() / "config").string();
    std::filesystem::create_directories(configHome);
    std::ofstream(configHome + "/varnholt.INI")
        << "[SETUP]\nMIDIOUT=" << virtualOut << "\nMIDIIN=" << virtualOut << "\nACTIVATEMIDITHRU=0\n";

    const std::vector<std::uint8_t> pattern = bench::SysExStream(8192, 8192);
    struct Size {
        const char* name;
        std::uint64_t bytes;
    };
    const Size sizes[] = {
        {"1 MB", std::uint64_t{1} << 20}, {"64 MB", std::uint64_t{64} << 20}, {"256 MB", std::uint64_t{256} << 20}};
    std::printf("varnholt FILE to the virtual instrument (output %d); peak = ru_maxrss of the whole run\n", virtualOut);
    std::printf("%-8s %4s %10s %12s %8s\n", "file", "try", "seconds", "peak kB", "status");
    std::vector<long> peaks;
    bool allEnded = true;
    for (const Size& size : sizes) {
        const std::string file = (folder.Folder() / "send.syx").string();
        bench::WriteRepeated(file, pattern, size.bytes);
        long most = 0;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const Run run = RunProgram({file}, configHome);
            std::printf("%-8s %4d %10.2f %12ld %8s\n", size.name, attempt, run.seconds, run.peakKb,
                        !run.ended ? "did not start" : bench::Format("%d", run.status).c_str());
            std::fflush(stdout);
            allEnded = allEnded && run.ended && run.status == 0;
            most = std::max(most, run.peakKb);
        }
        peaks.push_back(most);
        std::filesystem::remove(file);
    }
    const long growth = peaks.back() - peaks.front();
    bench::PrintRow("11", "program's peak memory, command-line sends to the virtual instrument",
                    bench::Format("1 MB: %ld, 64 MB: %ld, 256 MB: %ld kB", peaks[0], peaks[1], peaks[2]),
                    "the 1 MB send's peak", bench::Format("%+ld kB", growth), "256 MB within +4096 kB of 1 MB",
                    allEnded ? bench::Verdict(growth < 4096) : "short (a run failed, see the log)");

    // The summary reads its file in pieces: 1 MB and 256 MB of System Exclusive messages.
    std::printf("varnholt --check FILE; peak = ru_maxrss of the whole run\n");
    std::vector<long> checkPeaks;
    bool allChecked = true;
    for (const std::uint64_t bytes : {std::uint64_t{1} << 20, std::uint64_t{256} << 20}) {
        const std::string file = (folder.Folder() / "check.syx").string();
        bench::WriteRepeated(file, pattern, bytes);
        const Run run = RunProgram({"--check", file}, configHome);
        std::printf("%-8s %10.2f %12ld %8s\n", bytes == (1u << 20) ? "1 MB" : "256 MB", run.seconds, run.peakKb,
                    !run.ended ? "did not start" : bench::Format("%d", run.status).c_str());
        std::fflush(stdout);
        allChecked = allChecked && run.ended && run.status == 0;
        checkPeaks.push_back(run.peakKb);
        std::filesystem::remove(file);
    }
    const long checkGrowth = checkPeaks.back() - checkPeaks.front();
    bench::PrintRow("11b", "program's peak memory, --check of a file",
                    bench::Format("1 MB: %ld, 256 MB: %ld kB", checkPeaks[0], checkPeaks[1]), "the 1 MB check's peak",
                    bench::Format("%+ld kB", checkGrowth), "256 MB within +4096 kB of 1 MB",
                    allChecked ? bench::Verdict(checkGrowth < 4096) : "short (a run failed, see the log)");
    return 0;
}
