/*
 * Polls the shared JACK call thread until it is idle, and registers a googletest listener that
 * does so before each test.
 */
#include "tests/e2e/JackCallsDrained.h"

#include "engine/mididriver/jack/CJackCallThread.h"

#include <gtest/gtest.h>

#include <thread>

bool WaitForJackCallsDrained(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (CJackCallThread::Shared().Busy()) {
        // Tested after Busy(), so a bound of zero still succeeds on an idle thread.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

namespace {

// Every case starts with the closes of the cases before it finished.
class CallsDrainedBeforeEachCase : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        if (!WaitForJackCallsDrained())
            ADD_FAILURE() << "the JACK backend's calls of the case before did not end within 10 s";
    }
};

const bool registered = [] {
    // Runs during static initialization, ahead of the tests; googletest takes ownership of the
    // listener.
    testing::UnitTest::GetInstance()->listeners().Append(new CallsDrainedBeforeEachCase);
    return true;
}();

}  // namespace
