// Transfers through the engine on the JACK backend against the server that scripts/with-jackd
// runs: a file sent to a peer, dumps received from a mido peer (played, or asked for by a
// request), and MIDI thru between two peers.
#include "tests/e2e/CDumpPeer.h"
#include "tests/e2e/CJackPeer.h"
#include "tests/e2e/CJackServer.h"
#include "tests/e2e/JackEngineFixture.h"
#include "tests/e2e/MidiTestData.h"

#include "engine/mididriver/jack/CJackOutputPort.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using miditestdata::Bytes;

namespace {

class JackTransferTest : public JackEngineFixture {};

TEST_F(JackTransferTest, SendsAMixedFileToAPeerByteForByte)
{
    CJackPeer peer("varnholt-sink");
    ASSERT_TRUE(peer.Ok()) << "no JACK server: run under scripts/with-jackd";
    const auto out = ListedOutputId(peer.InputName());
    ASSERT_TRUE(out);
    MakeEngine(0, *out);

    const Bytes file = miditestdata::MixedFile(300 * 1024, 7);
    const std::string path = TempPath("mixed.syx");
    WriteFile(path, file);
    engine->SetFileName(path);
    engine->StartSend();

    ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) >= 1; }, 120s));
    const bool all = PumpUntil([&] { return peer.ByteCount() >= file.size(); }, 5s);
    if (const auto why = CyclesMissedOnPipeWire({}, peer.MissedCycles()))
        GTEST_SKIP() << *why;
    ASSERT_TRUE(all) << "received " << peer.ByteCount() << " of " << file.size() << " bytes";
    EXPECT_TRUE(messages.shown.empty()) << MessageTexts().front();
    EXPECT_EQ(engine->SentTotal(), static_cast<long>(file.size()));
    EXPECT_TRUE(peer.Bytes() == file) << "received " << peer.ByteCount() << " of " << file.size() << " bytes";

    // Each event is one whole message or a SysEx piece no larger than the port takes at once.
    for (const auto& event : peer.Events()) {
        ASSERT_LE(event.size(), CJackOutputPort::kMaxSysExPiece);
        if (event.front() >= 0x80 && event.front() != 0xF0 && event.front() != 0xF7) {
            ASSERT_LE(event.size(), 3u);
        }
    }
    EXPECT_FALSE(engine->IsOutputOpen());
    // Other clients see a connection gone only once the server has run its next cycle.
    EXPECT_TRUE(PumpUntil([&] { return peer.ConnectionsOf(true).empty(); }, 5s))
        << "the closed output is still connected";
}

TEST_F(JackTransferTest, ReceivesADumpFromAMidoPeerWithoutTheClock)
{
    const std::vector<Bytes> dump = miditestdata::SysExDump(96 * 1024, 16, 2000, 11);
    const Bytes expected = miditestdata::Concat(dump);
    const std::string dumpPath = TempPath("dump.syx");
    WriteFile(dumpPath, expected);

    CDumpPeer peer("varnholt-dumper", dumpPath);
    ASSERT_TRUE(peer.WaitFor("ready", 20s)) << "the mido peer did not start";
    const auto in = ListedInputId("varnholt-dumper:out");
    ASSERT_TRUE(in);
    MakeEngine(*in, 0, 1024, 32);

    const std::string path = TempPath("received.syx");
    engine->SetFileName(path);
    engine->StartReceive({});
    ASSERT_TRUE(engine->IsInputOpen());
    ASSERT_TRUE(peer.Play());

    ASSERT_TRUE(PumpUntil([&] { return peer.Said("played"); }, 60s));
    const bool all = PumpUntil([&] { return engine->ReceivedTotal() >= static_cast<long>(expected.size()); }, 10s);
    PumpFor(50ms);
    engine->StopTransfer();
    PumpFor(10ms);
    if (const auto why = CyclesMissedOnPipeWire())
        GTEST_SKIP() << *why;
    ASSERT_TRUE(all) << "received " << engine->ReceivedTotal() << " of " << expected.size();

    EXPECT_TRUE(messages.shown.empty()) << MessageTexts().front();
    const Bytes file = ReadFile(path);
    EXPECT_EQ(file.size(), expected.size());
    EXPECT_TRUE(file == expected);
}

// Data bytes with no status before them belong to no message: they cannot go out as JACK
// events. The rest of the file goes out, the count sent leaves them out, and one message at the
// end says how many there were.
TEST_F(JackTransferTest, BytesOfNoMessageAreLeftOutCountedAndReportedOnce)
{
    const Bytes sysEx = miditestdata::SysEx(300, 3);
    const Bytes noteAndRunningStatus{0x90, 0x40, 0x7F, 0x41, 0x7F};
    struct Case {
        const char* what;
        Bytes file;
        Bytes sent;
        std::size_t stray;
    };
    Bytes mixed{0x01, 0x02, 0x03};
    mixed.insert(mixed.end(), sysEx.begin(), sysEx.end());
    mixed.insert(mixed.end(), 1500, 0x00);  // across the end of the first chunk
    mixed.insert(mixed.end(), noteAndRunningStatus.begin(), noteAndRunningStatus.end());
    mixed.insert(mixed.end(), sysEx.begin(), sysEx.end());
    Bytes sent = sysEx;
    for (const std::uint8_t byte : {0x90, 0x40, 0x7F, 0x90, 0x41, 0x7F})  // JACK events carry their status
        sent.push_back(byte);
    sent.insert(sent.end(), sysEx.begin(), sysEx.end());
    const std::vector<Case> cases{
        {"strays around messages", mixed, sent, 1503},
        {"nothing but zeros", Bytes(3000, 0x00), {}, 3000},
        {"one byte after a SysEx", Bytes{0xF0, 0x01, 0xF7, 0x22}, Bytes{0xF0, 0x01, 0xF7}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        owner.received.clear();
        messages.shown.clear();
        CJackPeer peer("varnholt-sink");
        ASSERT_TRUE(peer.Ok());
        const auto out = ListedOutputId(peer.InputName());
        ASSERT_TRUE(out);
        MakeEngine(0, *out);
        const std::string path = TempPath("strays.syx");
        WriteFile(path, c.file);
        engine->SetFileName(path);
        engine->StartSend();

        ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) >= 1; }, 60s));
        ASSERT_TRUE(PumpUntil([&] { return peer.ByteCount() >= c.sent.size(); }, 5s));
        PumpFor(20ms);
        EXPECT_TRUE(peer.Bytes() == c.sent) << "received " << peer.ByteCount() << " of " << c.sent.size();
        EXPECT_EQ(engine->SentTotal(), static_cast<long>(c.file.size() - c.stray));
        EXPECT_EQ(owner.Values(WM_BYTESSENT).back(), static_cast<long>(c.file.size() - c.stray));
        EXPECT_EQ(owner.Values(WM_TRANSFERDONE).back(), TRANSFER_BYTES_NOT_SENT);
        const std::string count = std::to_string(c.stray);
        const std::string text =
            c.stray == 1 ? "1 byte of the file was not sent: it belongs to no MIDI message (no status byte comes "
                           "before it). Check that the file holds System Exclusive data."
                         : count +
                               " bytes of the file were not sent: they belong to no MIDI message (no status "
                               "byte comes before them). Check that the file holds System Exclusive data.";
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown.front(), (ShownMessage{text, MB_ICONEXCLAMATION}));
    }
}

// A DIN port behind JACK (a physical port) takes the MIDI wire's 3125 bytes a second; a
// software port takes as much as a cycle holds. Measured on the server's frame clock, in which
// the peer notes the cycle of each event, and within the first chunk, whose events are queued
// at once: the engine's turn between chunks, which a loaded machine stretches, is left out.
TEST_F(JackTransferTest, APhysicalPortIsSentToAtTheWireRateAndASoftwarePortIsNot)
{
    const Bytes file = miditestdata::Concat({miditestdata::SysEx(1200, 8), miditestdata::SysEx(900, 9)});
    for (const bool physical : {true, false}) {
        SCOPED_TRACE(physical ? "physical port" : "software port");
        owner.received.clear();
        CJackPeer peer(physical ? "varnholt-din" : "varnholt-soft", {}, physical);
        ASSERT_TRUE(peer.Ok());
        const auto out = ListedOutputId(peer.InputName());
        ASSERT_TRUE(out);
        MakeEngine(0, *out);
        const std::string path = TempPath("paced.syx");
        WriteFile(path, file);
        engine->SetFileName(path);
        engine->StartSend();
        ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) >= 1; }, 60s));
        const bool all = PumpUntil([&] { return peer.ByteCount() >= file.size(); }, 5s);
        if (const auto why = CyclesMissedOnPipeWire({}, peer.MissedCycles()))
            GTEST_SKIP() << *why;
        ASSERT_TRUE(all) << "received " << peer.ByteCount() << " of " << file.size() << " bytes";
        EXPECT_TRUE(peer.Bytes() == file);
        EXPECT_TRUE(messages.shown.empty()) << MessageTexts().front();

        // The most bytes one cycle brought, and the frames from the first event to the one that
        // completed the first chunk.
        const auto& frames = peer.EventFrames();
        const auto& events = peer.Events();
        std::size_t mostInACycle = 0;
        std::size_t inCycle = 0;
        std::size_t total = 0;
        jack_nframes_t firstChunkEnd = frames.front();
        for (std::size_t i = 0; i < events.size(); ++i) {
            inCycle = (i > 0 && frames[i] == frames[i - 1]) ? inCycle + events[i].size() : events[i].size();
            mostInACycle = std::max(mostInACycle, inCycle);
            if (total < CMidi::kChunkSize)
                firstChunkEnd = frames[i];
            total += events[i].size();
        }
        if (physical) {
            // What the wire carries in a cycle, and the piece that began in it.
            const double wirePerCycle = 3125.0 * peer.PeriodFrames() / CJackServer::kSampleRate;
            EXPECT_LE(mostInACycle, wirePerCycle + CJackOutputPort::kPacedSysExPiece)
                << "cycles of " << peer.PeriodFrames() << " frames";
            // The first piece went out at once; the rest of the chunk followed at the wire's pace.
            const double seconds = static_cast<double>(firstChunkEnd - frames.front()) / CJackServer::kSampleRate;
            const double rate = (CMidi::kChunkSize - CJackOutputPort::kPacedSysExPiece) / std::max(seconds, 1e-9);
            EXPECT_LE(rate, 3125 * 1.03) << "faster than the wire";
            EXPECT_GE(rate, 3125 * 0.9) << "slower than the wire";
        } else {
            EXPECT_GE(mostInACycle, CMidi::kChunkSize) << "a chunk took more than one cycle";
        }
    }
}

TEST_F(JackTransferTest, ReceivesTheDumpThatARequestAsksFor)
{
    const std::vector<Bytes> dump = miditestdata::SysExDump(48 * 1024, 100, 1500, 23);
    const Bytes expected = miditestdata::Concat(dump);
    const std::string dumpPath = TempPath("answer.syx");
    WriteFile(dumpPath, expected);
    const Bytes request{0xF0, 0x43, 0x20, 0x7E, 0x4C, 0x4D, 0xF7};

    CDumpPeer peer("varnholt-synth", dumpPath, request);
    ASSERT_TRUE(peer.WaitFor("ready", 20s)) << "the mido peer did not start";
    const auto in = ListedInputId("varnholt-synth:out");
    const auto out = ListedOutputId("varnholt-synth-in:in");
    ASSERT_TRUE(in && out);
    MakeEngine(*in, *out, 4096, 8);

    const std::string path = TempPath("answer-received.syx");
    engine->SetFileName(path);
    engine->StartReceive(request);

    ASSERT_TRUE(PumpUntil([&] { return peer.Said("played"); }, 60s)) << "the peer did not get the request";
    const bool all = PumpUntil([&] { return engine->ReceivedTotal() >= static_cast<long>(expected.size()); }, 10s);
    engine->StopTransfer();
    PumpFor(10ms);
    if (const auto why = CyclesMissedOnPipeWire())
        GTEST_SKIP() << *why;
    ASSERT_TRUE(all) << "received " << engine->ReceivedTotal() << " of " << expected.size();

    EXPECT_TRUE(messages.shown.empty()) << MessageTexts().front();
    EXPECT_TRUE(ReadFile(path) == expected);
}

// More messages in one cycle than blocks queued, and a dump that arrives while the UI thread
// does not handle events for a second: the input waits in the backend for blocks given back.
// The dump takes few cycles: a server in JACK's default asynchronous mode, not run in real
// time, lets a client that is late for a cycle miss what its peers wrote in it.
struct BurstCase {
    const char* name;
    int messages;
    std::size_t bytesPerCycle;
    std::chrono::milliseconds busy;
};

class JackBurstTest : public JackEngineFixture, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(JackBurstTest, EveryByteReachesTheFile)
{
    const BurstCase& c = GetParam();
    CJackPeer peer("varnholt-burster");
    ASSERT_TRUE(peer.Ok()) << "no JACK server: run under scripts/with-jackd";
    const auto in = ListedInputId(peer.OutputName());
    ASSERT_TRUE(in);
    MakeEngine(*in, 0, 8192, 8);
    std::vector<CJackPeer::Event> dump;
    for (int m = 0; m < c.messages; ++m) {
        CJackPeer::Event message(100, static_cast<std::uint8_t>(m & 0x7F));
        message.front() = 0xF0;
        message.back() = 0xF7;
        dump.push_back(std::move(message));
    }
    const Bytes expected = miditestdata::Concat(dump);

    const std::string path = TempPath("burst.syx");
    engine->SetFileName(path);
    engine->StartReceive({});
    ASSERT_TRUE(engine->IsInputOpen());
    // A server may make a connection a moment after the call (PipeWire does).
    ASSERT_TRUE(PumpUntil([&] { return !peer.ConnectionsOf(false).empty(); }, 2s)) << "not connected";
    ASSERT_TRUE(peer.Play(dump, c.bytesPerCycle));
    if (c.busy.count() > 0)
        std::this_thread::sleep_for(c.busy);
    const bool all = PumpUntil([&] { return engine->ReceivedTotal() >= static_cast<long>(expected.size()); }, 30s);
    engine->StopTransfer();
    PumpFor(10ms);
    if (const auto why = CyclesMissedOnPipeWire())
        GTEST_SKIP() << *why;
    ASSERT_TRUE(all) << "received " << engine->ReceivedTotal() << " of " << expected.size()
                     << (peer.Played() ? "" : "; the peer has not played all");
    EXPECT_TRUE(messages.shown.empty()) << MessageTexts().front();
    EXPECT_TRUE(ReadFile(path) == expected);
}

INSTANTIATE_TEST_SUITE_P(Bursts, JackBurstTest,
                         ::testing::Values(BurstCase{"hundredInOneCycle", 100, 1 << 20, 0ms},
                                           BurstCase{"whileTheUiIsBusy", 300, 1000, 1000ms}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(JackTransferTest, ThruForwardsPlayedNotesToAnotherPeer)
{
    CJackPeer keyboard("varnholt-keyboard");
    CJackPeer synth("varnholt-synth");
    ASSERT_TRUE(keyboard.Ok() && synth.Ok());
    const auto in = ListedInputId(keyboard.OutputName());
    const auto out = ListedOutputId(synth.InputName());
    ASSERT_TRUE(in && out);
    MakeEngine(*in, *out);
    engine->SetThru(1);
    ASSERT_TRUE(engine->IsInputOpen() && engine->IsOutputOpen());

    std::vector<CJackPeer::Event> played;
    for (std::uint8_t i = 0; i < 200; ++i) {
        const std::uint8_t note = static_cast<std::uint8_t>(36 + i % 48);
        played.push_back({0x90, note, static_cast<std::uint8_t>(1 + i % 120)});
        if (i % 10 == 0)
            played.push_back({0xF8});
        played.push_back({0x80, note, 0x40});
        if (i % 25 == 0)
            played.push_back({0xC0, static_cast<std::uint8_t>(i % 128)});
    }
    ASSERT_TRUE(
        PumpUntil([&] { return !keyboard.ConnectionsOf(false).empty() && !synth.ConnectionsOf(true).empty(); }, 2s))
        << "not connected";
    ASSERT_TRUE(keyboard.Play(played, 32));

    ASSERT_TRUE(PumpUntil([&] { return synth.Events().size() >= played.size(); }, 30s))
        << synth.Events().size() << " of " << played.size() << " events came through";
    EXPECT_TRUE(synth.Events() == played);
    EXPECT_TRUE(messages.shown.empty()) << MessageTexts().front();

    engine->SetThru(0);
    EXPECT_FALSE(engine->IsInputOpen() || engine->IsOutputOpen());
    // Other clients see a connection gone only once the server has run its next cycle.
    EXPECT_TRUE(PumpUntil([&] { return keyboard.ConnectionsOf(false).empty(); }, 5s))
        << ::testing::PrintToString(keyboard.ConnectionsOf(false));
    EXPECT_TRUE(PumpUntil([&] { return synth.ConnectionsOf(true).empty(); }, 5s))
        << ::testing::PrintToString(synth.ConnectionsOf(true));
}

// The user chose a peer's port; next time another peer is started as well and its port takes that
// position in the list. The saved name keeps the engine on the chosen port, and once that port is
// gone its use says so instead of sending to the peer that has the number now. Where a new port
// lands is the server's choice (jackd lists ports in the order they came, PipeWire the other way
// round): the set-up starts the two peers in one order, then in the other, and takes the one in
// which the other peer's port holds the saved number.
TEST_F(JackTransferTest, ASavedPortNameIsFollowedWhenAnotherPortComesInFrontOfIt)
{
    std::string savedName;
    unsigned savedId = 0;
    {
        CJackPeer chosen("varnholt-chosen");
        ASSERT_TRUE(chosen.Ok()) << "no JACK server: run under scripts/with-jackd";
        savedName = chosen.InputName();
        const auto id = ListedOutputId(savedName);
        ASSERT_TRUE(id);
        savedId = *id;
    }
    // A server may list a closed client's port a moment longer (PipeWire does): a peer started
    // again meanwhile would get another name, and a send would find the port and fail to open it.
    const auto listed = [&](const std::string& port) { return OutputId(port).has_value(); };
    const std::string firstName = "varnholt-first:in";
    std::unique_ptr<CJackPeer> first;
    std::unique_ptr<CJackPeer> chosen;
    for (const bool otherFirst : {true, false}) {
        chosen.reset();
        first.reset();
        ASSERT_TRUE(PumpUntil([&] { return !listed(savedName) && !listed(firstName); }, 5s))
            << "the closed peers' ports are still listed";
        if (otherFirst)
            first = std::make_unique<CJackPeer>("varnholt-first");
        chosen = std::make_unique<CJackPeer>("varnholt-chosen");
        if (!otherFirst)
            first = std::make_unique<CJackPeer>("varnholt-first");
        ASSERT_TRUE(first->Ok() && chosen->Ok());
        ASSERT_EQ(chosen->InputName(), savedName);
        ASSERT_EQ(first->InputName(), firstName);
        ASSERT_TRUE(ListedOutputId(savedName) && ListedOutputId(firstName));
        if (OutputId(first->InputName()) == savedId)
            break;
    }
    ASSERT_EQ(OutputId(first->InputName()), savedId) << "in neither order did the other peer take the saved position";
    ASSERT_NE(OutputId(chosen->InputName()), savedId);

    MakeEngine(0, savedId);
    engine->SetOutputPortName(savedName);
    const Bytes file = miditestdata::MixedFile(4096, 3);
    const std::string path = TempPath("dump.syx");
    WriteFile(path, file);
    engine->SetFileName(path);
    engine->StartSend();
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) >= 1; }, 30s));
    ASSERT_TRUE(PumpUntil([&] { return chosen->ByteCount() >= file.size(); }, 5s));
    EXPECT_TRUE(messages.shown.empty()) << MessageTexts().front();
    EXPECT_TRUE(chosen->Bytes() == file);
    EXPECT_EQ(first->ByteCount(), 0u);

    chosen.reset();
    ASSERT_TRUE(PumpUntil([&] { return !listed(savedName); }, 5s)) << savedName << " is still listed";
    engine->StartSend();
    ASSERT_TRUE(PumpUntil([&] { return !messages.shown.empty(); }, 10s));
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"The MIDI output '" + savedName + "' is not available."}));
    PumpFor(200ms);
    EXPECT_EQ(first->ByteCount(), 0u) << "sent to the port that has the saved number now";
    engine->StopTransfer();
}

}  // namespace
