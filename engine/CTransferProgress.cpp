/*
 * Works out a transfer's rate from a short queue of timed byte counts, and the time left and the
 * progress texts from that rate. Start puts in a first sample of 0 bytes, each Update adds one and
 * drops those that the window no longer needs, and the rate is the slope between the oldest and
 * the newest. Start must come before the first Update, or the rate has no starting point.
 */
#include "engine/CTransferProgress.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr auto kShortestSpan = std::chrono::milliseconds(100);

}  // namespace

CTransferProgress::CTransferProgress(Clock::duration window) : window_(window) {}

void CTransferProgress::Start(Clock::time_point now, std::uint64_t total)
{
    total_ = total;
    done_ = 0;
    firstByte_.reset();
    samples_.assign(1, Sample{now, 0});
}

void CTransferProgress::Update(Clock::time_point now, std::uint64_t done)
{
    done_ = done;
    if (done > 0 && !firstByte_)
        firstByte_ = now;
    // With a window of 3 s and samples at 0, 1, 2, 3 and 4 s, the update at 4 s drops the one at 0
    // and keeps the one at 1. Two samples are kept however old they are, so a rate remains after a
    // long gap between updates.
    samples_.push_back(Sample{now, done});
    // Keep one sample at or before the window's start, so that the rate spans the whole window.
    while (samples_.size() > 2 && samples_[1].time <= now - window_)
        samples_.pop_front();
}

double CTransferProgress::Fraction() const
{
    if (total_ == 0)
        return 0.0;
    return done_ >= total_ ? 1.0 : static_cast<double>(done_) / static_cast<double>(total_);
}

std::optional<double> CTransferProgress::BytesPerSecond() const
{
    if (samples_.size() < 2)
        return std::nullopt;
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    // The shortest span keeps the division below away from zero and from wild rates at the start.
    // A count that went backwards gives no rate, as the unsigned subtraction would wrap to a huge
    // number.
    if (last.time - first.time < kShortestSpan || last.done < first.done)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(last.time - first.time).count();
    return static_cast<double>(last.done - first.done) / seconds;
}

std::optional<double> CTransferProgress::SecondsLeft() const
{
    const std::optional<double> rate = BytesPerSecond();
    if (!rate)
        return std::nullopt;
    return SecondsLeft(done_, total_, *rate);
}

std::optional<double> CTransferProgress::SecondsLeft(std::uint64_t done, std::uint64_t total, double bytesPerSecond)
{
    if (total == 0 || bytesPerSecond <= 0.0)
        return std::nullopt;
    // A count past the total means nothing is left; the plain subtraction would wrap. With 3000 of
    // 10000 bytes done at 2000 bytes a second, 3.5 s are left, which LeftText shows as "4 s left".
    const std::uint64_t left = done >= total ? 0 : total - done;
    return static_cast<double>(left) / bytesPerSecond;
}

std::string CTransferProgress::LeftText(double seconds)
{
    return DurationText(static_cast<std::uint64_t>(std::ceil(seconds))) + " left";
}

std::optional<CTransferProgress::Clock::duration> CTransferProgress::SinceFirstByte(Clock::time_point now) const
{
    if (!firstByte_)
        return std::nullopt;
    return now - *firstByte_;
}

std::string CTransferProgress::SendText() const
{
    std::string text = std::to_string(done_) + " of " + std::to_string(total_) + " bytes";
    if (const std::optional<double> left = SecondsLeft())
        text += ", about " + LeftText(*left);
    return text;
}

std::string CTransferProgress::ReceiveText(Clock::time_point now, std::uint64_t messages) const
{
    std::string text = std::to_string(done_) + (done_ == 1 ? " byte, " : " bytes, ") + std::to_string(messages) +
                       (messages == 1 ? " message" : " messages");
    if (const std::optional<Clock::duration> since = SinceFirstByte(now)) {
        const double seconds = std::chrono::duration<double>(*since).count();
        if (seconds < 60.0) {
            char shown[32];
            std::snprintf(shown, sizeof shown, "%.1f s", seconds);
            text += std::string(", ") + shown + " since the first byte";
        } else {
            // The cast drops the fraction, so 75.9 s reads "1 min 15 s": elapsed time is rounded
            // down, time left up.
            text += ", " + DurationText(static_cast<std::uint64_t>(seconds)) + " since the first byte";
        }
    }
    return text;
}

std::string CTransferProgress::DurationText(std::uint64_t seconds)
{
    // 7500 s gives 0 s, then 7500 / 60 % 60 = 5 min, then 2 h: "2 h 5 min 0 s". Once a larger unit
    // appears, the smaller ones stay even when they are 0.
    std::string s = std::to_string(seconds % 60) + " s";
    if (seconds < 60)
        return s;
    std::string minutes = std::to_string(seconds / 60 % 60) + " min " + s;
    if (seconds < 3600)
        return minutes;
    return std::to_string(seconds / 3600) + " h " + minutes;
}
