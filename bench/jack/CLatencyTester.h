// jack_midi_latency_test run in the background: it waits for its ports "jack_midi_latency_test:in"
// and ":out" to be connected, sends messages one at a time around the loop and prints the round
// trip's figures, which this keeps.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CLatencyTester {
public:
    static constexpr const char* kClient = "jack_midi_latency_test";
    static constexpr int kBoundSeconds = 120;  // for one run of it

    struct Latency {
        double averageMs = 0, lowestMs = 0, highestMs = 0;
    };

    explicit CLatencyTester(unsigned samples);
    // Waits for the program to end.
    ~CLatencyTester();
    CLatencyTester(const CLatencyTester&) = delete;
    CLatencyTester& operator=(const CLatencyTester&) = delete;

    bool Finished() const { return finished_.load(); }
    // The figures once finished; nullopt (and what it printed, to stderr) when it gave none.
    std::optional<Latency> Result();

private:
    void Read();
    bool Find(const std::string& label, double& value) const;

    FILE* pipe_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::string output_;
    std::atomic<bool> finished_{false};
};
