#include "engine/platform/CDispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Records the messages it handles; a handler may do more (pump again, say).
class Target final : public CMessageTarget {
public:
    explicit Target(std::vector<std::string>& log) : log_(log) {}
    std::intptr_t HandleMessage(unsigned message, std::uintptr_t, std::intptr_t) override
    {
        log_.push_back("message " + std::to_string(message));
        if (onMessage)
            onMessage();
        return 0;
    }
    std::function<void()> onMessage;

private:
    std::vector<std::string>& log_;
};

// Records its name with each message and its wParam when it has one.
class NamedTarget final : public CMessageTarget {
public:
    NamedTarget(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override
    {
        log_.push_back(name_ + " message " + std::to_string(message) +
                       (wParam ? " wParam " + std::to_string(wParam) : ""));
        return 0;
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// A message box is a task whose modal loop pumps again: the messages behind it are handled
// meanwhile, in order; a task behind it waits until it has returned, and runs before anything
// posted later; a pump inside a message handler handles nothing.
TEST(CDispatcherTest, APumpInsideATaskHandlesMessagesAndLeavesTasksForLater)
{
    CDispatcher dispatcher;
    std::vector<std::string> log;
    Target target(log);
    dispatcher.PostTask(&target, [&] {
        log.push_back("box opens");
        dispatcher.Post(&target, 3, 0, 0);
        log.push_back("nested pump handled " + std::to_string(dispatcher.Pump()));
        log.push_back("box closes");
    });
    dispatcher.Post(&target, 1, 0, 0);
    dispatcher.PostTask(&target, [&] { log.push_back("second box"); });
    dispatcher.Post(&target, 2, 0, 0);
    target.onMessage = [&] {
        if (log.back() == "message 2")
            log.push_back("pump in a handler handled " + std::to_string(dispatcher.Pump()));
    };
    EXPECT_EQ(dispatcher.Pump(), 2u);  // the two boxes; the nested pump handled the rest
    EXPECT_EQ(log, (std::vector<std::string>{"box opens", "message 1", "message 2", "pump in a handler handled 0",
                                             "message 3", "nested pump handled 3", "box closes", "second box"}));
    EXPECT_TRUE(dispatcher.Empty());
}

TEST(CDispatcherTest, PurgeAlsoDropsTasksLeftForLater)
{
    CDispatcher dispatcher;
    std::vector<std::string> log;
    Target target(log);
    int owner = 0;
    dispatcher.PostTask(&target, [&] {
        dispatcher.PostTask(&owner, [&] { log.push_back("purged task ran"); });
        dispatcher.Pump();
        EXPECT_FALSE(dispatcher.Empty());
        dispatcher.Purge(&owner);
        EXPECT_TRUE(dispatcher.Empty());
    });
    dispatcher.Pump();
    EXPECT_TRUE(log.empty());
}

// Messages and tasks from any thread come out in the order each thread posted them, interleaved
// as they were queued; Send is handled at once, ahead of what is queued.
TEST(CDispatcherTest, PostsKeepTheirOrderAndSendGoesFirst)
{
    CDispatcher dispatcher;
    std::vector<std::string> log;
    Target target(log);
    dispatcher.Post(&target, 1, 0, 0);
    dispatcher.PostTask(&target, [&] { log.push_back("task"); });
    dispatcher.Post(&target, 2, 0, 0);
    dispatcher.Send(&target, 9, 0, 0);
    EXPECT_EQ(dispatcher.Pump(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"message 9", "message 1", "task", "message 2"}));

    // Two posting threads: each one's messages stay in its own order.
    log.clear();
    constexpr unsigned perThread = 2000;
    auto poster = [&](unsigned base) {
        for (unsigned i = 0; i < perThread; ++i)
            dispatcher.Post(&target, base + i, 0, 0);
    };
    std::thread first(poster, 10000), second(poster, 20000);
    first.join();
    second.join();
    EXPECT_EQ(dispatcher.Pump(), 2 * perThread);
    unsigned nextOfFirst = 10000, nextOfSecond = 20000;
    for (const auto& entry : log) {
        const unsigned message = static_cast<unsigned>(std::stoul(entry.substr(8)));
        unsigned& next = message >= 20000 ? nextOfSecond : nextOfFirst;
        ASSERT_EQ(message, next) << "out of order";
        ++next;
    }
    EXPECT_EQ(nextOfFirst, 10000 + perThread);
    EXPECT_EQ(nextOfSecond, 20000 + perThread);
}

// Purge drops an owner's messages and tasks, or only the messages of one message and wParam,
// and nothing of another owner.
TEST(CDispatcherTest, PurgeDropsWhatItNamesAndNothingElse)
{
    struct Case {
        const char* name;
        std::function<void(CDispatcher&, const void* a)> purge;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"an owner", [](CDispatcher& d, const void* a) { d.Purge(a); }, {"B message 1"}},
        {"one message and wParam",
         [](CDispatcher& d, const void* a) { d.Purge(a, 1, 0); },
         {"A message 1 wParam 7", "A message 2", "A task", "B message 1"}},
        {"another wParam",
         [](CDispatcher& d, const void* a) { d.Purge(a, 1, 7); },
         {"A message 1", "A message 2", "A task", "B message 1"}},
        {"a message the owner has none of",
         [](CDispatcher& d, const void* a) { d.Purge(a, 5, 0); },
         {"A message 1", "A message 1 wParam 7", "A message 2", "A task", "B message 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDispatcher dispatcher;
        std::vector<std::string> log;
        NamedTarget a("A", log), b("B", log);
        dispatcher.Post(&a, 1, 0, 0);
        dispatcher.Post(&a, 1, 7, 0);
        dispatcher.Post(&a, 2, 0, 0);
        dispatcher.PostTask(&a, [&] { log.push_back("A task"); });
        dispatcher.Post(&b, 1, 0, 0);
        c.purge(dispatcher, &a);
        dispatcher.Pump();
        EXPECT_EQ(log, c.left);
    }
}

// The waker runs once when a post finds the queue idle, not for every post, and again once the
// queue has been emptied or a task has begun (a task may run a modal loop that must be woken).
TEST(CDispatcherTest, TheWakerRunsOnceAPumpIsDue)
{
    int wakes = 0;
    CDispatcher dispatcher([&] { ++wakes; });
    std::vector<std::string> log;
    Target target(log);
    dispatcher.Post(&target, 1, 0, 0);
    dispatcher.Post(&target, 2, 0, 0);
    EXPECT_EQ(wakes, 1);
    dispatcher.Pump();
    dispatcher.Post(&target, 3, 0, 0);
    EXPECT_EQ(wakes, 2);
    dispatcher.Pump();
    dispatcher.PostTask(&target, [&] {
        dispatcher.Post(&target, 4, 0, 0);
        log.push_back("wakes inside the task " + std::to_string(wakes));
    });
    EXPECT_EQ(wakes, 3);
    dispatcher.Pump();
    EXPECT_EQ(
        log, (std::vector<std::string>{"message 1", "message 2", "message 3", "wakes inside the task 4", "message 4"}));
}

TEST(CDispatcherTest, PumpForWaitsForAPostFromAnotherThreadOrItsTimeout)
{
    CDispatcher dispatcher;
    std::vector<std::string> log;
    Target target(log);
    EXPECT_EQ(dispatcher.PumpFor(std::chrono::milliseconds(20)), 0u);
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        dispatcher.Post(&target, 1, 0, 0);
    });
    // Far longer than the poster needs: the call returns on the post, not at its timeout.
    std::size_t handled = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (handled == 0 && std::chrono::steady_clock::now() < deadline)
        handled = dispatcher.PumpFor(std::chrono::seconds(30));
    poster.join();
    EXPECT_EQ(handled, 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"message 1"}));
}

}  // namespace
