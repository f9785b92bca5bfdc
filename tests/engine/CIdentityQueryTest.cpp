// The identity query on the virtual instrument: the wait keeps its bound whatever arrives, a
// cancel lets the ports go without an answer, and a port in use is named.
#include "engine/CIdentityQuery.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "engine/platform/CDispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class CIdentityQueryTest : public ::testing::Test {
protected:
    // Pumps until done has been called or the bound has passed.
    void PumpUntil(const std::optional<CIdentityQuery::Outcome>& outcome, std::chrono::milliseconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!outcome && std::chrono::steady_clock::now() < end)
            dispatcher_.PumpFor(10ms);
    }

    CVirtualDriver driver_;
    CDispatcher dispatcher_;
};

TEST_F(CIdentityQueryTest, TheWaitEndsAtItsBoundWhileBytesKeepArriving)
{
    // Clock for a second at the cable's rate: a wait that went on while bytes come would not end.
    CIdentityQuery query(driver_, dispatcher_);
    std::optional<CIdentityQuery::Outcome> outcome;
    ASSERT_EQ(query.Start(0, 0, 200ms, [&](CIdentityQuery::Outcome result) { outcome = std::move(result); }), "");
    driver_.PlayLater(std::vector<std::uint8_t>(3125, 0xF8));
    PumpUntil(outcome, 5s);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(query.Running());
    ASSERT_EQ(outcome->replies.size(), 1u);  // the instrument's own, before the clock
    EXPECT_EQ(outcome->replies[0][5], CVirtualInstrument::kManufacturerId);
    EXPECT_EQ(outcome->error, "");
    EXPECT_FALSE(driver_.IsInputOpen());
    EXPECT_FALSE(driver_.IsOutputOpen());
}

TEST_F(CIdentityQueryTest, ACancelLetsThePortsGoAndNeverCallsDone)
{
    bool called = false;
    {
        CIdentityQuery query(driver_, dispatcher_);
        ASSERT_EQ(query.Start(0, 0, 100ms, [&](CIdentityQuery::Outcome) { called = true; }), "");
        EXPECT_TRUE(driver_.IsInputOpen());
        EXPECT_TRUE(driver_.IsOutputOpen());
        query.Cancel();
        EXPECT_FALSE(driver_.IsInputOpen());
        EXPECT_FALSE(driver_.IsOutputOpen());
        // Started again and destroyed while it waits: the end of the window does this.
        ASSERT_EQ(query.Start(0, 0, 100ms, [&](CIdentityQuery::Outcome) { called = true; }), "");
    }
    EXPECT_FALSE(driver_.IsInputOpen());
    std::this_thread::sleep_for(200ms);
    dispatcher_.Pump();
    EXPECT_FALSE(called);
    EXPECT_TRUE(dispatcher_.Empty());
}

TEST_F(CIdentityQueryTest, APortInUseIsNamedAndTheOtherIsNotLeftOpen)
{
    HMIDIOUT held = nullptr;
    ASSERT_EQ(driver_.OutOpen(&held, 0, {&dispatcher_, nullptr}), MMSYSERR_NOERROR);
    CIdentityQuery query(driver_, dispatcher_);
    EXPECT_EQ(query.Start(0, 0, 100ms, [](CIdentityQuery::Outcome) {}),
              "the MIDI output 'Varnholt Virtual Instrument' is in use (by MIDI thru, a transfer or another program)");
    EXPECT_FALSE(query.Running());
    EXPECT_FALSE(driver_.IsInputOpen());
    EXPECT_EQ(driver_.OutClose(held), MMSYSERR_NOERROR);
}

TEST_F(CIdentityQueryTest, AnInputThatStopsTakingDataKeepsTheAnswersBeforeAndSaysSo)
{
    // The four blocks go in at the start; the first given back, with the answer, is refused.
    driver_.FailAfter(CVirtualDriver::Operation::InAddBuffer, 4);
    CIdentityQuery query(driver_, dispatcher_);
    std::optional<CIdentityQuery::Outcome> outcome;
    ASSERT_EQ(query.Start(0, 0, 200ms, [&](CIdentityQuery::Outcome result) { outcome = std::move(result); }), "");
    PumpUntil(outcome, 5s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->replies.size(), 1u);
    EXPECT_EQ(outcome->error,
              "the MIDI input 'Varnholt Virtual Instrument' stopped taking data (error 1); what came "
              "after it is not known");
    EXPECT_FALSE(driver_.IsInputOpen());
}

}  // namespace
