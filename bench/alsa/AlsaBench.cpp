// Figure 10: a 1 MB file sent to "VirMIDI 0-0" as the program sends it (the engine on the
// program's driver list, one 1024-byte chunk in flight), against `amidi -p hw:0,0 -s` of the
// same file into the same kernel port from its raw side; runs take turns, medians of five. Nothing
// reads the other side, so each measures how fast its sender hands bytes to the kernel.
#include "bench/engine/BenchSupport.h"
#include "bench/engine/CBenchMessages.h"
#include "bench/engine/CBenchOwner.h"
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
const char* const kAim = ">= 0.50 of amidi -s";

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

    std::vector<double> ours, theirs;
    std::printf("%-4s %-24s %-24s\n", "run", "ours (KB/s)", "amidi -s (KB/s)");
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
        std::printf("%-4d %-24s %-24s\n", run + 1, oursText.c_str(), theirsText.c_str());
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
                        bench::Verdict(ratio >= 0.5));
    }
    return 0;
}
