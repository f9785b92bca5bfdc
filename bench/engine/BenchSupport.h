// What the benchmarks share: the row format that scripts/bench gathers into its table, order
// statistics, the process's memory and processor time, test data, and timing another program.
#pragma once

#include "engine/mididriver/CMidiDriverList.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// One line of the table, on stdout: "row" and the fields, separated by tabs. verdict is "meets",
// "short", or a word saying why there is none ("n/a").
void PrintRow(const std::string& number, const std::string& what, const std::string& ours, const std::string& peer,
              const std::string& ratio, const std::string& aim, const std::string& verdict);
inline std::string Verdict(bool meets)
{
    return meets ? "meets" : "short";
}
// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

double Seconds(Clock::duration duration);
double Median(std::vector<double> values);
// The value below which fraction (0..1) of the values lie, nearest rank.
double Percentile(std::vector<double> values, double fraction);

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long StatusKb(const std::string& field, const std::string& pid = "self");
// Lets VmHWM start again from the present resident size.
bool ResetPeakResident();
// User and system time of the whole process, in seconds.
double ProcessCpuSeconds();
// The times a thread of the process has gone to sleep waiting (voluntary context switches).
long ProcessSleeps();

// count bytes of SysEx messages of messageLength bytes each (F0, data, F7), the last one cut
// short to fit; the data differ from message to message.
std::vector<std::uint8_t> SysExStream(std::size_t count, std::size_t messageLength);
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Writes total bytes by repeating pattern.
void WriteRepeated(const std::filesystem::path& path, const std::vector<std::uint8_t>& pattern, std::uint64_t total);

std::optional<std::filesystem::path> FindOnPath(std::string_view name);
// Runs argv[0] with the arguments, stdout and stderr to /dev/null; its wall time, nothing when it
// cannot start or fails.
std::optional<double> TimeProgram(const std::vector<std::string>& argv);
// This process's environment, with each "NAME=value" of settings in place of NAME's own.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& settings);
// Starts argv[0] with the arguments in EnvironmentWith(settings), its output left as ours; the
// child's process id, 0 when it cannot start. The caller waits for it.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& settings);

// A program's run to its end: whether it ended and how, its wall time in seconds and its peak
// resident memory in kB (the kernel's ru_maxrss).
struct ProgramRun {
    bool ended = false;
    int status = -1;  // the exit status; -1 when a signal ended it
    double seconds = 0;
    long peakKb = 0;
};
// Runs argv as Spawn does and waits for it.
ProgramRun RunMeasured(const std::vector<std::string>& argv, const std::vector<std::string>& settings);

// The device id of the port of that full name in the drivers' input or output list, from a
// fresh list; nothing when it is not there.
std::optional<unsigned> DeviceId(CMidiDriverList& drivers, const std::string& port, bool input);
// The device id of the first output whose name holds namePart, -1 when there is none.
int FindOutput(CMidiDriver& driver, const std::string& namePart);

}  // namespace bench
