/*
 * Checks that an event keeps its state until it is reset, and that one wait can watch two events.
 * Both events of a pair are built on the same signal but are set and reset separately. The wait
 * returns a reference to the event that ended it, so the tests compare addresses.
 */
#include "engine/platform/CEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The sender waits for "stop" or "block done" on one signal; stop must win when both are set.
struct EventPair {
    // Declared before the events, since members are initialised in the order of declaration and
    // both events take it.
    std::shared_ptr<CEventSignal> signal = std::make_shared<CEventSignal>();
    CEvent stop{signal};
    CEvent blockDone{signal};
};

TEST(CEventTest, AnEventStaysSetUntilReset)
{
    EventPair events;
    EXPECT_FALSE(events.stop.Test());
    EXPECT_FALSE(events.stop.WaitFor(1ms));
    events.stop.Set();
    EXPECT_TRUE(events.stop.WaitFor(0ms));
    EXPECT_TRUE(events.stop.WaitFor(0ms));  // a wait does not reset it
    EXPECT_FALSE(events.blockDone.Test());  // nor does it set the other one on the signal
    events.stop.Reset();
    EXPECT_FALSE(events.stop.Test());
}

TEST(CEventTest, WaitForEitherReturnsTheOneSetAndTheFirstWhenBoth)
{
    struct Case {
        bool stop, blockDone;
        bool expectStop;
    };
    for (const Case c : {Case{true, false, true}, Case{false, true, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << "stop " << c.stop << ", block done " << c.blockDone);
        EventPair events;
        if (c.stop)
            events.stop.Set();
        if (c.blockDone)
            events.blockDone.Set();
        const CEvent& woken = CEvent::WaitForEither(events.stop, events.blockDone);
        EXPECT_EQ(&woken, c.expectStop ? &events.stop : &events.blockDone);
    }
}

TEST(CEventTest, WaitForEitherWakesWhenAnotherThreadSetsEither)
{
    for (const bool setStop : {false, true}) {
        EventPair events;
        std::thread setter([&] {
            // Gives the wait time to begin first. Should the set come earlier after all, the event
            // stays set and the wait still returns.
            std::this_thread::sleep_for(10ms);
            (setStop ? events.stop : events.blockDone).Set();
        });
        const CEvent& woken = CEvent::WaitForEither(events.stop, events.blockDone);
        setter.join();
        EXPECT_EQ(&woken, setStop ? &events.stop : &events.blockDone);
    }
}

}  // namespace
