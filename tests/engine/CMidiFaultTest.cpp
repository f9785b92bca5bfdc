// Every driver operation failing at each of its first calls during a send, a receive with a
// request, and thru forwarding: at most one message is shown for the fault, nothing hangs, and
// after the user's Stop the engine is back at rest with nothing held.
#include "tests/support/EngineFixture.h"

#include <algorithm>
#include <map>

namespace {

using Operation = CVirtualDriver::Operation;
using Bytes = std::vector<std::uint8_t>;

enum class Scenario { Send, Receive, Thru };

struct FaultCase {
    Scenario scenario;
    Operation operation;
    int after;  // successful calls before the failing one
};

std::string Name(const FaultCase& c)
{
    static const std::map<Operation, const char*> operations{{Operation::InOpen, "InOpen"},
                                                             {Operation::InStart, "InStart"},
                                                             {Operation::InPrepare, "InPrepare"},
                                                             {Operation::InAddBuffer, "InAddBuffer"},
                                                             {Operation::InUnprepare, "InUnprepare"},
                                                             {Operation::OutOpen, "OutOpen"},
                                                             {Operation::OutPrepare, "OutPrepare"},
                                                             {Operation::OutLongMsg, "OutLongMsg"},
                                                             {Operation::OutUnprepare, "OutUnprepare"},
                                                             {Operation::OutShortMsg, "OutShortMsg"}};
    const char* scenario = c.scenario == Scenario::Send ? "Send" : c.scenario == Scenario::Receive ? "Receive" : "Thru";
    return std::string(scenario) + "_" + operations.at(c.operation) + "_after" + std::to_string(c.after);
}

std::vector<FaultCase> AllCases()
{
    std::vector<FaultCase> cases;
    for (auto scenario : {Scenario::Send, Scenario::Receive, Scenario::Thru})
        for (auto operation : {Operation::InOpen, Operation::InStart, Operation::InPrepare, Operation::InAddBuffer,
                               Operation::InUnprepare, Operation::OutOpen, Operation::OutPrepare, Operation::OutLongMsg,
                               Operation::OutUnprepare, Operation::OutShortMsg})
            for (int after : {0, 1, 2})
                cases.push_back({scenario, operation, after});
    return cases;
}

class CMidiFaultTest : public EngineFixture, public ::testing::WithParamInterface<FaultCase> {
protected:
    // Pumps until nothing has happened for a while: the scenario has gone as far as it can.
    void Settle()
    {
        std::size_t seen = SIZE_MAX;
        while (seen != owner.received.size() + messages.shown.size()) {
            seen = owner.received.size() + messages.shown.size();
            dispatcher.PumpFor(std::chrono::milliseconds(10));
            dispatcher.Pump();
        }
    }
};

TEST_P(CMidiFaultTest, OneMessageAndBackAtRestAfterStop)
{
    const FaultCase& c = GetParam();
    MakeEngine(0, 0, 4096, 4);  // room for the instrument's whole answer: nothing is lost
    virtualDriver->FailAfter(c.operation, c.after, 1);

    switch (c.scenario) {
    case Scenario::Send:
        WriteFile(TempPath("out.syx"), SysEx(3000));
        engine->SetFileName(TempPath("out.syx"));
        engine->StartSend();
        break;
    case Scenario::Receive: {
        engine->SetFileName(TempPath("in.syx"));
        const Bytes request{0xF0, 0x7D, 0x10, 0x11, 0xF7};
        engine->StartReceive(request);
        for (int m = 0; m < 6; ++m) {
            virtualDriver->Play(SysEx(40, static_cast<std::uint8_t>(m)));
            Settle();
        }
        break;
    }
    case Scenario::Thru:
        engine->SetThru(1);
        for (int n = 0; n < 6; ++n) {
            virtualDriver->Play({0x90, static_cast<std::uint8_t>(0x30 + n), 0x40});
            Settle();
        }
        break;
    }
    Settle();
    EXPECT_LE(messages.shown.size(), 1u) << (messages.shown.empty() ? "" : messages.shown.front().text);

    engine->StopTransfer();
    engine->SetThru(0);
    Settle();
    // A fault that leaves the input without blocks also loses what arrives, and the end of the
    // receive says so: that report is news of its own, not the fault's message again.
    const auto faultMessages = std::count_if(messages.shown.begin(), messages.shown.end(), [](const ShownMessage& m) {
        return m.text.rfind("Some System Exclusive data was lost", 0) != 0;
    });
    EXPECT_LE(faultMessages, 1);
    EXPECT_FALSE(engine->IsTransferRunning());
    EXPECT_FALSE(engine->IsFileOpen());
    EXPECT_FALSE(engine->IsInputOpen());
    EXPECT_FALSE(engine->IsOutputOpen());
    EXPECT_EQ(engine->InputBlocksHeld(), 0u);
    EXPECT_EQ(engine->OutputBlocksHeld(), 0u);
    EXPECT_FALSE(virtualDriver->IsInputOpen());
    EXPECT_FALSE(virtualDriver->IsOutputOpen());
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, CMidiFaultTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& testInfo) { return Name(testInfo.param); });

}  // namespace
