// How far a transfer has come: the fraction of a send, the rate over the last seconds and the
// time left, the time since a receive's first byte, and the texts that say so. No GUI toolkit;
// not thread-safe: one thread feeds and reads it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

class CTransferProgress {
public:
    using Clock = std::chrono::steady_clock;

    // window: how far back the rate looks.
    explicit CTransferProgress(Clock::duration window = std::chrono::seconds(3));

    // A new transfer of total bytes (0: not known, as for a receive) starting at now.
    void Start(Clock::time_point now, std::uint64_t total);
    // The running count of bytes transferred at now.
    void Update(Clock::time_point now, std::uint64_t done);

    std::uint64_t Done() const { return done_; }
    std::uint64_t Total() const { return total_; }
    // Done over the total, 0 to 1; 0 while the total is not known.
    double Fraction() const;
    // Bytes a second over the last window; none until two counts are a tenth of a second apart.
    std::optional<double> BytesPerSecond() const;
    // The seconds the rest of a send needs at that rate; none without a rate or a total.
    std::optional<double> SecondsLeft() const;
    // Since the first count above 0; none before it.
    std::optional<Clock::duration> SinceFirstByte(Clock::time_point now) const;

    // "N of M bytes, about T left" (T as DurationText gives it, rounded up to a whole second),
    // "N of M bytes" while no rate is known.
    std::string SendText() const;
    // "N bytes, K messages, T since the first byte", the last part once a byte has come: T is
    // "S.s s" below a minute, else as DurationText gives it.
    std::string ReceiveText(Clock::time_point now, std::uint64_t messages) const;

    // A span of whole seconds as people read it: "40 s", "53 min 40 s", "2 h 5 min 0 s".
    static std::string DurationText(std::uint64_t seconds);

    // The time left, for the window and the command line alike: the seconds the rest of total
    // needs after done at bytesPerSecond; none without a total or a rate above 0.
    static std::optional<double> SecondsLeft(std::uint64_t done, std::uint64_t total, double bytesPerSecond);
    // "T left", T the seconds rounded up to a whole second as DurationText gives it.
    static std::string LeftText(double seconds);

private:
    struct Sample {
        Clock::time_point time;
        std::uint64_t done;
    };

    Clock::duration window_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    std::optional<Clock::time_point> firstByte_;
    std::deque<Sample> samples_;  // oldest first; the first may be older than the window
};
