// The progress line of a transfer without a window: one line on a terminal, rewritten in place
// ("\r") at most ten times a second, with the bytes, and for a send the share done and the time
// left. Ended with a line end before anything else is written and when the transfer ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

class CProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // enabled false: writes nothing at all (the error stream is not a terminal).
    CProgressLine(std::ostream& err, bool enabled);

    // verb: "Sent" or "Received"; total: the bytes expected, when known.
    void Start(std::string verb, std::optional<std::uint64_t> total, Clock::time_point now = Clock::now());
    // Writes the figure now, or when Tick finds it due (ten times a second at most).
    void Update(std::uint64_t bytes, Clock::time_point now = Clock::now());
    // Writes a figure that Update could not write yet once its time has come: call it often
    // while the transfer runs, so that the line never lags behind a figure that came early.
    void Tick(Clock::time_point now = Clock::now());
    // Writes the last figure and the line end, once.
    void End();

    // The text of the line, without "\r": "Sent 1024 of 2104 bytes, 48%, 2 s left".
    std::string Text(std::uint64_t bytes, Clock::time_point now) const;

private:
    void Write(Clock::time_point now);

    std::ostream& err_;
    const bool enabled_;
    bool open_ = false;
    std::string verb_;
    std::optional<std::uint64_t> total_;
    Clock::time_point start_{};
    Clock::time_point lastWrite_{};
    std::uint64_t bytes_ = 0;
    bool unwritten_ = false;  // bytes_ came too soon after the last write
    std::size_t lastWidth_ = 0;
};
