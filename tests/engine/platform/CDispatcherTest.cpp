#include "engine/platform/CDispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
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

} // namespace
