// Bursts from a peer written apart from the engine: burst_peer.py, on python-rtmidi alone, sends
// 100 SysEx messages of 100 bytes at once, so that they come in one or two cycles, many more
// messages than the receive has blocks. One peer and one receive take 50 bursts in a row; the
// file must hold every byte of every burst, in order, or the loss must have been told. The first
// burst may come as soon as the peer sees the input connected, as an instrument that starts its
// dump when it is plugged in does: the cycles between the connection and the start of the
// receive must not be lost. A receiving process that stops for a moment (descheduled on a loaded
// machine) misses the cycles that carried a burst: PipeWire, or an asynchronous jackd, runs them
// without it, and the burst is gone; the receive must then tell the loss when it ends, and a
// burst that never comes ends the case there.
#include "tests/e2e/CChildProcess.h"
#include "tests/e2e/CProcessorLoad.h"
#include "tests/e2e/JackEngineFixture.h"

#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kBursts = 50;
constexpr int kMessages = 100;
constexpr int kMessageBytes = 100;

// The messages of burst_peer.py's "burst N SIZE SEED".
std::vector<std::uint8_t> Burst(int count, int size, int seed)
{
    std::vector<std::uint8_t> bytes;
    for (int m = 0; m < count; ++m) {
        bytes.push_back(0xF0);
        for (int i = 0; i < size - 2; ++i)
            bytes.push_back(static_cast<std::uint8_t>((seed + m + i) & 0x7F));
        bytes.push_back(0xF7);
    }
    return bytes;
}

// A JACK client of the test's own that watches a port: once anything is connected to it, it tells
// the peer to send its first burst, from a thread of its own, while the engine is still opening
// its input.
class CFirstBurstOnConnect {
public:
    CFirstBurstOnConnect(const std::string& portName, CChildProcess& peer, const std::string& command)
    {
        jack_status_t status{};
        client_ = jack_client_open("varnholt-watcher", JackNoStartServer, &status);
        if (!client_)
            return;
        watcher_ = std::thread([this, portName, &peer, command] {
            const jack_port_t* port = jack_port_by_name(client_, portName.c_str());
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (port && !stop_.load() && std::chrono::steady_clock::now() < deadline) {
                if (const char** connections = jack_port_get_all_connections(client_, port)) {
                    jack_free(connections);
                    sent_.store(peer.WriteLine(command));
                    return;
                }
                std::this_thread::sleep_for(100us);
            }
        });
    }
    ~CFirstBurstOnConnect()
    {
        Join();
        if (client_)
            jack_client_close(client_);
    }
    void Join()
    {
        stop_.store(true);
        if (watcher_.joinable())
            watcher_.join();
    }
    bool Sent() const { return sent_.load(); }

private:
    jack_client_t* client_ = nullptr;
    std::thread watcher_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> sent_{false};
};

// Stops the whole test process for a while, from a process of its own, and returns once it
// runs again: every thread misses what the server does meanwhile, as on a machine too loaded to
// give the process a processor.
void StallThisProcess(std::chrono::milliseconds stall)
{
    const std::string pid = std::to_string(getpid());
    const std::string seconds = std::to_string(stall.count() / 1000.0);
    CChildProcess stopper({"/bin/sh", "-c", "kill -STOP " + pid + "; sleep " + seconds + "; kill -CONT " + pid},
                          CChildProcess::Pipes::None, true);
    EXPECT_EQ(stopper.Wait(5s), 0) << "the stall of the test process failed";
}

struct BurstPeerCase {
    const char* name;
    bool loaded;          // every processor busy with another process
    bool uiSlow;          // the UI thread busy for a while after each burst
    bool firstOnConnect;  // the first burst comes as soon as the input is connected
    bool stalled;         // the process stopped for 100 ms as every tenth burst goes out
};

class JackBurstPeerTest : public JackEngineFixture, public ::testing::WithParamInterface<BurstPeerCase> {};

TEST_P(JackBurstPeerTest, EveryBurstReachesTheFileOrTheLossIsTold)
{
    const BurstPeerCase& c = GetParam();
    // A client name of its own: a port of an earlier peer of the same name may still be listed.
    static int peers = 0;
    const std::string client = std::string("varnholt-burster-") + c.name + "-" + std::to_string(++peers);
    CChildProcess peer({"/usr/bin/python3", VARNHOLT_E2E_DIR "/burst_peer.py", client}, CChildProcess::Pipes::InAndOut,
                       true);
    // It leaves in order once its input closes: a client that just dies holds up a synchronous
    // server until its timeout.
    struct Farewell {
        CChildProcess& peer;
        ~Farewell()
        {
            peer.CloseInput();
            peer.Wait(5s);
        }
    } farewell{peer};
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line, 20s) && line == "ready") << "the python-rtmidi peer did not start";
    const auto in = InputId(client + ":out");
    ASSERT_TRUE(in);
    // As the settings have it by default: 64 blocks of 8192 bytes, one block for each message.
    MakeEngine(*in, 0, 8192, 64);
    const std::string path = TempPath("bursts.syx");
    engine->SetFileName(path);
    std::unique_ptr<CProcessorLoad> load;
    if (c.loaded)
        load = std::make_unique<CProcessorLoad>(std::thread::hardware_concurrency());
    const auto command = [](int seed) {
        return "burst " + std::to_string(kMessages) + " " + std::to_string(kMessageBytes) + " " + std::to_string(seed);
    };
    std::unique_ptr<CFirstBurstOnConnect> watcher;
    if (c.firstOnConnect)
        watcher = std::make_unique<CFirstBurstOnConnect>(client + ":out", peer, command(0));
    engine->StartReceive({});
    ASSERT_TRUE(engine->IsInputOpen());
    if (watcher) {
        ASSERT_TRUE(PumpUntil([&] { return watcher->Sent(); }, 5s)) << "the watcher did not see the connection";
        watcher->Join();
    }

    std::vector<std::uint8_t> expected;
    int burstsArrived = 0;
    std::string shortfall;
    for (int b = 0; b < kBursts && messages.shown.empty(); ++b) {
        const int seed = b * 7;
        if (b > 0 || !watcher) {
            ASSERT_TRUE(peer.WriteLine(command(seed)));
        }
        ASSERT_TRUE(peer.ReadLine(line, 10s) && line == "sent " + std::to_string(kMessages)) << line;
        const std::vector<std::uint8_t> burst = Burst(kMessages, kMessageBytes, seed);
        expected.insert(expected.end(), burst.begin(), burst.end());
        if (c.stalled && b % 10 == 2)
            StallThisProcess(100ms);
        if (c.uiSlow)
            std::this_thread::sleep_for(50ms);
        // Everything arrives, or the receive ends with what came short of it: the loss must then
        // be told when it ends.
        if (!PumpUntil([&] { return engine->ReceivedTotal() >= static_cast<long>(expected.size()); }, 10s)) {
            shortfall = "burst " + std::to_string(b) + ": " + std::to_string(engine->ReceivedTotal()) + " of " +
                        std::to_string(expected.size()) + " bytes received";
            break;
        }
        ++burstsArrived;
    }
    load.reset();
    engine->StopTransfer();
    PumpFor(20ms);
    const std::vector<std::uint8_t> file = ReadFile(path);
    if (!messages.shown.empty()) {
        // A loss that was told: for want of blocks, or cycles an asynchronous server ran without us.
        const std::string told = MessageTexts().front();  // a copy: the list is a temporary
        const bool lost = told.starts_with("Some System Exclusive data was lost");
        EXPECT_TRUE(lost || told.starts_with("The JACK server skipped processing cycles during the receive")) << told;
        // Cycles without us on an asynchronous server may have cost data, or only time.
        if (lost)
            EXPECT_LT(file.size(), expected.size());
        else
            EXPECT_LE(file.size(), expected.size());
        return;
    }
    EXPECT_EQ(burstsArrived, kBursts) << shortfall << ", and no loss was told";
    ASSERT_EQ(file.size(), expected.size())
        << "whole messages vanished without a word: " << (expected.size() - file.size()) / kMessageBytes << " of "
        << expected.size() / kMessageBytes;
    EXPECT_TRUE(file == expected);
}

INSTANTIATE_TEST_SUITE_P(Bursts, JackBurstPeerTest,
                         ::testing::Values(BurstPeerCase{"loadedSlowUi", true, true, false, false},
                                           BurstPeerCase{"asSoonAsConnected", false, false, true, false},
                                           BurstPeerCase{"asSoonAsConnectedLoaded", true, false, true, false},
                                           BurstPeerCase{"stalledReceiver", false, false, false, true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
