// Figure 10: a 1 MB file sent to "VirMIDI 0-0" as the program sends it (the engine on the
// program's driver list, one 1024-byte chunk in flight), against `amidi -p hw:0,0 -s` of the
// same file into the same kernel port from its raw side; runs take turns, medians of five. Nothing
// reads the other side, so each measures how fast its sender hands bytes to the kernel.
// Taking turns with them, the same send through the engine on the virtual backend with its
// blocks completed at once (row 1's send, on this machine): the engine's round trip of a chunk
// with no device behind it, which row 10 cannot beat (row 10f).
#include "bench/engine/BenchSupport.h"
#include "bench/engine/CBenchMessages.h"
#include "bench/engine/CBenchOwner.h"
#include "bench/engine/CBenchRig.h"
#include "bench/engine/CBenchUiThread.h"
#include "engine/CMidi.h"
#include "engine/mididriver/MidiDriverFactory.h"
#include "tests/support/CTempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kFileBytes = 1024 * 1024;
constexpr int kRuns = 5;
const char* const kWhat = "send of 1 MB to VirMIDI 0-0 (kernel sequencer)";
const char* const kAim = ">= 0.80 of amidi -s";

}  // namespace

int main()
{
    if (!std::filesystem::exists("/dev/snd/seq")) {
        bench::PrintRow("10", kWhat, "no sequencer here (run it under scripts/with-alsa-vm)", "-", "-", kAim, "n/a");
        return 0;
    }
    const auto amidi = bench::FindOnPath("amidi");
    setenv("JACK_NO_START_SERVER", "1", 1);

    const CTempFolder folder("bench_alsa");
    const auto path = folder.Folder() / "dump.syx";
    bench::WriteFile(path, bench::SysExStream(kFileBytes, 8192));

    MidiDrivers drivers = CreateMidiDrivers();
    const int output = bench::FindOutput(*drivers.list, ":VirMIDI 0-0 (");
    if (output < 0) {
        bench::PrintRow("10", kWhat, "no VirMIDI 0-0 port (snd-virmidi not loaded?)", "-", "-", kAim, "n/a");
        return 0;
    }

    CBenchUiThread ui;
    CBenchOwner owner;
    CBenchMessages messages;
    std::unique_ptr<CMidi> engine;
    ui.Run([&] {
        engine = std::make_unique<CMidi>(&owner, ui.Dispatcher(), messages, *drivers.list, static_cast<unsigned>(-1),
                                         static_cast<unsigned>(output), 8192, 64);
    });

    CBenchRig alone;
    alone.driver.SetCompletion(CVirtualDriver::Completion::Immediate);

    std::vector<double> ours, theirs, engineAlone;
    std::printf("%-4s %-24s %-24s %-24s\n", "run", "ours (KB/s)", "amidi -s (KB/s)", "engine alone (KB/s)");
    for (int run = 0; run < kRuns; ++run) {
        owner.Reset();
        const auto start = bench::Clock::now();
        ui.Run([&] {
            engine->SetFileName(path.string());
            engine->StartSend();
        });
        const double seconds = bench::Seconds(owner.WaitDone() - start);
        const bool whole = owner.Sent() == static_cast<long>(kFileBytes) && messages.Count() == 0;
        ui.Run([&] { engine->StopTransfer(); });
        std::string oursText = whole ? bench::Format("%.1f", kFileBytes / 1024.0 / seconds)
                                     : bench::Format("failed (%ld bytes sent)", owner.Sent());
        if (whole)
            ours.push_back(kFileBytes / 1024.0 / seconds);

        std::string theirsText = "amidi not found";
        if (amidi) {
            const auto time = bench::TimeProgram({amidi->string(), "-p", "hw:0,0", "-s", path.string()});
            theirsText = time ? bench::Format("%.1f", kFileBytes / 1024.0 / *time) : "failed";
            if (time)
                theirs.push_back(kFileBytes / 1024.0 / *time);
        }
        alone.owner.Reset();
        const auto aloneStart = bench::Clock::now();
        alone.Run([&] {
            alone.Engine().SetFileName(path.string());
            alone.Engine().StartSend();
        });
        const double aloneSeconds = bench::Seconds(alone.owner.WaitDone() - aloneStart);
        std::string aloneText = "failed";
        if (alone.owner.Sent() == static_cast<long>(kFileBytes) && alone.messages.Count() == 0) {
            engineAlone.push_back(kFileBytes / 1024.0 / aloneSeconds);
            aloneText = bench::Format("%.1f", engineAlone.back());
        }
        std::printf("%-4d %-24s %-24s %-24s\n", run + 1, oursText.c_str(), theirsText.c_str(), aloneText.c_str());
        bench::PrintRow("10t" + std::to_string(run + 1), bench::Format("VirMIDI send try %d", run + 1),
                        oursText + " KB/s", "amidi -s " + theirsText + " KB/s, engine alone " + aloneText + " KB/s",
                        "-", kAim, "n/a");
    }
    ui.Run([&] { engine.reset(); });

    if (ours.empty()) {
        bench::PrintRow("10", kWhat, "every send failed (see the log)", "-", "-", kAim, "n/a");
    } else if (theirs.empty()) {
        bench::PrintRow("10", kWhat, bench::Format("%.1f KB/s", bench::Median(ours)),
                        amidi ? "amidi -s failed" : "amidi not found", "-", kAim, "n/a");
    } else {
        const double ratio = bench::Median(ours) / bench::Median(theirs);
        bench::PrintRow("10", kWhat, bench::Format("%.1f KB/s", bench::Median(ours)),
                        bench::Format("amidi -s %.1f KB/s", bench::Median(theirs)), bench::Format("%.2f", ratio), kAim,
                        bench::Verdict(ratio >= 0.8));
    }
    if (!engineAlone.empty() && !theirs.empty()) {
        const double ratio = bench::Median(engineAlone) / bench::Median(theirs);
        bench::PrintRow("10f", "the same send, engine alone (virtual backend, completed at once) in the same machine",
                        bench::Format("%.1f KB/s", bench::Median(engineAlone)),
                        bench::Format("amidi -s %.1f KB/s", bench::Median(theirs)), bench::Format("%.2f", ratio),
                        "row 10's ceiling: no aim", "n/a");
    }
    return 0;
}
