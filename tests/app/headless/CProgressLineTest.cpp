// The progress line: its text, that it is rewritten in place at most ten times a second, and
// that it writes nothing when the error stream is not a terminal.
#include "app/headless/CProgressLine.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace std::chrono_literals;
using Clock = CProgressLine::Clock;

TEST(CProgressLineTest, ShowsTheBytesTheShareAndTheTimeLeft)
{
    std::ostringstream err;
    CProgressLine line(err, true);
    const Clock::time_point start{};
    line.Start("Sent", 2104, start);
    EXPECT_EQ(line.Text(0, start), "Sent 0 of 2104 bytes, 0%");
    EXPECT_EQ(line.Text(1024, start + 1s), "Sent 1024 of 2104 bytes, 48%, 2 s left");
    EXPECT_EQ(line.Text(2104, start + 2s), "Sent 2104 of 2104 bytes, 100%");
    EXPECT_EQ(line.Text(1, start + 2s), "Sent 1 of 2104 bytes, 0%, 1 h 10 min 6 s left");
    line.Start("Sent", 0, start);
    EXPECT_EQ(line.Text(0, start), "Sent 0 of 0 bytes");
    line.Start("Received", std::nullopt, start);
    EXPECT_EQ(line.Text(263, start + 1s), "Received 263 bytes");
}

TEST(CProgressLineTest, RewritesOneLineAtMostTenTimesASecondAndEndsIt)
{
    std::ostringstream err;
    CProgressLine line(err, true);
    const Clock::time_point start = Clock::now();
    line.Start("Received", std::nullopt, start);
    line.Update(10, start + 50ms);  // too soon: not written
    line.Tick(start + 90ms);        // still too soon
    line.Tick(start + 100ms);       // now it is
    line.Tick(start + 300ms);       // nothing new
    line.Update(300, start + 350ms);
    line.Update(12, start + 370ms);  // too soon, but the end writes it
    line.End();
    line.End();
    EXPECT_EQ(err.str(), "\rReceived 0 bytes\rReceived 10 bytes\rReceived 300 bytes\rReceived 12 bytes \n");
}

TEST(CProgressLineTest, WritesNothingWhenNotOnATerminal)
{
    std::ostringstream err;
    CProgressLine line(err, false);
    line.Start("Sent", 100);
    line.Update(50, Clock::now() + 1s);
    line.End();
    EXPECT_EQ(err.str(), "");
}

}  // namespace
