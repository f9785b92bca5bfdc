/*
 * Turns byte counts into one terminal line that is rewritten in place. Start sets up a transfer
 * and writes its first figure, Update stores the newest count, and Tick writes it once the last
 * write is far enough back, so a count that came too soon waits for a later Tick or for End. When
 * output is disabled, Start leaves the line closed, and Tick and End then write nothing.
 */
#include "app/headless/CProgressLine.h"

#include "engine/CTransferProgress.h"

#include <utility>

namespace {

constexpr auto kMinInterval = std::chrono::milliseconds(100);

}  // namespace

CProgressLine::CProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

void CProgressLine::Start(std::string verb, std::optional<std::uint64_t> total, Clock::time_point now)
{
    verb_ = std::move(verb);
    total_ = total;
    start_ = now;
    bytes_ = 0;
    lastWidth_ = 0;
    open_ = enabled_;
    // Dated one interval back, so that the first Update is due at once.
    lastWrite_ = now - kMinInterval;
    Update(0, now);
}

void CProgressLine::Update(std::uint64_t bytes, Clock::time_point now)
{
    bytes_ = bytes;
    unwritten_ = true;
    Tick(now);
}

void CProgressLine::Tick(Clock::time_point now)
{
    if (open_ && unwritten_ && now - lastWrite_ >= kMinInterval)
        Write(now);
}

void CProgressLine::Write(Clock::time_point now)
{
    lastWrite_ = now;
    unwritten_ = false;
    std::string text = Text(bytes_, now);
    // Measured before padding: after 40 characters, a text of 35 gets 5 blanks, and the next line
    // is compared with 35.
    const std::size_t width = text.size();
    // Blanks over the rest of a longer line before.
    if (width < lastWidth_)
        text.append(lastWidth_ - width, ' ');
    lastWidth_ = width;
    err_ << '\r' << text << std::flush;
}

void CProgressLine::End()
{
    if (!open_)
        return;
    Write(Clock::now());  // the last figure, however soon after the one before
    err_ << '\n' << std::flush;
    open_ = false;
}

std::string CProgressLine::Text(std::uint64_t bytes, Clock::time_point now) const
{
    std::string text = verb_ + " " + std::to_string(bytes);
    if (!total_)
        return text + " bytes";
    text += " of " + std::to_string(*total_) + " bytes";
    if (*total_ == 0)
        return text;
    text += ", " + std::to_string(bytes * 100 / *total_) + "%";
    // The rate over the whole transfer so far; the window uses the rate of the last seconds.
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Without bytes or elapsed time there is no rate, and a finished transfer has no time left.
    if (bytes > 0 && bytes < *total_ && elapsed > 0) {
        const double rate = static_cast<double>(bytes) / elapsed;
        if (const std::optional<double> left = CTransferProgress::SecondsLeft(bytes, *total_, rate))
            text += ", " + CTransferProgress::LeftText(*left);
    }
    return text;
}
