/*
 * Measures and reports for the benchmark programs: it makes test data, finds and runs other
 * programs, reads this process's memory and CPU figures from the kernel, and prints result rows. A
 * typical run writes a generated stream to disk, times the program's own work and a peer found on
 * PATH over several tries, then reduces the times to a median for a row. The functions share no
 * state of their own, but they act on the process's environment, standard output and peak memory
 * mark. Most failures come back as an empty or negative result, so that a benchmark can report a
 * missing peer and go on; the file writers throw instead.
 */
#include "bench/engine/BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace bench {

// The columns are split by tabs and the row ends at the newline, so no argument may contain
// either.
void PrintRow(const std::string& number, const std::string& what, const std::string& ours, const std::string& peer,
              const std::string& ratio, const std::string& aim, const std::string& verdict)
{
    std::printf("row\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", number.c_str(), what.c_str(), ours.c_str(), peer.c_str(),
                ratio.c_str(), aim.c_str(), verdict.c_str());
    // Flushed at once so that the row keeps its place among the output of child programs and
    // survives a later crash.
    std::fflush(stdout);
}

// The result is cut at 511 characters, which is what the buffer holds beside its terminator.
std::string Format(const char* format, ...)
{
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

double Median(std::vector<double> values)
{
    return Percentile(std::move(values), 0.5);
}

// Nearest rank, without interpolation: for five values and 0.5 the rank is ceil(2.5) = 3, the
// middle one; for four it is 2, the lower of the middle pair. No values give 0.
double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(fraction * static_cast<double>(values.size()));
    const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return values[std::min(index, values.size() - 1)];
}

// The colon in the key keeps a field from matching a longer name that starts the same way. strtol
// skips the blanks before the number and stops at the unit; -1 means no such process or field.
long StatusKb(const std::string& field, const std::string& pid)
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    const std::string key = field + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}

// Writing 5 to clear_refs sets VmHWM back to the present resident size, so a later reading covers
// only what came after. The flush makes a refused write show in the result.
bool ResetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5\n";
    clear.flush();
    return static_cast<bool>(clear);
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Voluntary context switches since the process began, so a caller takes the difference of two
// readings.
long ProcessSleeps()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// Gives exactly count bytes, the last message being cut to fit: count 10 with messageLength 4
// gives messages of 4, 4 and 2 bytes. The fixed seed makes every call with the same arguments
// return the same bytes.
std::vector<std::uint8_t> SysExStream(std::size_t count, std::size_t messageLength)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count);
    std::uint32_t seed = 1;
    while (bytes.size() < count) {
        const std::size_t length = std::min(messageLength, count - bytes.size());
        // Manufacturer 7E (universal, non-real-time): nothing the virtual instrument takes in.
        bytes.push_back(0xF0);
        for (std::size_t i = 1; i + 1 < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The mask keeps data bytes below 0x80, so none can be taken for a status byte that
            // ends the message early.
            bytes.push_back(i == 1 ? 0x7E : static_cast<std::uint8_t>((seed >> 16) & 0x7F));
        }
        if (length > 1)
            bytes.push_back(0xF7);
    }
    return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The last copy is cut to reach total: a 4-byte pattern and total 10 write 4, 4 and 2 bytes. The
// pattern must not be empty, as written advances by its size.
void WriteRepeated(const std::filesystem::path& path, const std::vector<std::uint8_t>& pattern, std::uint64_t total)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t written = 0; written < total && out;) {
        const std::uint64_t n = std::min<std::uint64_t>(pattern.size(), total - written);
        out.write(reinterpret_cast<const char*>(pattern.data()), static_cast<std::streamsize>(n));
        written += n;
    }
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::filesystem::path> FindOnPath(std::string_view name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    std::string_view rest = path;
    for (;;) {
        const std::size_t colon = rest.find(':');
        // An empty PATH entry stands for the current directory.
        const std::string_view dir = rest.substr(0, colon);
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        std::error_code error;
        // Directories can pass the X_OK test too, hence the second check.
        if (access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate, error))
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// posix_spawn does not search PATH, so argv[0] must be a path, such as FindOnPath gives. Output
// goes to /dev/null to keep terminal speed out of the time.
std::optional<double> TimeProgram(const std::vector<std::string>& argv)
{
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& argument : copies)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int error = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = Seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return seconds;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& settings)
{
    // Keeps the equals sign, so "A=1" gives "A=" and does not match "AB=1".
    const auto nameOf = [](const std::string& variable) { return variable.substr(0, variable.find('=') + 1); };
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        if (std::none_of(settings.begin(), settings.end(),
                         [&](const std::string& setting) { return nameOf(setting) == nameOf(text); }))
            variables.push_back(text);
    }
    variables.insert(variables.end(), settings.begin(), settings.end());
    return variables;
}

// Returns 0 on failure; otherwise the caller must wait for the child.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& settings)
{
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = EnvironmentWith(settings);
    const auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> result;
        for (std::string& text : strings)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    };
    std::vector<char*> argp = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    pid_t pid = 0;
    return posix_spawn(&pid, argp[0], nullptr, nullptr, argp.data(), envp.data()) == 0 ? pid : 0;
}

ProgramRun RunMeasured(const std::vector<std::string>& argv, const std::vector<std::string>& settings)
{
    ProgramRun run;
    const auto start = Clock::now();
    const pid_t pid = Spawn(argv, settings);
    if (pid == 0)
        return run;
    int status = 0;
    // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would mix in earlier ones.
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = Seconds(Clock::now() - start);
    run.ended = true;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKb = usage.ru_maxrss;
    return run;
}

std::optional<unsigned> DeviceId(CMidiDriverList& drivers, const std::string& port, bool input)
{
    const unsigned count = input ? drivers.InGetNumDevs() : drivers.OutGetNumDevs();
    for (unsigned id = 0; id < count; ++id) {
        std::string name;
        if ((input ? drivers.InGetDevName(id, name) : drivers.OutGetDevName(id, name)) == MMSYSERR_NOERROR &&
            name == port)
            return id;
    }
    return std::nullopt;
}

int FindOutput(CMidiDriver& driver, const std::string& namePart)
{
    for (unsigned id = 0; id < driver.OutGetNumDevs(); ++id) {
        std::string name;
        if (driver.OutGetDevName(id, name) == MMSYSERR_NOERROR && name.find(namePart) != std::string::npos)
            return static_cast<int>(id);
    }
    return -1;
}

}  // namespace bench
