// The JACK server going away under a running transfer, and a server that appears later. Each
// test runs a server of its own so that it can stop it.
//
// What the user sees: the backend gives back the blocks it held, and its next use fails, so the
// engine shows its usual message for that use and posts WM_TRANSFERDONE ("Could not send MIDI
// OUT Long Message." for a send, "Could not add MIDI exclusive input buffer." for a receive).
#include "app/CommandLine.h"
#include "app/headless/CHeadlessRunner.h"
#include "tests/e2e/CChildProcess.h"
#include "tests/e2e/CJackPeer.h"
#include "tests/e2e/CJackServer.h"
#include "tests/e2e/JackCallsDrained.h"
#include "tests/e2e/JackEngineFixture.h"
#include "tests/e2e/MidiTestData.h"

#include <signal.h>

#include <algorithm>
#include <future>
#include <sstream>

using namespace std::chrono_literals;
using miditestdata::Bytes;

namespace {

// Where part stops being the start of whole; part.size() when it is its start.
std::size_t PrefixLength(const Bytes& part, const Bytes& whole)
{
    const std::size_t n = std::min(part.size(), whole.size());
    return static_cast<std::size_t>(
        std::mismatch(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n), whole.begin()).first - part.begin());
}

bool Shown(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class JackServerLossTest : public JackEngineFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Running()) << "the private server did not start";
        UseServer(server.Name());
    }
    void TearDown() override
    {
        // libjack keeps one set of server state a process: the killed server's registry entry
        // is reclaimed only once every client of this process has been closed.
        engine.reset();
        dispatcher.Pump();
        drivers.reset();
        // The backend's last closes may still run on its call thread. The server stopped, or a
        // reclaim's client of the test thread, must not meet them halfway: libjack's calls on
        // two threads at once share its connection to the server.
        const bool drained = WaitForJackCallsDrained();
        EXPECT_TRUE(drained) << "the backend's calls did not end within 10 s";
        server.Stop(SIGTERM);
        if (drained)
            server.Reclaim();
    }

    CJackServer server;
};

TEST_F(JackServerLossTest, ServerStoppedDuringASendEndsTheTransferWithAMessage)
{
    auto peer = std::make_unique<CJackPeer>("varnholt-sink", server.Name());
    ASSERT_TRUE(peer->Ok());
    const auto out = ListedOutputId(peer->InputName());
    ASSERT_TRUE(out);
    MakeEngine(0, *out);
    const Bytes file = miditestdata::MixedFile(400 * 1024, 3);
    const std::string path = TempPath("long.syx");
    WriteFile(path, file);
    engine->SetFileName(path);
    engine->StartSend();
    ASSERT_TRUE(PumpUntil([&] { return peer->ByteCount() >= 40 * 1024; }, 30s));

    ASSERT_TRUE(server.Stop(SIGTERM));
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) >= 1; }, 10s))
        << "the send did not end when the server went away";
    EXPECT_TRUE(Shown(MessageTexts(),
                      "Could not send MIDI OUT Long Message: the MIDI output port is gone "
                      "(unplugged, or its server ended)."));
    const Bytes arrived = peer->Bytes();
    EXPECT_EQ(PrefixLength(arrived, file), arrived.size()) << "what arrived is not the start of the file";
    EXPECT_LT(arrived.size(), file.size());
    EXPECT_LT(engine->SentTotal(), static_cast<long>(file.size()));

    // The send has ended by itself, as after Stop.
    PumpFor(20ms);
    EXPECT_FALSE(engine->IsTransferRunning());
    EXPECT_FALSE(engine->IsOutputOpen());
    EXPECT_EQ(drivers->OutGetNumDevs(), 0u);
    peer.reset();

    // A send started now meets no port and says so.
    messages.shown.clear();
    engine->StartSend();
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) >= 2; }, 10s));
    EXPECT_TRUE(Shown(MessageTexts(), "Error opening MIDI Out Device."));
}

// The destination's connection goes while the server's graph cannot finish a cycle (a client
// that hangs in its process callback, or a killed one the server waits for): the notice of it
// comes while the connection still shows, and no other notice follows once the server has taken
// the change up. The send must still end as for a lost port instead of going on into nothing.
TEST_F(JackServerLossTest, AConnectionThatGoesWhileTheGraphIsStalledEndsTheSend)
{
    auto peer = std::make_unique<CJackPeer>("varnholt-stalling", server.Name());
    ASSERT_TRUE(peer->Ok());
    const auto out = ListedOutputId(peer->InputName());
    ASSERT_TRUE(out);
    MakeEngine(0, *out);
    const Bytes file = miditestdata::MixedFile(2 * 1024 * 1024, 5);
    const std::string path = TempPath("long.syx");
    WriteFile(path, file);
    engine->SetFileName(path);
    engine->StartSend();
    ASSERT_TRUE(PumpUntil([&] { return peer->ByteCount() >= 20 * 1024; }, 30s));
    const std::vector<std::string> ours = peer->ConnectionsOf(true);
    ASSERT_EQ(ours.size(), 1u);

    peer->StallNextCycle(1500ms);
    ASSERT_TRUE(PumpUntil([&] { return peer->Stalling(); }, 5s));
    ASSERT_TRUE(peer->Disconnect(ours.front(), peer->InputName()));
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) >= 1; }, 20s))
        << "the send did not end when its connection went";
    EXPECT_TRUE(Shown(MessageTexts(),
                      "Could not send MIDI OUT Long Message: the MIDI output port is gone "
                      "(unplugged, or its server ended)."));
    EXPECT_LT(engine->SentTotal(), static_cast<long>(file.size()));
}

TEST_F(JackServerLossTest, ServerKilledDuringAReceiveKeepsWhatArrivedAndEndsTheTransfer)
{
    auto peer = std::make_unique<CJackPeer>("varnholt-dumper", server.Name());
    ASSERT_TRUE(peer->Ok());
    const auto in = ListedInputId(peer->OutputName());
    ASSERT_TRUE(in);
    MakeEngine(*in, 0, 1024, 16);
    const std::vector<Bytes> dump = miditestdata::SysExDump(1024 * 1024, 500, 2000, 5);
    const std::string path = TempPath("partial.syx");
    engine->SetFileName(path);
    engine->StartReceive({});
    ASSERT_TRUE(engine->IsInputOpen());
    ASSERT_TRUE(PumpUntil([&] { return !peer->ConnectionsOf(false).empty(); }, 2s)) << "not connected";
    ASSERT_TRUE(peer->Play(dump, 2048));
    ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() >= 64 * 1024; }, 30s));

    ASSERT_TRUE(server.Stop(SIGKILL));
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) >= 1; }, 10s))
        << "the receive did not end when the server went away";
    EXPECT_TRUE(Shown(MessageTexts(),
                      "Could not add MIDI exclusive input buffer: the MIDI input port is gone "
                      "(unplugged, or its server ended)."));
    // The receive has ended by itself, as after Stop, the file holding what came.
    EXPECT_FALSE(engine->IsTransferRunning());
    EXPECT_FALSE(engine->IsFileOpen());
    EXPECT_FALSE(engine->IsInputOpen());
    PumpFor(20ms);
    peer.reset();

    const Bytes file = ReadFile(path);
    const Bytes all = miditestdata::Concat(dump);
    EXPECT_GE(file.size(), 64u * 1024);
    EXPECT_LT(file.size(), all.size());
    EXPECT_EQ(PrefixLength(file, all), file.size()) << "the file is not the start of the dump";
    EXPECT_EQ(static_cast<long>(file.size()), engine->ReceivedTotal());
}

TEST_F(JackServerLossTest, PortsOfAServerThatAppearsLaterAreListed)
{
    ASSERT_TRUE(server.Stop(SIGTERM));
    EXPECT_EQ(drivers->InGetNumDevs(), 0u);
    EXPECT_FALSE(engine->OpenOutput());

    ASSERT_TRUE(server.Restart());
    CJackPeer peer("varnholt-late", server.Name());
    ASSERT_TRUE(peer.Ok());
    // The backend tries the server again at most once a second.
    std::optional<unsigned> out;
    ASSERT_TRUE(PumpUntil([&] { return (out = OutputId(peer.InputName())).has_value(); }, 5s));
    MakeEngine(0, *out);
    ASSERT_TRUE(engine->OpenOutput());
    engine->SendShort(0x403C90);
    ASSERT_TRUE(PumpUntil([&] { return peer.ByteCount() >= 3; }, 5s));
    EXPECT_EQ(peer.Bytes(), (Bytes{0x90, 0x3C, 0x40}));
}

// The instrument's client dies in the middle of a send from a script: the port the send goes to
// disappears with it, and the send must end there as for a lost port, with status 1, instead of
// going on into nothing and reporting success. The peer is a python-rtmidi client in a process of
// its own, killed with SIGKILL; the file is long enough (16 MB) to be still going then.
TEST_F(JackServerLossTest, ADestinationKilledDuringAHeadlessSendEndsItWithStatusOne)
{
    if (CJackServer::OnPipeWire())
        GTEST_SKIP() << "the python-rtmidi peer does not reach a private PipeWire server yet: this case runs on jackd";
    auto peer = std::make_unique<CChildProcess>(
        std::vector<std::string>{"/usr/bin/env", "JACK_DEFAULT_SERVER=" + server.Name(), "/usr/bin/python3",
                                 VARNHOLT_E2E_DIR "/burst_peer.py", "varnholt-doomed", "sink"},
        CChildProcess::Pipes::InAndOut, true);
    std::string line;
    ASSERT_TRUE(peer->ReadLine(line, 20s) && line == "ready") << "the python-rtmidi peer did not start";
    const Bytes file = miditestdata::Concat(miditestdata::SysExDump(16 * 1024 * 1024, 200, 1000, 17));
    const std::string path = TempPath("big.syx");
    WriteFile(path, file);

    // On a thread of its own, which is the runner's UI thread; bounded, so that a send that goes
    // on into nothing shows as a failure, not a hang.
    auto run = std::async(std::launch::async, [this, path] {
        const char* argv[] = {"varnholt", "--send", path.c_str(), "--out", "varnholt-doomed-in:in"};
        const CommandLine commandLine = CommandLine::Parse(static_cast<int>(std::size(argv)), argv);
        std::ostringstream out;
        std::ostringstream err;
        CHeadlessRunner runner(*drivers, TempPath("varnholt.INI"), out, err, false);
        const int status = runner.Send(commandLine);
        return std::make_pair(status, err.str());
    });
    if (run.wait_for(300ms) == std::future_status::ready) {
        const auto [status, err] = run.get();
        FAIL() << "the send ended before the peer was killed, with status " << status << ": " << err;
    }
    ASSERT_TRUE(peer->Stop(SIGKILL, 5s));
    peer.reset();
    // The peer has two clients. A synchronous server takes up a killed client's end one client
    // at a time, each after waiting 5 s for its cycle and 1 s for its close, and the graph runs
    // no cycle meanwhile: the send can be told only some 12 s after the kill. Going on into
    // nothing, the send would take minutes.
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready) << "the send did not end when its destination went";
    const auto [status, err] = run.get();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("the MIDI output port is gone"), std::string::npos) << err;
}

}  // namespace
