#include "bench/jack/CLatencyTester.h"

CLatencyTester::CLatencyTester(unsigned samples)
{
    // Bounded: a try whose client hangs (seen once on a loaded machine, with its own message
    // time-out not firing) is ended and reported as failed instead of stopping the benchmark.
    const std::string command =
        "timeout " + std::to_string(kBoundSeconds) + " " + kClient + " -s " + std::to_string(samples) + " 2>&1";
    pipe_ = popen(command.c_str(), "r");
    if (pipe_)
        reader_ = std::thread([this] { Read(); });
    else
        finished_.store(true);
}

CLatencyTester::~CLatencyTester()
{
    if (reader_.joinable())
        reader_.join();
    if (pipe_)
        pclose(pipe_);
}

std::optional<CLatencyTester::Latency> CLatencyTester::Result()
{
    std::lock_guard lock(mutex_);
    Latency latency;
    if (!Find("Average latency: ", latency.averageMs) || !Find("Lowest latency: ", latency.lowestMs) ||
        !Find("Highest latency: ", latency.highestMs)) {
        std::fprintf(stderr, "%s said:\n%s\n", kClient, output_.c_str());
        return std::nullopt;
    }
    return latency;
}

void CLatencyTester::Read()
{
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe_)) {
        std::lock_guard lock(mutex_);
        output_ += buffer;
    }
    finished_.store(true);
}

bool CLatencyTester::Find(const std::string& label, double& value) const
{
    const auto at = output_.find(label);
    return at != std::string::npos && std::sscanf(output_.c_str() + at + label.size(), "%lf", &value) == 1;
}
