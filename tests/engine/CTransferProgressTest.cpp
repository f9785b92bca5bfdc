// The progress of a transfer: the rate over the last seconds, the time left and the texts, fed
// with times of the test's choosing.
#include "engine/CTransferProgress.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = CTransferProgress::Clock;

const Clock::time_point t0{};

TEST(CTransferProgress, TheTimeLeftFollowsTheRateOfTheLastSecondsOnly)
{
    CTransferProgress progress(3s);
    progress.Start(t0, 10000);
    EXPECT_EQ(progress.SendText(), "0 of 10000 bytes");
    EXPECT_FALSE(progress.BytesPerSecond());

    // 100 bytes a second for 5 s, then 1000 a second: after 3 s more only the new rate counts.
    for (int s = 1; s <= 5; ++s)
        progress.Update(t0 + s * 1s, 100u * s);
    ASSERT_TRUE(progress.BytesPerSecond());
    EXPECT_DOUBLE_EQ(*progress.BytesPerSecond(), 100.0);
    EXPECT_EQ(progress.SendText(), "500 of 10000 bytes, about 1 min 35 s left");
    for (int s = 1; s <= 3; ++s)
        progress.Update(t0 + 5s + s * 1s, 500u + 1000u * s);
    EXPECT_DOUBLE_EQ(*progress.BytesPerSecond(), 1000.0);
    EXPECT_DOUBLE_EQ(progress.Fraction(), 0.35);
    EXPECT_EQ(progress.SendText(), "3500 of 10000 bytes, about 7 s left");  // 6.5 s, rounded up

    progress.Update(t0 + 9s, 10000);
    EXPECT_DOUBLE_EQ(progress.Fraction(), 1.0);
    EXPECT_EQ(progress.SendText(), "10000 of 10000 bytes, about 0 s left");
}

TEST(CTransferProgress, NoRateFromCountsTooCloseTogetherOrFromAStall)
{
    CTransferProgress progress;
    progress.Start(t0, 4096);
    progress.Update(t0 + 50ms, 1024);
    EXPECT_FALSE(progress.BytesPerSecond()) << "a span under a tenth of a second says nothing";
    EXPECT_EQ(progress.SendText(), "1024 of 4096 bytes");

    // A send that stalls for longer than the window has no bytes a second and no time left.
    progress.Update(t0 + 10s, 1024);
    progress.Update(t0 + 14s, 1024);
    ASSERT_TRUE(progress.BytesPerSecond());
    EXPECT_DOUBLE_EQ(*progress.BytesPerSecond(), 0.0);
    EXPECT_FALSE(progress.SecondsLeft());
    EXPECT_EQ(progress.SendText(), "1024 of 4096 bytes");
}

TEST(CTransferProgress, AReceiveCountsFromItsFirstByte)
{
    struct Case {
        std::uint64_t bytes;
        std::uint64_t messages;
        Clock::duration firstAfter;
        std::string expected;
    };
    const Case cases[] = {
        {0, 0, 0s, "0 bytes, 0 messages"},
        {1, 0, 2s, "1 byte, 0 messages, 3.0 s since the first byte"},
        {2104, 8, 4500ms, "2104 bytes, 8 messages, 0.5 s since the first byte"},
        {263, 1, 0s, "263 bytes, 1 message, 5.0 s since the first byte"},
        {263, 1, -55s, "263 bytes, 1 message, 1 min 0 s since the first byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CTransferProgress progress;
        progress.Start(t0, 0);
        if (c.bytes > 0)
            progress.Update(t0 + c.firstAfter, c.bytes);
        EXPECT_DOUBLE_EQ(progress.Fraction(), 0.0) << "a receive has no total";
        EXPECT_EQ(progress.ReceiveText(t0 + 5s, c.messages), c.expected);
    }
}

TEST(CTransferProgress, LongTimesReadInMinutesAndHours)
{
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 s"},
        {59, "59 s"},
        {60, "1 min 0 s"},
        {3220, "53 min 40 s"},
        {3599, "59 min 59 s"},
        {3600, "1 h 0 min 0 s"},
        {7505, "2 h 5 min 5 s"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(CTransferProgress::DurationText(seconds), text) << seconds;

    // A slow send: 10 bytes a second with 32200 bytes to go.
    CTransferProgress progress;
    progress.Start(t0, 32300);
    progress.Update(t0, 0);
    progress.Update(t0 + 10s, 100);
    EXPECT_EQ(progress.SendText(), "100 of 32300 bytes, about 53 min 40 s left");
}

}  // namespace
