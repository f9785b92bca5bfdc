// Figure 10u: a 1 MB file sent to the USB-MIDI device of scripts/with-alsa-vm --usb-midi as the
// program sends it with --cable-rate off (the engine on the program's driver list, one
// 1024-byte chunk in flight), against `amidi -p hw:Gadget,0,0 -s` of the same file into the
// same port's raw MIDI device. Each try is timed from its start until the device side has read
// its last byte (every byte, or the last before 2 s without one), and what was read is checked
// against the file; the rate is the bytes read over that time. Runs take turns, medians of five.
#include "bench/engine/BenchSupport.h"
#include "bench/engine/CBenchMessages.h"
#include "bench/engine/CBenchOwner.h"
#include "bench/engine/CBenchUiThread.h"
#include "engine/CMidi.h"
#include "engine/mididriver/MidiDriverFactory.h"
#include "tests/support/CTempFolder.h"
#include "tests/support/alsa/CUsbMidiGadget.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kFileBytes = 1024 * 1024;
constexpr int kRuns = 5;
const char* const kWhat = "send of 1 MB to a USB-MIDI port, --cable-rate off (kernel USB-MIDI driver)";
const char* const kAim = ">= 0.80 of amidi -s, every try whole";

struct Outcome {
    double kbPerSecond = 0;  // the bytes read over the time to the last of them
    bool whole = false;      // the device side read exactly the file
};

// One try: send() runs while the device side reads; nothing when the send failed or nothing came.
template <typename Send>
std::optional<Outcome> Try(CUsbMidiGadget& gadget, const std::vector<std::uint8_t>& file, Send send, std::string& note)
{
    if (!gadget.Listen()) {
        note = "the device side cannot be read";
        return std::nullopt;
    }
    const auto start = bench::Clock::now();
    auto reading = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> read;
        auto last = bench::Clock::now();
        while (read.size() < file.size() && bench::Clock::now() - last < std::chrono::seconds(2)) {
            const std::vector<std::uint8_t> more =
                gadget.Read(file.size() - read.size(), std::chrono::milliseconds(50));
            if (!more.empty()) {
                read.insert(read.end(), more.begin(), more.end());
                last = bench::Clock::now();
            }
        }
        return std::pair{read, last};
    });
    const bool sent = send();
    const auto [read, last] = reading.get();
    if (!sent || read.empty()) {
        note = sent ? "nothing arrived" : "the send failed";
        return std::nullopt;
    }
    Outcome outcome;
    outcome.kbPerSecond = read.size() / 1024.0 / bench::Seconds(last - start);
    outcome.whole = read == file;
    note = outcome.whole
               ? bench::Format("whole, %.1f KB/s", outcome.kbPerSecond)
               : bench::Format("damaged: %zu of %zu bytes, %.1f KB/s", read.size(), file.size(), outcome.kbPerSecond);
    return outcome;
}

}  // namespace

int main()
{
    if (!CUsbMidiGadget::Present()) {
        bench::PrintRow("10u", kWhat, "no USB-MIDI gadget here (run it under scripts/with-alsa-vm --usb-midi)", "-",
                        "-", kAim, "n/a");
        return 0;
    }
    const auto amidi = bench::FindOnPath("amidi");
    setenv("JACK_NO_START_SERVER", "1", 1);

    const CTempFolder folder("bench_alsa_usb");
    const auto path = folder.Folder() / "dump.syx";
    const std::vector<std::uint8_t> file = bench::SysExStream(kFileBytes, 8192);
    bench::WriteFile(path, file);

    MidiDrivers drivers = CreateMidiDrivers();
    const int output = bench::FindOutput(*drivers.list, "USB MIDI Gadget:USB MIDI Gadget MIDI 1 (");
    if (output < 0) {
        bench::PrintRow("10u", kWhat, "no USB MIDI Gadget port", "-", "-", kAim, "n/a");
        return 0;
    }

    CBenchUiThread ui;
    CBenchOwner owner;
    CBenchMessages messages;
    std::unique_ptr<CMidi> engine;
    ui.Run([&] {
        engine = std::make_unique<CMidi>(&owner, ui.Dispatcher(), messages, *drivers.list, static_cast<unsigned>(-1),
                                         static_cast<unsigned>(output), 8192, 64);
        engine->SetCableRate(false);
    });

    std::vector<double> ours, theirs;
    int whole = 0, tries = 0, theirsWhole = 0;
    std::printf("%-4s %-32s %-32s\n", "run", "ours", "amidi -s");
    for (int run = 0; run < kRuns; ++run) {
        CUsbMidiGadget gadget;
        std::string oursNote, theirsNote = "amidi not found";
        owner.Reset();
        const std::optional<Outcome> oursTry = Try(
            gadget, file,
            [&] {
                ui.Run([&] {
                    engine->SetFileName(path.string());
                    engine->StartSend();
                });
                owner.WaitDone();
                const bool ok = owner.Sent() == static_cast<long>(kFileBytes) && messages.Count() == 0;
                ui.Run([&] { engine->StopTransfer(); });
                return ok;
            },
            oursNote);
        ++tries;
        if (oursTry) {
            ours.push_back(oursTry->kbPerSecond);
            whole += oursTry->whole;
        }
        if (amidi) {
            const std::optional<Outcome> theirsTry = Try(
                gadget, file,
                [&] {
                    return bench::TimeProgram({amidi->string(), "-p", CUsbMidiGadget::kHostSide, "-s", path.string()})
                        .has_value();
                },
                theirsNote);
            if (theirsTry) {
                theirs.push_back(theirsTry->kbPerSecond);
                theirsWhole += theirsTry->whole;
            }
        }
        std::printf("%-4d %-32s %-32s\n", run + 1, oursNote.c_str(), theirsNote.c_str());
        bench::PrintRow("10u" + std::to_string(run + 1), bench::Format("USB-MIDI send try %d", run + 1), oursNote,
                        "amidi -s " + theirsNote, "-", kAim, "n/a");
    }
    ui.Run([&] { engine.reset(); });

    if (ours.empty()) {
        bench::PrintRow("10u", kWhat, "no try arrived whole (see the log)", "-", "-", kAim, "short");
    } else if (theirs.empty()) {
        bench::PrintRow("10u", kWhat, bench::Format("%.1f KB/s", bench::Median(ours)),
                        amidi ? "amidi -s failed" : "amidi not found", "-", kAim, "n/a");
    } else {
        const double ratio = bench::Median(ours) / bench::Median(theirs);
        bench::PrintRow("10u", kWhat,
                        bench::Format("%.1f KB/s, %d of %d tries whole", bench::Median(ours), whole, tries),
                        bench::Format("amidi -s %.1f KB/s, %d of %d whole", bench::Median(theirs), theirsWhole,
                                      static_cast<int>(theirs.size())),
                        bench::Format("%.2f", ratio), kAim, bench::Verdict(ratio >= 0.8 && whole == tries));
    }
    return 0;
}
