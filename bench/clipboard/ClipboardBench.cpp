// Copy To Clipboard of a 64 MB file as a user meets it: CMidi::CopyFileToClipboard through the
// desktop clipboard class (CWxClipboard) under an X server, with the process's peak memory over
// the copy, then the whole text read back by another X client (xclip, which takes a selection
// this large in INCR pieces) and compared byte for byte. Beside it in the same run: xxd on the
// same file, a memcpy of the text's size into fresh memory (the machine's limit for making the
// text), and the converter alone on bytes already in memory. Every try is printed, failures too,
// and is a row of its own: its copy against its xxd run, and the peak memory of its copy and of
// the paste after it.
#include "app/CWxClipboard.h"
#include "bench/engine/BenchSupport.h"
#include "bench/engine/CBenchMessages.h"
#include "bench/engine/CBenchOwner.h"
#include "engine/CMidi.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "engine/platform/CDispatcher.h"
#include "hextext/CClipboardText.h"
#include "hextext/HexText.h"
#include "tests/support/CTempFolder.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

namespace {

constexpr std::size_t kFileSize = std::size_t{64} << 20;
constexpr int kTries = 5;
constexpr double kMegabyte = 1024.0 * 1024.0;

// What another client read of the clipboard, compared with the text it should be.
struct ReadBack {
    bool started = false;
    int status = -1;
    std::uint64_t bytes = 0;
    std::uint64_t firstDifference = UINT64_MAX;  // none when whole and equal
    double seconds = 0;
    long peakGrowthKb = 0;  // the program's, while it served the text
};

// Runs xclip with its output on a pipe, reading it on a thread while this thread runs wx's event
// loop, which serves the selection.
ReadBack ReadClipboardBack(const std::vector<std::uint8_t>& file, std::size_t textLength)
{
    ReadBack result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execlp("xclip", "xclip", "-o", "-selection", "clipboard", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return result;
    }
    result.started = true;
    bench::ResetPeakResident();
    const long before = bench::StatusKb("VmRSS");
    const auto start = bench::Clock::now();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        // The expected text is made a line block at a time beside what arrives.
        constexpr std::size_t kPiece = 16 * 4096;
        std::vector<char> expected(ClipboardTextLength(kPiece));
        std::vector<char> got(expected.size());
        std::size_t fileAt = 0;
        std::size_t have = 0;  // expected characters not yet compared
        std::size_t at = 0;    // into expected
        for (;;) {
            if (at == have) {
                const std::size_t n = std::min(kPiece, file.size() - std::min(fileAt, file.size()));
                WriteClipboardText(file.data() + fileAt, n, expected.data(), false);
                fileAt += n;
                have = ClipboardTextLength(n);
                at = 0;
            }
            const ssize_t n = ::read(pipeFds[0], got.data(), std::max<std::size_t>(have - at, 1));
            if (n <= 0)
                break;
            const std::size_t count = static_cast<std::size_t>(n);
            if (result.firstDifference == UINT64_MAX) {
                if (count > have - at || std::memcmp(got.data(), expected.data() + at, count) != 0)
                    result.firstDifference = result.bytes;
            }
            result.bytes += count;
            at = std::min(have, at + count);
        }
        done = true;
    });
    while (!done) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    reader.join();
    result.seconds = bench::Seconds(bench::Clock::now() - start);
    result.peakGrowthKb = bench::StatusKb("VmHWM") - before;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (result.bytes != textLength && result.firstDifference == UINT64_MAX)
        result.firstDifference = result.bytes;
    return result;
}

// The machine's limit for making the text: its size copied into fresh memory, page faults and all.
double TimeMemcpy(const std::vector<std::uint8_t>& source, std::size_t length)
{
    const auto start = bench::Clock::now();
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return -1;
    auto* out = static_cast<std::uint8_t*>(p);
    for (std::size_t at = 0; at < length; at += source.size())
        std::memcpy(out + at, source.data(), std::min(source.size(), length - at));
    const double seconds = bench::Seconds(bench::Clock::now() - start);
    volatile std::uint8_t sink = out[length / 2];
    (void)sink;
    ::munmap(p, length);
    return seconds;
}

// The converter alone: the text of bytes already in memory, into the buffer the copy uses.
double TimeConverter(const std::vector<std::uint8_t>& bytes)
{
    const auto start = bench::Clock::now();
    CClipboardText text = CClipboardText::ForBytes(bytes.size());
    text.AppendHex(bytes.data(), bytes.size());
    const double seconds = bench::Seconds(bench::Clock::now() - start);
    volatile char sink = text.Data()[text.Size() / 2];
    (void)sink;
    return seconds;
}

std::string Ratio(double value, int decimals)
{
    return bench::Format("%.*f", decimals, value);
}

struct TryRow {
    std::string number, what, ours, peer, ratio, aim, verdict;
};

}  // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "wxWidgets could not start: no display? Run it under scripts/with-xvfb.\n");
        bench::PrintRow("4a", "Copy To Clipboard of a 64 MB file", "no display", "-", "-", "<= 2x memcpy", "n/a");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);

    const CTempFolder folder("bench_clipboard");
    const std::filesystem::path path = folder.Folder() / "random.syx";
    std::vector<std::uint8_t> bytes(kFileSize);
    std::mt19937_64 random(0x5E7E5u);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    bench::WriteFile(path, bytes);
    const std::size_t textLength = ClipboardTextLength(kFileSize);
    const double textMb = static_cast<double>(textLength) / kMegabyte;
    const std::optional<std::filesystem::path> xxd = bench::FindOnPath("xxd");
    const bool haveXclip = bench::FindOnPath("xclip").has_value();

    CDispatcher dispatcher;
    CBenchMessages messages;
    CBenchOwner owner;
    CVirtualDriver driver;
    CMidi engine(&owner, dispatcher, messages, driver, 0, 0, 8192, 64);
    CWxClipboard clipboard;

    std::vector<double> ours, limit, converter, theirs;
    std::vector<double> peakRatio, pastePeakRatio;
    std::vector<TryRow> tryRows;  // 4b and 4f of each try, after the summary rows
    int wholeReads = 0, failedTries = 0;
    std::printf("64 MB file, text %zu bytes (%.1f MB); MB = 2^20 bytes; times in seconds\n", textLength, textMb);
    std::printf("%-4s %9s %9s %9s %9s %12s %12s %12s %9s %s\n", "try", "copy", "memcpy", "convert", "xxd",
                "copy peak kB", "read bytes", "serve peak kB", "read s", "read back");
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        const double memcpySeconds = TimeMemcpy(bytes, textLength);
        const double convertSeconds = TimeConverter(bytes);
        std::optional<double> xxdSeconds;
        if (xxd)
            xxdSeconds = bench::TimeProgram({xxd->string(), "-u", "-g1", "-c16", path.string()});

        const int messagesBefore = messages.Count();
        bench::ResetPeakResident();
        const long residentBefore = bench::StatusKb("VmRSS");
        const auto start = bench::Clock::now();
        engine.CopyFileToClipboard(path.string(), clipboard);
        // A copy that takes longer than the window waits for ends through the event loop.
        while (engine.IsTransferRunning())
            dispatcher.PumpFor(std::chrono::milliseconds(1));
        dispatcher.Pump();
        const double copySeconds = bench::Seconds(bench::Clock::now() - start);
        const long copyPeakKb = bench::StatusKb("VmHWM") - residentBefore;
        const bool copied = messages.Count() == messagesBefore;

        ReadBack back;
        if (copied && haveXclip)
            back = ReadClipboardBack(bytes, textLength);
        const bool whole =
            back.started && back.status == 0 && back.bytes == textLength && back.firstDifference == UINT64_MAX;
        std::string verdict = !copied      ? "copy failed (a message was shown)"
                              : !haveXclip ? "xclip not found"
                              : whole      ? "whole, byte for byte"
                                           : bench::Format("FAILED: status %d, %llu bytes, first difference at %llu",
                                                           back.status, static_cast<unsigned long long>(back.bytes),
                                                           static_cast<unsigned long long>(back.firstDifference));
        std::printf("%-4d %9.3f %9.3f %9.3f %9s %12ld %12llu %12ld %9.3f %s\n", attempt, copySeconds, memcpySeconds,
                    convertSeconds, xxdSeconds ? bench::Format("%.3f", *xxdSeconds).c_str() : "-", copyPeakKb,
                    static_cast<unsigned long long>(back.bytes), back.peakGrowthKb, back.seconds, verdict.c_str());
        std::fflush(stdout);
        limit.push_back(memcpySeconds);
        converter.push_back(convertSeconds);
        if (xxdSeconds)
            theirs.push_back(*xxdSeconds);
        if (!copied) {
            ++failedTries;
            continue;
        }
        ours.push_back(copySeconds);
        peakRatio.push_back(static_cast<double>(copyPeakKb) * 1024.0 / static_cast<double>(textLength));
        wholeReads += whole;
        const double fileMbTry = static_cast<double>(kFileSize) / kMegabyte;
        const std::string n = std::to_string(attempt);
        if (xxdSeconds)
            tryRows.push_back({"4b" + n, "Copy To Clipboard against xxd, try " + n,
                               bench::Format("%.0f MB/s", fileMbTry / copySeconds),
                               bench::Format("xxd %.1f MB/s", fileMbTry / *xxdSeconds),
                               Ratio(*xxdSeconds / copySeconds, 1), ">= 10x xxd",
                               bench::Verdict(*xxdSeconds >= 10 * copySeconds)});
        if (whole) {
            // The copy's growth (the text) and the paste's on top of it. Measured apart because the
            // copy frees the text of the try before once the clipboard holds the new one.
            const long growthKb = copyPeakKb + back.peakGrowthKb;
            const double ratio = static_cast<double>(growthKb) * 1024.0 / static_cast<double>(textLength);
            pastePeakRatio.push_back(ratio);
            tryRows.push_back({"4f" + n, "peak memory over the copy and a paste, try " + n,
                               bench::Format("%.0f MB", static_cast<double>(growthKb) / 1024.0),
                               bench::Format("text %.1f MB", textMb), Ratio(ratio, 2), "<= 1.2x the text",
                               bench::Verdict(ratio <= 1.2)});
        }
    }

    const double fileMb = static_cast<double>(kFileSize) / kMegabyte;
    const std::string failures = failedTries ? bench::Format(", %d of %d tries failed", failedTries, kTries) : "";
    if (ours.empty()) {
        bench::PrintRow("4a", "Copy To Clipboard of a 64 MB file (Xvfb)", "every try failed", "-", "-", "<= 2x memcpy",
                        "n/a");
        return 1;
    }
    const double copy = bench::Median(ours);
    const double memcpyLimit = bench::Median(limit);
    bench::PrintRow("4a", "Copy To Clipboard of a 64 MB file (Xvfb)",
                    bench::Format("%.3f s, %.0f MB/s%s", copy, fileMb / copy, failures.c_str()),
                    bench::Format("memcpy of the text %.3f s", memcpyLimit), Ratio(copy / memcpyLimit, 2),
                    "<= 2x memcpy", bench::Verdict(copy <= 2 * memcpyLimit));
    if (theirs.empty()) {
        bench::PrintRow("4b", "Copy To Clipboard against xxd", bench::Format("%.0f MB/s", fileMb / copy),
                        "xxd not found or failed", "-", ">= 10x xxd", "n/a");
    } else {
        const double xxdSeconds = bench::Median(theirs);
        bench::PrintRow("4b", "Copy To Clipboard against xxd", bench::Format("%.0f MB/s", fileMb / copy),
                        bench::Format("xxd %.1f MB/s", fileMb / xxdSeconds), Ratio(xxdSeconds / copy, 1), ">= 10x xxd",
                        bench::Verdict(xxdSeconds >= 10 * copy));
    }
    const double peak = *std::max_element(peakRatio.begin(), peakRatio.end());
    bench::PrintRow("4c", "peak memory of the copy (VmHWM growth)", bench::Format("%.0f MB at most", peak * textMb),
                    bench::Format("text %.1f MB", textMb), Ratio(peak, 2), "<= 1.1x the text",
                    bench::Verdict(peak <= 1.1));
    bench::PrintRow("4d", "text read back by xclip, byte for byte",
                    haveXclip ? bench::Format("%d of %zu tries whole", wholeReads, ours.size()) : "xclip not found",
                    bench::Format("%zu bytes each", textLength), "-", "every try whole",
                    haveXclip ? bench::Verdict(wholeReads == static_cast<int>(ours.size())) : "n/a");
    if (pastePeakRatio.empty()) {
        bench::PrintRow("4f", "peak memory over the copy and a paste", "no paste read the text whole", "-", "-",
                        "<= 1.2x the text", "n/a");
    } else {
        const double pastePeak = *std::max_element(pastePeakRatio.begin(), pastePeakRatio.end());
        bench::PrintRow("4f", "peak memory over the copy and a paste",
                        bench::Format("%.0f MB at most, %zu tries", pastePeak * textMb, pastePeakRatio.size()),
                        bench::Format("text %.1f MB", textMb), Ratio(pastePeak, 2), "<= 1.2x the text",
                        bench::Verdict(pastePeak <= 1.2));
    }
    for (const TryRow& r : tryRows)
        bench::PrintRow(r.number, r.what, r.ours, r.peer, r.ratio, r.aim, r.verdict);
    const double convert = bench::Median(converter);
    bench::PrintRow("4e", "converter alone, bytes in memory",
                    bench::Format("%.3f s, %.0f MB/s", convert, fileMb / convert),
                    bench::Format("memcpy of the text %.3f s", memcpyLimit), Ratio(convert / memcpyLimit, 2),
                    "<= 2x memcpy", bench::Verdict(convert <= 2 * memcpyLimit));
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
