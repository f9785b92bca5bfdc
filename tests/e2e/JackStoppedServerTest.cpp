// A JACK server that stops answering: stopped with SIGSTOP, as a debugger, a job control stop or
// a wedged machine leaves it. Listing the ports, a receive from the virtual instrument alone and
// Stop during a JACK receive must each end within their bounds, and once the server answers
// again (SIGCONT) the backend uses it again. Each test runs a server of its own.
#include "app/CommandLine.h"
#include "app/headless/CHeadlessRunner.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "tests/e2e/CJackPeer.h"
#include "tests/e2e/CJackServer.h"
#include "tests/e2e/JackCallsDrained.h"
#include "tests/e2e/JackEngineFixture.h"

#include <signal.h>

#include <future>
#include <sstream>
#include <tuple>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class JackStoppedServerTest : public JackEngineFixture {
protected:
    void SetUp() override { ASSERT_TRUE(server.Running()) << "jackd did not start"; }
    void TearDown() override
    {
        // Every client of this process, and the server's own shutdown, need it answering.
        server.Signal(SIGCONT);
        engine.reset();
        dispatcher.Pump();
        drivers.reset();
        // The closes the backend left queued while the server was stopped run now that it
        // answers. A server ended under them can leave libjack holding its lock on opening and
        // closing clients for good (a thread of the closing client ends while it holds it), and
        // the next client of this process, the server's reclaim included, would wait forever.
        const bool drained = WaitForJackCallsDrained();
        EXPECT_TRUE(drained) << "the backend's calls did not end within 10 s of the server answering again";
        server.Stop(SIGTERM);
        if (drained)
            server.Reclaim();
    }

    std::vector<std::string> InputNames(CMidiDriver& driver)
    {
        std::vector<std::string> names(driver.InGetNumDevs());
        for (unsigned id = 0; id < names.size(); ++id)
            driver.InGetDevName(id, names[id]);
        return names;
    }

    // Lets the server go on when the scope ends, before the peers declared earlier close.
    struct Resume {
        CJackServer& server;
        ~Resume() { server.Signal(SIGCONT); }
    };

    CJackServer server;
};

TEST_F(JackStoppedServerTest, ListingEndsWithinTheBoundAndTheServerIsUsedAgainOnceItAnswers)
{
    CJackPeer peer("varnholt-stopped-peer", server.Name());
    ASSERT_TRUE(peer.Ok());
    const Resume resume{server};
    ASSERT_TRUE(server.Signal(SIGSTOP));
    CJackDriver driver(server.Name());

    const auto start = Clock::now();
    const std::vector<std::string> whileStopped = InputNames(driver);
    const auto took = Clock::now() - start;
    EXPECT_LT(took, CJackDriver::kOpenBound + 1s) << "listing waited for the stopped server";
    EXPECT_TRUE(whileStopped.empty());
    EXPECT_TRUE(driver.NotAnswering());
    // Further lists do not wait again while the server still holds the first call.
    const auto again = Clock::now();
    EXPECT_TRUE(InputNames(driver).empty());
    std::this_thread::sleep_for(1100ms);
    EXPECT_TRUE(InputNames(driver).empty());
    EXPECT_LT(Clock::now() - again, 1500ms);

    ASSERT_TRUE(server.Signal(SIGCONT));
    const auto deadline = Clock::now() + 10s;
    std::vector<std::string> names;
    while (Clock::now() < deadline) {
        names = InputNames(driver);
        if (std::find(names.begin(), names.end(), peer.OutputName()) != names.end())
            break;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), peer.OutputName()), names.end())
        << "the server that answers again is not used again";
    EXPECT_FALSE(driver.NotAnswering());
    EXPECT_TRUE(driver.IsConnected());
}

TEST_F(JackStoppedServerTest, ListSaysTheServerIsNotAnsweringAndListsTheOtherPorts)
{
    CJackPeer peer("varnholt-listed-peer", server.Name());
    ASSERT_TRUE(peer.Ok());
    const Resume resume{server};
    auto list = std::make_unique<CMidiDriverList>();
    list->Add(std::make_unique<CJackDriver>(server.Name()));
    list->Add(std::make_unique<CVirtualDriver>());
    ReplaceDrivers(std::move(list));
    const auto runList = [this] {
        std::ostringstream out;
        std::ostringstream err;
        CHeadlessRunner runner(*drivers, TempPath("varnholt.INI"), out, err, false);
        const int status = runner.List();
        return std::make_tuple(status, out.str(), err.str());
    };
    const std::string note =
        "varnholt: The JACK server '" + server.Name() + "' is not answering: its MIDI ports are not listed.\n";

    // While it answers: its ports, and no note.
    const auto [statusAnswering, outAnswering, errAnswering] = runList();
    EXPECT_EQ(statusAnswering, 0);
    EXPECT_NE(outAnswering.find(peer.OutputName()), std::string::npos) << outAnswering;
    EXPECT_EQ(errAnswering, "");

    // A fresh backend, as a new run of the program has, on the stopped server.
    list = std::make_unique<CMidiDriverList>();
    list->Add(std::make_unique<CJackDriver>(server.Name()));
    list->Add(std::make_unique<CVirtualDriver>());
    ReplaceDrivers(std::move(list));
    ASSERT_TRUE(server.Signal(SIGSTOP));
    const auto start = Clock::now();
    const auto [status, out, err] = runList();
    EXPECT_LT(Clock::now() - start, CJackDriver::kOpenBound + 1s) << "the list waited for the stopped server";
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err, note);
    EXPECT_EQ(out, std::string("in 0 ") + CVirtualDriver::kPortName + "\nout 0 " + CVirtualDriver::kPortName + "\n");
    // A send to one of its ports says why the port is not there.
    {
        const std::string file = TempPath("one.syx");
        WriteFile(file, {0xF0, 0x7D, 0x01, 0xF7});
        const std::string port = peer.InputName();
        const char* argv[] = {"varnholt", "--send", file.c_str(), "--out", port.c_str()};
        const CommandLine commandLine = CommandLine::Parse(static_cast<int>(std::size(argv)), argv);
        std::ostringstream sendOut;
        std::ostringstream sendErr;
        CHeadlessRunner runner(*drivers, TempPath("varnholt.INI"), sendOut, sendErr, false);
        EXPECT_EQ(runner.Send(commandLine), 1);
        EXPECT_NE(sendErr.str().find("no MIDI output matches"), std::string::npos) << sendErr.str();
        EXPECT_TRUE(sendErr.str().ends_with(note)) << sendErr.str();

        // The window's send to the port it saved says so too.
        MakeEngine(0, 0);
        engine->SetOutputPortName(port);
        engine->SetFileName(file);
        engine->StartSend();
        ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) >= 1; }, 5s));
        const std::vector<std::string> shown = MessageTexts();
        const std::string said = "The MIDI output '" + port + "' is not available.\nThe JACK server '" + server.Name() +
                                 "' is not answering: its MIDI ports are not listed.";
        EXPECT_NE(std::find(shown.begin(), shown.end(), said), shown.end())
            << (shown.empty() ? std::string("nothing shown") : shown.front());
        engine.reset();
    }

    // Once it answers again, the note goes and its ports come back.
    ASSERT_TRUE(server.Signal(SIGCONT));
    const auto deadline = Clock::now() + 10s;
    std::tuple<int, std::string, std::string> again;
    do {
        std::this_thread::sleep_for(200ms);
        again = runList();
    } while (std::get<1>(again).find(peer.OutputName()) == std::string::npos && Clock::now() < deadline);
    EXPECT_NE(std::get<1>(again).find(peer.OutputName()), std::string::npos) << std::get<1>(again);
    EXPECT_EQ(std::get<2>(again), "");
}

// The end of the program (Exit) with a server that stopped after the backend's last call: the
// backend does not know it, and its close meets the stopped server.
TEST_F(JackStoppedServerTest, TheBackendEndsWithinASecondWhenTheServerStoppedAfterItsLastCall)
{
    CJackPeer peer("varnholt-stopped-peer", server.Name());
    ASSERT_TRUE(peer.Ok());
    auto driver = std::make_unique<CJackDriver>(server.Name());
    const std::vector<std::string> names = InputNames(*driver);
    ASSERT_NE(std::find(names.begin(), names.end(), peer.OutputName()), names.end());
    const Resume resume{server};
    ASSERT_TRUE(server.Signal(SIGSTOP));

    const auto start = Clock::now();
    driver.reset();
    EXPECT_LT(Clock::now() - start, 1s) << "the end of the backend waited for the stopped server";
}

TEST_F(JackStoppedServerTest, AReceiveFromTheVirtualInstrumentAloneEndsWhileTheServerIsStopped)
{
    auto list = std::make_unique<CMidiDriverList>();
    list->Add(std::make_unique<CJackDriver>(server.Name()));
    list->Add(std::make_unique<CVirtualDriver>());
    ReplaceDrivers(std::move(list));
    ASSERT_TRUE(server.Signal(SIGSTOP));

    const std::string path = TempPath("virtual.syx");
    // On a thread of its own, which is the runner's UI thread: a hang shows as a timeout here.
    auto run = std::async(std::launch::async, [this, path] {
        const char* argv[] = {"varnholt", "--receive", path.c_str(),     "--in",         "virtual", "--out",
                              "virtual",  "--request", "F0 7D 10 11 F7", "--quiet-stop", "1"};
        const CommandLine commandLine = CommandLine::Parse(static_cast<int>(std::size(argv)), argv);
        std::ostringstream out;
        std::ostringstream err;
        CHeadlessRunner runner(*drivers, TempPath("varnholt.INI"), out, err, false);
        const int status = runner.Receive(commandLine);
        return std::make_pair(status, err.str());
    });
    const bool ended = run.wait_for(20s) == std::future_status::ready;
    if (!ended)
        server.Signal(SIGCONT);  // lets the hung receive end, so that the test can
    ASSERT_TRUE(ended) << "the receive from the virtual instrument waited for the stopped JACK server";
    const auto [status, err] = run.get();
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(ReadFile(path).size(), 2104u);
}

TEST_F(JackStoppedServerTest, StopEndsWithinASecondWhenTheServerStopsDuringAReceive)
{
    UseServer(server.Name());
    CJackPeer peer("varnholt-stopped-source", server.Name());
    ASSERT_TRUE(peer.Ok());
    const auto in = InputId(peer.OutputName());
    ASSERT_TRUE(in);
    MakeEngine(*in, 0);
    engine->SetFileName(TempPath("stopped.syx"));
    engine->StartReceive({});
    ASSERT_TRUE(engine->IsInputOpen());
    ASSERT_TRUE(peer.Play({{0xF0, 0x7D, 0x01, 0x02, 0xF7}}));
    ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() >= 5; }, 5s));

    const Resume resume{server};
    ASSERT_TRUE(server.Signal(SIGSTOP));
    const auto start = Clock::now();
    engine->StopTransfer();
    PumpAll();
    EXPECT_LT(Clock::now() - start, 1s) << "Stop waited for the stopped server";
    EXPECT_FALSE(engine->IsInputOpen());
    EXPECT_EQ(ReadFile(TempPath("stopped.syx")), (std::vector<std::uint8_t>{0xF0, 0x7D, 0x01, 0x02, 0xF7}));

    // The end of the engine and of the backend, as at Exit, does not wait for it either.
    const auto end = Clock::now();
    engine.reset();
    dispatcher.Pump();
    drivers.reset();
    EXPECT_LT(Clock::now() - end, 1s) << "the end of the backend waited for the stopped server";
}

}  // namespace
