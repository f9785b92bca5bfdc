// Cycles that the JACK server runs without the program. The whole test process (the engine and
// its peer) is stopped for 80 ms while a send runs, as a loaded machine or a heavy plugin stops
// a client. An asynchronous server runs those cycles without us, and what they should have
// carried is lost: the send must end with the warning. A synchronous server waits for us: the
// same send arrives whole and nothing is reported, although the server calls the late cycle an
// xrun. PipeWire runs its graph as an asynchronous server does. A synchronous server on a
// machine whose processors are all busy runs late, and calls many of its cycles xruns; a send
// through it to a peer of its own process (jack_midi_dump) is only slowed down, and must arrive
// whole without a warning.
#include "tests/e2e/CJackPeer.h"
#include "tests/e2e/CJackServer.h"
#include "tests/e2e/CProcessorLoad.h"
#include "tests/e2e/JackEngineFixture.h"
#include "tests/e2e/MidiTestData.h"

#include <jack/jack.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using miditestdata::Bytes;

namespace {

const char* const kSendWarning =
    "The JACK server skipped processing cycles during the send: the instrument may "
    "have received damaged data. Send the file again.";

// Stops this process for the duration, from a child that then lets it go on. The child makes
// raw system calls only: it is forked from a process with many threads.
void StopThisProcessFor(std::chrono::milliseconds duration)
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(duration).count())};
        syscall(SYS_kill, parent, SIGSTOP);
        syscall(SYS_nanosleep, &pause, nullptr);
        syscall(SYS_kill, parent, SIGCONT);
        syscall(SYS_exit_group, 0);
    }
    ASSERT_GT(child, 0) << "fork failed";
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
}

// The bytes of the events that jack_midi_dump printed to path, one event a line
// ("   <frame>: f0 7d ... f7").
Bytes DumpedBytes(const std::string& path)
{
    Bytes bytes;
    std::ifstream dump(path);
    for (std::string line; std::getline(dump, line);) {
        // Other lines (its notes, a line still being written) hold words that are not two hex digits.
        const auto colon = line.find(':');
        if (colon == std::string::npos || line.find_first_not_of(" 0123456789") != colon)
            continue;
        Bytes event;
        std::istringstream words(line.substr(colon + 1));
        for (std::string word; words >> word && word.size() == 2 && std::isxdigit(word[0]) && std::isxdigit(word[1]);)
            event.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
        bytes.insert(bytes.end(), event.begin(), event.end());
    }
    return bytes;
}

// Whether a port of a client of this server can be connected to: JACK refuses a connection to a
// client that has registered its port but is not active yet, which jack_midi_dump is for a while
// after its port shows (long on a loaded machine). Tried from a client of the test's own.
bool Connectable(const std::string& serverName, const std::string& port, std::chrono::milliseconds timeout)
{
    jack_status_t status{};
    jack_client_t* client =
        jack_client_open("varnholt-dump-check", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                         &status, serverName.c_str());
    if (!client)
        return false;
    jack_port_t* out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    bool connected = false;
    if (out && jack_activate(client) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!connected && std::chrono::steady_clock::now() < deadline) {
            connected = jack_connect(client, jack_port_name(out), port.c_str()) == 0;
            if (!connected)
                std::this_thread::sleep_for(20ms);
        }
        if (connected)
            jack_disconnect(client, jack_port_name(out), port.c_str());
    }
    jack_client_close(client);
    return connected;
}

class JackMissedCycleTest : public JackEngineFixture {
protected:
    void TearDown() override
    {
        engine.reset();
        dispatcher.Pump();
        drivers.reset();
        server.reset();
    }

    // Sends a 300 KB file to a fresh peer on a server of that mode, with the process stopped
    // once a third of the file has gone out. Call it through ASSERT_NO_FATAL_FAILURE: a server
    // or peer that did not come up ends the case there.
    void SendWithAStop(CJackServer::Mode mode)
    {
        server = std::make_unique<CJackServer>(mode);
        ASSERT_TRUE(server->Running()) << "the private server did not start";
        UseServer(server->Name());
        peer = std::make_unique<CJackPeer>("varnholt-sink", server->Name());
        ASSERT_TRUE(peer->Ok());
        const auto out = ListedOutputId(peer->InputName());
        ASSERT_TRUE(out);
        MakeEngine(0, *out);

        file = miditestdata::MixedFile(300 * 1024, 5);
        const std::string path = TempPath("dump.syx");
        WriteFile(path, file);
        engine->SetFileName(path);
        engine->StartSend();
        ASSERT_TRUE(PumpUntil([&] { return engine->SentTotal() >= static_cast<long>(file.size() / 3); }, 60s));
        ASSERT_EQ(owner.Count(WM_TRANSFERDONE), 0) << "the send ended before the stop";
        xrunsBeforeStop = jack->XrunCount();
        StopThisProcessFor(80ms);
        ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) >= 1; }, 120s));
        PumpFor(20ms);
    }

    std::unique_ptr<CJackServer> server;
    std::unique_ptr<CJackPeer> peer;
    Bytes file;
    std::uint64_t xrunsBeforeStop = 0;
};

TEST_F(JackMissedCycleTest, AnAsynchronousServerThatRanCyclesWithoutUsEndsTheSendWithAWarning)
{
#if defined(__SANITIZE_THREAD__)
    // The damage this test provokes is itself a race: the late cycle of the stopped client writes
    // its port buffer while the peer's cycle, in this same process, reads it with nothing to order
    // the two. ThreadSanitizer rightly reports that; the synchronous case and the engine's tests of
    // the warning run in that build.
    GTEST_SKIP() << "the provoked late cycle races with the peer by design";
#endif
    ASSERT_NO_FATAL_FAILURE(SendWithAStop(CJackServer::Mode::Asynchronous));

    EXPECT_GT(jack->MissedCycles(), 0u);
    ASSERT_EQ(messages.shown.size(), 1u) << (messages.shown.empty() ? "no message" : MessageTexts().front());
    EXPECT_EQ(messages.shown.front(), (ShownMessage{kSendWarning, MB_ICONEXCLAMATION}));
    EXPECT_EQ(owner.Values(WM_TRANSFERDONE).back() & TRANSFER_MISSED_CYCLES, TRANSFER_MISSED_CYCLES);
}

TEST_F(JackMissedCycleTest, ASynchronousServerWaitsForUsAndTheSendArrivesWhole)
{
    if (!CJackServer::HasSynchronousMode())
        GTEST_SKIP() << "PipeWire has no synchronous mode: this case runs on jackd";
    ASSERT_NO_FATAL_FAILURE(SendWithAStop(CJackServer::Mode::Synchronous));

    ASSERT_TRUE(PumpUntil([&] { return peer->ByteCount() >= file.size(); }, 5s));
    EXPECT_TRUE(messages.shown.empty()) << MessageTexts().front();
    EXPECT_EQ(owner.Values(WM_TRANSFERDONE).back(), 0);
    EXPECT_TRUE(peer->Bytes() == file) << "received " << peer->ByteCount() << " of " << file.size() << " bytes";
    EXPECT_EQ(jack->MissedCycles(), 0u);
    EXPECT_GT(jack->XrunCount(), xrunsBeforeStop) << "the server did not call the late cycle an xrun";
}

TEST_F(JackMissedCycleTest, ALoadedSynchronousServerRunsLateAndTheSendArrivesWholeWithoutAWarning)
{
    if (!CJackServer::HasSynchronousMode())
        GTEST_SKIP() << "PipeWire has no synchronous mode: this case runs on jackd";
    server = std::make_unique<CJackServer>(CJackServer::Mode::Synchronous);
    ASSERT_TRUE(server->Running()) << "the private server did not start";
    UseServer(server->Name());
    // Line-buffered into a file, so that what it printed can be read while it runs.
    const std::string dumpPath = TempPath("dumped.txt");
    CChildProcess sink({"/bin/sh", "-c",
                        "JACK_DEFAULT_SERVER='" + server->Name() +
                            "' exec stdbuf -oL jack_midi_dump varnholt-dump-sink >'" + dumpPath + "'"},
                       CChildProcess::Pipes::None, false);
    const auto out = ListedOutputId("varnholt-dump-sink:input");
    ASSERT_TRUE(out && Connectable(server->Name(), "varnholt-dump-sink:input", 10s))
        << "jack_midi_dump did not come up";
    MakeEngine(0, *out);

    file = miditestdata::MixedFile(300 * 1024, 11);
    const std::string path = TempPath("dump.syx");
    WriteFile(path, file);
    const std::uint64_t xrunsBefore = jack->XrunCount();
    {
        const CProcessorLoad load(std::thread::hardware_concurrency() + 2);
        engine->SetFileName(path);
        engine->StartSend();
        ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) >= 1; }, 120s));
    }
    PumpFor(20ms);
    const bool whole = PumpUntil([&] { return DumpedBytes(dumpPath).size() >= file.size(); }, 10s);
    sink.Stop(SIGINT, 5s);

    EXPECT_TRUE(messages.shown.empty()) << MessageTexts().front();
    EXPECT_EQ(owner.Values(WM_TRANSFERDONE).back(), 0);
    EXPECT_EQ(jack->MissedCycles(), 0u);
    const Bytes dumped = DumpedBytes(dumpPath);
    EXPECT_TRUE(whole && dumped == file) << "jack_midi_dump printed " << dumped.size() << " of " << file.size()
                                         << " bytes";
    // Not asserted: whether the load made the server late this time. Printed, so that a run shows
    // what it tried.
    std::cout << "xruns the server reported during the send: " << jack->XrunCount() - xrunsBefore << "\n";
}

}  // namespace
