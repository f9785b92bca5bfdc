// The JACK backend's own behaviour on a real server, below the engine: which ports it lists,
// the ports it makes and removes, and the blocks that a reset gives back.
#include "tests/e2e/CJackPeer.h"
#include "tests/e2e/MidiTestData.h"

#include "engine/mididriver/jack/CJackDriver.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"
#include "tests/support/CRecordingOwner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::vector<std::string> Inputs(CJackDriver& driver)
{
    std::vector<std::string> names(driver.InGetNumDevs());
    for (unsigned id = 0; id < names.size(); ++id)
        EXPECT_EQ(driver.InGetDevName(id, names[id]), MMSYSERR_NOERROR);
    return names;
}

std::vector<std::string> Outputs(CJackDriver& driver)
{
    std::vector<std::string> names(driver.OutGetNumDevs());
    for (unsigned id = 0; id < names.size(); ++id)
        EXPECT_EQ(driver.OutGetDevName(id, names[id]), MMSYSERR_NOERROR);
    return names;
}

unsigned IdOf(const std::vector<std::string>& names, const std::string& name)
{
    return static_cast<unsigned>(std::find(names.begin(), names.end(), name) - names.begin());
}

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A server may show other clients a port a moment after it was made (PipeWire does).
bool Listed(CJackDriver& driver, const std::string& name, bool input)
{
    return WaitUntil([&] { return Contains(input ? Inputs(driver) : Outputs(driver), name); }, 2s);
}

class JackDriverTest : public ::testing::Test {
protected:
    MidiCallback Callback() { return MidiCallback{&dispatcher, &target}; }

    CDispatcher dispatcher;
    CRecordingOwner target;
};

TEST_F(JackDriverTest, ListsTheOtherClientsMidiPortsButNotItsOwn)
{
    CJackPeer peer("varnholt-lister");
    ASSERT_TRUE(peer.Ok()) << "no JACK server: run under scripts/with-jackd";
    CJackDriver driver;
    ASSERT_TRUE(Listed(driver, peer.OutputName(), true));
    ASSERT_TRUE(Listed(driver, peer.InputName(), false));
    const auto inputs = Inputs(driver);
    const auto outputs = Outputs(driver);
    EXPECT_TRUE(Contains(inputs, peer.OutputName()));
    EXPECT_TRUE(Contains(outputs, peer.InputName()));
    EXPECT_FALSE(Contains(inputs, peer.InputName()));
    // The dummy backend's system ports carry audio.
    for (const auto& name : inputs)
        EXPECT_FALSE(name.starts_with("system:")) << name;

    HMIDIIN in = nullptr;
    HMIDIOUT out = nullptr;
    ASSERT_EQ(driver.InOpen(&in, IdOf(inputs, peer.OutputName()), Callback()), MMSYSERR_NOERROR);
    ASSERT_EQ(driver.OutOpen(&out, IdOf(outputs, peer.InputName()), Callback()), MMSYSERR_NOERROR);
    ASSERT_EQ(peer.MidiPortsOf(CJackDriver::kClientName).size(), 2u);
    for (const auto& name : Inputs(driver))
        EXPECT_FALSE(name.starts_with(std::string(CJackDriver::kClientName) + ":")) << name;
    for (const auto& name : Outputs(driver))
        EXPECT_FALSE(name.starts_with(std::string(CJackDriver::kClientName) + ":")) << name;
    EXPECT_EQ(driver.InClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(driver.OutClose(out), MMSYSERR_NOERROR);
}

// The server may list a new port anywhere (jackd at the end, PipeWire in front): until the next
// count every id keeps naming the port it named when counted.
TEST_F(JackDriverTest, AnIdMeansThePortOfTheLastListCounted)
{
    CJackPeer first("varnholt-first");
    ASSERT_TRUE(first.Ok());
    CJackDriver driver;
    ASSERT_TRUE(Listed(driver, first.OutputName(), true));
    const auto counted = Inputs(driver);
    ASSERT_TRUE(Contains(counted, first.OutputName()));
    const unsigned before = static_cast<unsigned>(counted.size());
    CJackPeer second("varnholt-second");
    ASSERT_TRUE(second.Ok());

    std::string name;
    for (unsigned id = 0; id < before; ++id) {
        ASSERT_EQ(driver.InGetDevName(id, name), MMSYSERR_NOERROR);
        EXPECT_EQ(name, counted[id]) << "id " << id << " changed its port without a count";
    }
    EXPECT_EQ(driver.InGetDevName(before, name), MMSYSERR_BADDEVICEID) << "the list changed without a count";
    HMIDIIN in = nullptr;
    EXPECT_EQ(driver.InOpen(&in, before, Callback()), MMSYSERR_BADDEVICEID);
    // The counted id opens the port it was counted for, wherever the new one came in.
    ASSERT_EQ(driver.InOpen(&in, IdOf(counted, first.OutputName()), Callback()), MMSYSERR_NOERROR);
    EXPECT_TRUE(WaitUntil([&] { return first.ConnectionsOf(false).size() == 1; }, 2s))
        << ::testing::PrintToString(first.ConnectionsOf(false));
    EXPECT_TRUE(second.ConnectionsOf(false).empty()) << ::testing::PrintToString(second.ConnectionsOf(false));
    EXPECT_EQ(driver.InClose(in), MMSYSERR_NOERROR);

    ASSERT_TRUE(Listed(driver, second.OutputName(), true));
    const auto recounted = Inputs(driver);
    ASSERT_EQ(recounted.size(), before + 1);
    EXPECT_TRUE(Contains(recounted, second.OutputName())) << ::testing::PrintToString(recounted);
    EXPECT_TRUE(Contains(recounted, first.OutputName())) << ::testing::PrintToString(recounted);
}

TEST_F(JackDriverTest, OpenConnectsAPortOfItsOwnAndCloseRemovesIt)
{
    CJackPeer peer("varnholt-wired");
    ASSERT_TRUE(peer.Ok());
    CJackDriver driver;
    ASSERT_TRUE(Listed(driver, peer.OutputName(), true));
    const unsigned id = IdOf(Inputs(driver), peer.OutputName());
    const std::string own = std::string(CJackDriver::kClientName) + ":in";

    HMIDIIN first = nullptr;
    HMIDIIN second = nullptr;
    ASSERT_EQ(driver.InOpen(&first, id, Callback()), MMSYSERR_NOERROR);
    ASSERT_EQ(driver.InOpen(&second, id, Callback()), MMSYSERR_NOERROR);
    EXPECT_NE(first, second);
    auto connections = peer.ConnectionsOf(false);
    std::sort(connections.begin(), connections.end());
    EXPECT_EQ(connections, (std::vector<std::string>{own, own + "-2"}));

    // The server makes a removed connection part of the graph that other clients read at the
    // start of its next cycle, which a loaded machine can delay well past the close.
    // PipeWire also shows other clients a removed port gone only a moment after the close.
    EXPECT_EQ(driver.InClose(first), MMSYSERR_NOERROR);
    EXPECT_TRUE(WaitUntil([&] { return !peer.PortExists(own); }, 2s)) << own << " is still there";
    EXPECT_TRUE(WaitUntil([&] { return peer.ConnectionsOf(false) == std::vector<std::string>{own + "-2"}; }, 2s))
        << ::testing::PrintToString(peer.ConnectionsOf(false));
    EXPECT_EQ(driver.InClose(first), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(driver.InClose(second), MMSYSERR_NOERROR);
    EXPECT_TRUE(WaitUntil([&] { return peer.ConnectionsOf(false).empty(); }, 2s))
        << ::testing::PrintToString(peer.ConnectionsOf(false));
}

TEST_F(JackDriverTest, InputResetGivesBackEveryQueuedBlockBeforeReturning)
{
    CJackPeer peer("varnholt-player");
    ASSERT_TRUE(peer.Ok());
    CJackDriver driver;
    ASSERT_TRUE(Listed(driver, peer.OutputName(), true));
    HMIDIIN in = nullptr;
    ASSERT_EQ(driver.InOpen(&in, IdOf(Inputs(driver), peer.OutputName()), Callback()), MMSYSERR_NOERROR);

    std::vector<std::uint8_t> data[3];
    MidiHeader headers[3];
    for (int i = 0; i < 3; ++i) {
        data[i].resize(64);
        headers[i].lpData = data[i].data();
        headers[i].dwBufferLength = 64;
        ASSERT_EQ(driver.InPrepareHeader(in, &headers[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.InAddBuffer(in, &headers[i]), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(driver.InStart(in), MMSYSERR_NOERROR);
    // A SysEx that has not ended, then a note: the note is a driver event of its own.
    // A server may make a connection a moment after the call (PipeWire does).
    ASSERT_TRUE(WaitUntil([&] { return !peer.ConnectionsOf(false).empty(); }, 2s)) << "not connected";
    ASSERT_TRUE(peer.Play({{0xF0, 0x01, 0x02, 0x03}, {0x90, 0x40, 0x7F}}));
    ASSERT_TRUE(WaitUntil(
        [&] {
            dispatcher.Pump();
            return target.Count(MM_MIM_DATA) >= 1;
        },
        5s));
    EXPECT_EQ(target.Values(MM_MIM_DATA), std::vector<long>{0x7F4090});
    EXPECT_EQ(driver.InClose(in), MIDIERR_STILLPLAYING);

    ASSERT_EQ(driver.InReset(in), MMSYSERR_NOERROR);
    for (const auto& header : headers) {
        EXPECT_TRUE(header.dwFlags & MHDR_DONE);
        EXPECT_FALSE(header.dwFlags & MHDR_INQUEUE);
    }
    EXPECT_EQ(headers[0].dwBytesRecorded, 4u);
    EXPECT_EQ(headers[1].dwBytesRecorded, 0u);
    dispatcher.Pump();
    EXPECT_EQ(target.Count(MM_MIM_LONGDATA), 3);
    for (auto& header : headers)
        EXPECT_EQ(driver.InUnprepareHeader(in, &header), MMSYSERR_NOERROR);
    EXPECT_EQ(driver.InClose(in), MMSYSERR_NOERROR);
}

TEST_F(JackDriverTest, CountsTheSysExThatFoundNoBlock)
{
    CJackPeer peer("varnholt-early");
    ASSERT_TRUE(peer.Ok());
    CJackDriver driver;
    ASSERT_TRUE(Listed(driver, peer.OutputName(), true));
    HMIDIIN in = nullptr;
    ASSERT_EQ(driver.InOpen(&in, IdOf(Inputs(driver), peer.OutputName()), Callback()), MMSYSERR_NOERROR);
    ASSERT_EQ(driver.InStart(in), MMSYSERR_NOERROR);
    // A server may make a connection a moment after the call (PipeWire does).
    ASSERT_TRUE(WaitUntil([&] { return !peer.ConnectionsOf(false).empty(); }, 2s)) << "not connected";
    ASSERT_TRUE(peer.Play({miditestdata::SysEx(100, 1), {0x90, 0x40, 0x7F}}));
    ASSERT_TRUE(WaitUntil(
        [&] {
            dispatcher.Pump();
            return target.Count(MM_MIM_DATA) >= 1;
        },
        5s));
    EXPECT_EQ(driver.InLostCount(in), 100u);
    EXPECT_EQ(driver.InClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(driver.InLostCount(in), 0u) << "a closed handle";
}

// Three messages of 200 bytes in one cycle, one block of 256 bytes: the first fills it, the rest
// wait, in the backend's ring and in the assembler. The reset at the end of the receive counts
// every byte of them as lost, so that the engine can say so.
TEST_F(JackDriverTest, InputResetCountsWhatStillWaitedForABlockAsLost)
{
    CJackPeer peer("varnholt-waiting");
    ASSERT_TRUE(peer.Ok());
    CJackDriver driver;
    ASSERT_TRUE(Listed(driver, peer.OutputName(), true));
    HMIDIIN in = nullptr;
    ASSERT_EQ(driver.InOpen(&in, IdOf(Inputs(driver), peer.OutputName()), Callback()), MMSYSERR_NOERROR);
    std::vector<std::uint8_t> data(256);
    MidiHeader header;
    header.lpData = data.data();
    header.dwBufferLength = 256;
    ASSERT_EQ(driver.InPrepareHeader(in, &header), MMSYSERR_NOERROR);
    ASSERT_EQ(driver.InAddBuffer(in, &header), MMSYSERR_NOERROR);
    ASSERT_EQ(driver.InStart(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitUntil([&] { return !peer.ConnectionsOf(false).empty(); }, 2s)) << "not connected";
    const std::vector<std::uint8_t> first = miditestdata::SysEx(200, 1);
    ASSERT_TRUE(peer.Play({first, miditestdata::SysEx(200, 2), miditestdata::SysEx(200, 3)}));
    // The block comes back with the first message: the other two came in the same cycle.
    ASSERT_TRUE(WaitUntil(
        [&] {
            dispatcher.Pump();
            return target.Count(MM_MIM_LONGDATA) >= 1;
        },
        5s));
    ASSERT_EQ(header.dwBytesRecorded, 200u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), data.begin()));
    EXPECT_EQ(driver.InLostCount(in), 0u) << "nothing is lost while the bytes can still get a block";

    ASSERT_EQ(driver.InReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(driver.InLostCount(in), 400u);
    EXPECT_EQ(driver.InUnprepareHeader(in, &header), MMSYSERR_NOERROR);
    EXPECT_EQ(driver.InClose(in), MMSYSERR_NOERROR);
}

TEST_F(JackDriverTest, OutputResetGivesBackPendingBlocksAndDropsWhatTheyHadLeft)
{
    CJackPeer peer("varnholt-listener");
    ASSERT_TRUE(peer.Ok());
    CJackDriver driver;
    ASSERT_TRUE(Listed(driver, peer.InputName(), false));
    HMIDIOUT out = nullptr;
    ASSERT_EQ(driver.OutOpen(&out, IdOf(Outputs(driver), peer.InputName()), Callback()), MMSYSERR_NOERROR);

    // A port buffer takes about 32 KiB a cycle: the first block needs some 30 cycles to go out,
    // and the backend's queue of events stays full for most of them.
    const std::size_t sizes[3] = {1024 * 1024, 2048, 2048};
    std::vector<std::uint8_t> blocks[3];
    MidiHeader headers[3];
    for (int i = 0; i < 3; ++i) {
        blocks[i] = miditestdata::SysEx(sizes[i], static_cast<std::uint32_t>(i));
        headers[i].lpData = blocks[i].data();
        headers[i].dwBufferLength = static_cast<std::uint32_t>(blocks[i].size());
        ASSERT_EQ(driver.OutPrepareHeader(out, &headers[i]), MMSYSERR_NOERROR);
    }
    for (auto& header : headers)
        ASSERT_EQ(driver.OutLongMsg(out, &header), MMSYSERR_NOERROR);
    EXPECT_EQ(driver.OutClose(out), MIDIERR_STILLPLAYING);
    EXPECT_TRUE(headers[2].dwFlags & MHDR_INQUEUE);

    ASSERT_EQ(driver.OutReset(out), MMSYSERR_NOERROR);
    const std::size_t arrivedAtReset = peer.ByteCount();
    for (const auto& header : headers) {
        EXPECT_TRUE(header.dwFlags & MHDR_DONE);
        EXPECT_FALSE(header.dwFlags & MHDR_INQUEUE);
    }
    dispatcher.Pump();
    ASSERT_EQ(target.Count(MM_MOM_DONE), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(target.received[static_cast<std::size_t>(i)].lParam, reinterpret_cast<std::intptr_t>(&headers[i]));
    // Sent after the reset: it follows whatever had gone out before.
    ASSERT_EQ(driver.OutShortMsg(out, 0x7F3C90), MMSYSERR_NOERROR);

    const std::vector<std::uint8_t> note{0x90, 0x3C, 0x7F};
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto& events = peer.Events();
            return !events.empty() && events.back() == note;
        },
        5s));
    std::this_thread::sleep_for(50ms);
    std::vector<std::uint8_t> arrived = peer.Bytes();
    ASSERT_EQ(peer.Events().back(), note) << "events went out after the note";
    arrived.resize(arrived.size() - note.size());
    // What the cycle under way at the reset wrote may still arrive: two cycles' worth at most.
    EXPECT_LT(arrived.size(), arrivedAtReset + 64 * 1024) << "the reset did not drop the events already queued";
    EXPECT_LT(arrived.size(), sizes[0]);
    EXPECT_TRUE(std::equal(arrived.begin(), arrived.end(), blocks[0].begin())) << "not the start of the first block";
    dispatcher.Pump();
    EXPECT_EQ(target.Count(MM_MOM_DONE), 3) << "a block given back was given back again";
    EXPECT_EQ(driver.OutClose(out), MMSYSERR_NOERROR);
}

TEST_F(JackDriverTest, RefusesShortMessagesThatAreNotWholeMessages)
{
    CJackPeer peer("varnholt-strict");
    ASSERT_TRUE(peer.Ok());
    CJackDriver driver;
    ASSERT_TRUE(Listed(driver, peer.InputName(), false));
    HMIDIOUT out = nullptr;
    ASSERT_EQ(driver.OutOpen(&out, IdOf(Outputs(driver), peer.InputName()), Callback()), MMSYSERR_NOERROR);
    for (std::uint32_t packed : {0x00u, 0x7Fu, 0xF0u, 0xF7u})
        EXPECT_EQ(driver.OutShortMsg(out, packed), MMSYSERR_INVALPARAM) << packed;
    EXPECT_EQ(driver.OutShortMsg(out, 0xF8), MMSYSERR_NOERROR);
    EXPECT_EQ(driver.OutShortMsg(out, 0x0140C3), MMSYSERR_NOERROR);  // one data byte goes out
    ASSERT_TRUE(WaitUntil([&] { return peer.Events().size() >= 2; }, 5s));
    EXPECT_EQ(peer.Events(), (std::vector<CJackPeer::Event>{{0xF8}, {0xC3, 0x40}}));
    EXPECT_EQ(driver.OutClose(out), MMSYSERR_NOERROR);
}

}  // namespace
