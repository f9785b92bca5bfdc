// The summary window's message list of a file of 100 000 messages (the virtual instrument's bank
// 12 500 times, 26 MB), from the start of the read to the window on the screen, beside what
// --check takes for the same file: the same read without the list. Medians of 5 runs each,
// taking turns. Under an X server: scripts/with-xvfb <build>/bench/summary/bench_message_list
#include "bench/engine/BenchSupport.h"
#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "flows/CSummaryDlg.h"
#include "summary/CSysExFileCheck.h"
#include "summary/SysExSummary.h"
#include "tests/support/CTempFolder.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kTries = 5;
constexpr std::size_t kCopies = 12500;

// What --check does: the summary, read in pieces on the file worker, waited for.
double CheckSeconds(const std::string& path)
{
    const auto start = bench::Clock::now();
    const CSysExFileCheck check(path);
    while (!check.Wait(1s)) {}
    if (!check.Summary())
        return -1;
    return bench::Seconds(bench::Clock::now() - start);
}

// What the window does: the summary with its list, then the window built and shown.
double ListSeconds(const std::string& path, std::size_t& rows)
{
    const auto start = bench::Clock::now();
    const CSysExFileCheck check(path, {}, {}, true);
    while (!check.Wait(1s)) {}
    std::optional<SysExSummary> summary = check.Summary();
    if (!summary)
        return -1;
    rows = summary->list.size();
    auto* window =
        new CSummaryDlg(nullptr, path, SysExSummaryText(*summary), std::move(summary->list), CSummaryDlg::Actions{});
    window->Show();
    while (!window->IsShownOnScreen())
        wxTheApp->Yield(true);
    window->Update();
    wxTheApp->Yield(true);
    const double seconds = bench::Seconds(bench::Clock::now() - start);
    window->Destroy();
    wxTheApp->Yield(true);
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = "message list of a 100 000-message file (Xvfb)";
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "wxWidgets could not start: no display? Run it under scripts/with-xvfb.\n");
        bench::PrintRow("14", what, "no display", "-", "-", "<= 2x --check", "n/a");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);

    const CTempFolder folder("bench_message_list");
    const std::string path = (folder.Folder() / "many.syx").string();
    {
        const std::vector<std::uint8_t> bank = CVirtualInstrument::DemoBank();
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < kCopies; ++i)
            out.write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    }
    std::vector<double> checks;
    std::vector<double> lists;
    std::size_t rows = 0;
    for (int i = 0; i < kTries; ++i) {
        checks.push_back(CheckSeconds(path));
        lists.push_back(ListSeconds(path, rows));
        std::printf("try %d: --check %.3f s, list %.3f s (%zu rows)\n", i + 1, checks.back(), lists.back(), rows);
    }
    const double check = bench::Median(checks);
    const double list = bench::Median(lists);
    if (check <= 0 || list <= 0) {
        bench::PrintRow("14", what, "failed (see the log)", "-", "-", "<= 2x --check", "n/a");
        wxEntryCleanup();
        return 1;
    }
    const double ratio = list / check;
    bench::PrintRow("14", what, bench::Format("%.3f s", list), bench::Format("--check %.3f s", check),
                    bench::Format("%.2f", ratio), "<= 2x --check", bench::Verdict(ratio <= 2.0));
    wxEntryCleanup();
    return 0;
}
