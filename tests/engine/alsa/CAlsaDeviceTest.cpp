// The backend against a real sequencer: a second client of the test's own stands for a device.
// Skipped where /dev/snd/seq is missing, unless VARNHOLT_REQUIRE_SEQUENCER is set. scripts/test runs
// them against the kernel's sequencer in a virtual machine (the ctest entry alsa_sequencer_vm).
#include "engine/mididriver/CWirePacer.h"
#include "engine/mididriver/alsa/CAlsaDriver.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"
#include "tests/engine/alsa/CSequencerPeer.h"
#include "tests/support/CRecordingOwner.h"
#include "tests/support/TestBlocks.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testblocks::Bytes;
using Clock = std::chrono::steady_clock;

// Output to a port of this type is not paced, so a test that uses it does not have to wait out the
// wire time.
constexpr unsigned kSoftwareType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
// A user-space client may call its port hardware: the backend then paces output to it.
constexpr unsigned kHardwareType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE;

// The length counts the whole message: a block of SysEx(1024) is awaited at the peer as exactly
// 1024 bytes.
Bytes SysEx(std::size_t length, std::uint8_t seed = 0)
{
    return testblocks::PatternSysEx(length, seed);
}

using Peer = CSequencerPeer;

using Block = testblocks::OwnedBlock;

// Each test gets a fresh driver, which talks to the kernel's sequencer, and usually a
// CSequencerPeer as the device at the other end. The members are constructed before SetUp runs, so
// the driver has to construct even where no sequencer exists.
class AlsaWithSequencer : public ::testing::Test {
protected:
    // A skip or a fatal failure raised here keeps the test body from running, so the bodies may
    // take the sequencer for granted.
    void SetUp() override
    {
        if (std::filesystem::exists("/dev/snd/seq"))
            return;
        // Set where a sequencer was promised (scripts/with-alsa-vm's machine): its absence is a fault there.
        if (std::getenv("VARNHOLT_REQUIRE_SEQUENCER"))
            FAIL() << "no sequencer device (/dev/snd/seq is missing) where VARNHOLT_REQUIRE_SEQUENCER promised one";
        GTEST_SKIP() << "no sequencer device (/dev/snd/seq is missing): load snd-seq to run these";
    }

    // The device id of the peer's port in a list, -1 when not listed.
    static int FindDevice(unsigned count, const std::function<MMRESULT(unsigned, std::string&)>& nameOf,
                          const Peer& peer)
    {
        for (unsigned id = 0; id < count; ++id) {
            std::string name;
            // The match is on the address, not the client or port name: names may repeat between
            // clients, an address does not. An id whose name cannot be read is passed over.
            if (nameOf(id, name) == MMSYSERR_NOERROR && name.find(peer.Address()) != std::string::npos)
                return static_cast<int>(id);
        }
        return -1;
    }
    // Finds the peer in the output list and opens it, its messages going to owner by way of
    // dispatcher. The result is nullptr both when the peer is not listed and when the open fails,
    // so callers assert on it first.
    HMIDIOUT OpenOutputTo(const Peer& peer)
    {
        const int id = FindDevice(
            driver.OutGetNumDevs(), [this](unsigned i, std::string& n) { return driver.OutGetDevName(i, n); }, peer);
        HMIDIOUT handle = nullptr;
        // The -1 of a missing peer has to be caught before the cast, which would turn it into a
        // huge device id.
        if (id >= 0 &&
            driver.OutOpen(&handle, static_cast<unsigned>(id), MidiCallback{&dispatcher, &owner}) == MMSYSERR_NOERROR)
            return handle;
        return nullptr;
    }
    // Same contract as OpenOutputTo. The port does not record yet: the tests queue their blocks
    // first and then call InStart.
    HMIDIIN OpenInputFrom(const Peer& peer)
    {
        const int id = FindDevice(
            driver.InGetNumDevs(), [this](unsigned i, std::string& n) { return driver.InGetDevName(i, n); }, peer);
        HMIDIIN handle = nullptr;
        if (id >= 0 &&
            driver.InOpen(&handle, static_cast<unsigned>(id), MidiCallback{&dispatcher, &owner}) == MMSYSERR_NOERROR)
            return handle;
        return nullptr;
    }
    // The condition is tested before the deadline, so one that comes true during the last slice
    // still counts as met.
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s)
    {
        const auto deadline = Clock::now() + timeout;
        while (!pred()) {
            if (Clock::now() >= deadline)
                return false;
            // The short slice also lets a condition that no message announces be noticed within
            // about 10 ms.
            dispatcher.PumpFor(10ms);
        }
        return true;
    }

    CDispatcher dispatcher;
    CRecordingOwner owner;
    // Declared last and so destroyed first: the callbacks given to it point at dispatcher and
    // owner, which must outlive it.
    CAlsaDriver driver;
};

TEST_F(AlsaWithSequencer, ListsOtherClientsPortsByNameButNotItsOwn)
{
    Peer peer("Varnholt Test Peer", kSoftwareType);
    ASSERT_TRUE(peer.Ok());
    const std::string expected = "Varnholt Test Peer:Peer Port " + peer.Address();
    std::vector<std::string> inputs, outputs;
    for (unsigned id = 0; id < driver.InGetNumDevs(); ++id) {
        std::string name;
        ASSERT_EQ(driver.InGetDevName(id, name), MMSYSERR_NOERROR);
        inputs.push_back(name);
    }
    for (unsigned id = 0; id < driver.OutGetNumDevs(); ++id) {
        std::string name;
        ASSERT_EQ(driver.OutGetDevName(id, name), MMSYSERR_NOERROR);
        outputs.push_back(name);
    }
    // The machine may have other ports, so the name is searched for instead of being expected at a
    // fixed id.
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), expected), inputs.end());
    EXPECT_NE(std::find(outputs.begin(), outputs.end(), expected), outputs.end());

    // Our client is there for aconnect to see, and none of its ports is offered.
    ASSERT_GE(driver.ClientId(), 0);
    EXPECT_EQ(peer.ClientName(driver.ClientId()), CAlsaSequencer::kClientName);
    // With an output open the driver has a port of its own, which the list must leave out.
    HMIDIOUT out = OpenOutputTo(peer);
    ASSERT_NE(out, nullptr);
    // The colon ends the client number: "(12:" does not match a port of client 128.
    const std::string own = "(" + std::to_string(driver.ClientId()) + ":";
    for (unsigned id = 0; id < driver.InGetNumDevs(); ++id) {
        std::string name;
        driver.InGetDevName(id, name);
        EXPECT_EQ(name.find(own), std::string::npos) << name;
    }
    EXPECT_EQ(driver.OutClose(out), MMSYSERR_NOERROR);
}

// Checks that neither a block boundary inside a SysEx nor running status changes what the receiver
// gets, and that a short message lands behind the blocks sent before it.
TEST_F(AlsaWithSequencer, OutputReachesTheDeviceWholeAndInOrder)
{
    Peer peer("Varnholt Test Peer", kSoftwareType);
    ASSERT_TRUE(peer.Ok());
    HMIDIOUT out = OpenOutputTo(peer);
    ASSERT_NE(out, nullptr);

    Bytes stream = SysEx(3000);
    const Bytes tail{0x90, 60, 100, 62, 101, 0xF8};  // running status, then a real-time byte
    stream.insert(stream.end(), tail.begin(), tail.end());
    // Two blocks, the cut in the middle of the SysEx.
    Block first(Bytes(stream.begin(), stream.begin() + 1024));
    // 3000 bytes of SysEx and 6 of tail make 3006, so this block holds the remaining 1982.
    Block second(Bytes(stream.begin() + 1024, stream.end()));
    for (Block* block : {&first, &second}) {
        ASSERT_EQ(driver.OutPrepareHeader(out, &block->header), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.OutLongMsg(out, &block->header), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(MM_MOM_DONE) == 2; }));
    EXPECT_TRUE(first.header.dwFlags & MHDR_DONE);
    EXPECT_FALSE(second.header.dwFlags & MHDR_INQUEUE);
    // Sent once both blocks are back, so its bytes come last. The status is in the lowest byte:
    // 0xB0, 7, 99 packs to 0x6307B0.
    ASSERT_EQ(driver.OutShortMsg(out, 0xB0 | (7 << 8) | (99 << 16)), MMSYSERR_NOERROR);

    Bytes expected = SysEx(3000);
    // The sequencer carries events, not raw bytes, so the second note arrives with its status byte
    // written out: 62, 101 becomes 0x90, 62, 101.
    const Bytes normalised{0x90, 60, 100, 0x90, 62, 101, 0xF8, 0xB0, 7, 99};
    expected.insert(expected.end(), normalised.begin(), normalised.end());
    EXPECT_EQ(peer.Receive(expected.size(), 5s), expected);

    for (Block* block : {&first, &second})
        EXPECT_EQ(driver.OutUnprepareHeader(out, &block->header), MMSYSERR_NOERROR);
    EXPECT_EQ(driver.OutClose(out), MMSYSERR_NOERROR);
}

TEST_F(AlsaWithSequencer, ADumpFromTheDeviceFillsTheInputBlocks)
{
    Peer peer("Varnholt Test Peer", kHardwareType);
    ASSERT_TRUE(peer.Ok());
    HMIDIIN in = OpenInputFrom(peer);
    ASSERT_NE(in, nullptr);
    // Held by pointer because the driver keeps the address of each queued header, and a growing
    // vector of plain blocks would move them.
    std::vector<std::unique_ptr<Block>> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(std::make_unique<Block>(Bytes(2048)));
        ASSERT_EQ(driver.InPrepareHeader(in, &blocks.back()->header), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.InAddBuffer(in, &blocks.back()->header), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(driver.InStart(in), MMSYSERR_NOERROR);

    const Bytes dump = SysEx(5000, 3);
    peer.Send(dump);
    peer.Send({0x93, 64, 127});
    // 5000 bytes fill two blocks of 2048 and leave 904 for the third, which comes back part filled
    // because the dump has ended. The note is posted as a message and takes no block.
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(MM_MIM_LONGDATA) == 3 && owner.Count(MM_MIM_DATA) == 1; }));

    Bytes received;
    for (const auto& block : blocks) {
        EXPECT_TRUE(block->header.dwFlags & MHDR_DONE);
        // Only dwBytesRecorded bytes are valid; the rest of a part-filled block is not from the
        // device.
        received.insert(received.end(), block->bytes.begin(), block->bytes.begin() + block->header.dwBytesRecorded);
    }
    EXPECT_EQ(received, dump);
    EXPECT_EQ(owner.Values(MM_MIM_DATA), (std::vector<long>{0x93 | (64 << 8) | (127 << 16)}));
    EXPECT_EQ(driver.InputOverruns(in), 0u);

    EXPECT_EQ(driver.InReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(driver.InClose(in), MMSYSERR_NOERROR);
}

TEST_F(AlsaWithSequencer, OutputToAHardwarePortGoesAtTheWireRate)
{
    Peer peer("Varnholt Test Interface", kHardwareType);
    ASSERT_TRUE(peer.Ok());
    HMIDIOUT out = OpenOutputTo(peer);
    ASSERT_NE(out, nullptr);
    Block block(SysEx(1024));
    ASSERT_EQ(driver.OutPrepareHeader(out, &block.header), MMSYSERR_NOERROR);
    // Taken before the send, so the measured time cannot come out shorter than the transfer. There
    // is no upper bound, since a busy machine may delay it.
    const auto start = Clock::now();
    ASSERT_EQ(driver.OutLongMsg(out, &block.header), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(MM_MOM_DONE) == 1; }));
    // Never sooner than the wire could carry it: a hardware port's driver drops what overflows.
    EXPECT_GE(Clock::now() - start, CWirePacer::TimeFor(1024));
    EXPECT_EQ(peer.Receive(1024, 2s), block.bytes);
    EXPECT_EQ(driver.OutClose(out), MMSYSERR_NOERROR);
}

TEST_F(AlsaWithSequencer, ResetGivesBackEveryBlockBeforeReturning)
{
    Peer peer("Varnholt Test Interface", kHardwareType);
    ASSERT_TRUE(peer.Ok());
    HMIDIOUT out = OpenOutputTo(peer);
    ASSERT_NE(out, nullptr);
    Block first(SysEx(4096, 1));
    Block second(SysEx(4096, 2));
    for (Block* block : {&first, &second}) {
        ASSERT_EQ(driver.OutPrepareHeader(out, &block->header), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.OutLongMsg(out, &block->header), MMSYSERR_NOERROR);
    }
    // At 3125 bytes a second about 312 bytes go out meanwhile: the first block is under way and
    // the second still waits.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(driver.OutReset(out), MMSYSERR_NOERROR);
    // Checked before the dispatcher is pumped, so it is the reset itself that has given the blocks
    // back, not the handling of a later message.
    for (Block* block : {&first, &second}) {
        EXPECT_TRUE(block->header.dwFlags & MHDR_DONE);
        EXPECT_FALSE(block->header.dwFlags & MHDR_INQUEUE);
    }
    dispatcher.Pump();
    EXPECT_EQ(owner.Count(MM_MOM_DONE), 2);
    // What had not gone out is not sent.
    EXPECT_LT(peer.Receive(8192, 500ms).size(), 4096u);
    EXPECT_EQ(driver.OutClose(out), MMSYSERR_NOERROR);
}

TEST_F(AlsaWithSequencer, AVanishingOutputGivesBackItsBlocksAndFailsTheNextSend)
{
    Peer peer("Varnholt Test Interface", kHardwareType);
    ASSERT_TRUE(peer.Ok());
    HMIDIOUT out = OpenOutputTo(peer);
    ASSERT_NE(out, nullptr);
    Block block(SysEx(4096));  // 1.3 s on the wire
    ASSERT_EQ(driver.OutPrepareHeader(out, &block.header), MMSYSERR_NOERROR);
    ASSERT_EQ(driver.OutLongMsg(out, &block.header), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(50ms);
    peer.DeletePort();

    // The limit is shorter than the 1.3 s the block needs on the wire, so a block that was simply
    // played to its end would come too late to pass.
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(MM_MOM_DONE) == 1; }, 1s));
    EXPECT_EQ(driver.OutUnprepareHeader(out, &block.header), MMSYSERR_NOERROR);
    Block next(SysEx(16));
    EXPECT_EQ(driver.OutPrepareHeader(out, &next.header), MMSYSERR_NODRIVER);
    EXPECT_NE(driver.OutLongMsg(out, &next.header), MMSYSERR_NOERROR);
    EXPECT_NE(driver.OutShortMsg(out, 0x90 | (60 << 8) | (1 << 16)), MMSYSERR_NOERROR);
    // Reset and close still succeed on a port that is gone, so a caller can clean up in the usual
    // way.
    EXPECT_EQ(driver.OutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(driver.OutClose(out), MMSYSERR_NOERROR);
}

// Unplugging during a dump must lose neither the bytes already received nor the blocks still
// queued.
TEST_F(AlsaWithSequencer, AVanishingInputGivesBackItsBlocksWithWhatCame)
{
    Peer peer("Varnholt Test Interface", kHardwareType);
    ASSERT_TRUE(peer.Ok());
    HMIDIIN in = OpenInputFrom(peer);
    ASSERT_NE(in, nullptr);
    Block first(Bytes(1024));
    Block second(Bytes(1024));
    for (Block* block : {&first, &second}) {
        ASSERT_EQ(driver.InPrepareHeader(in, &block->header), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.InAddBuffer(in, &block->header), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(driver.InStart(in), MMSYSERR_NOERROR);
    const Bytes cutShort{0xF0, 0x41, 0x10, 0x42};  // a SysEx cut short by the unplugging
    peer.SendPiece(cutShort);
    std::this_thread::sleep_for(200ms);  // the bytes reach the block before the port goes
    peer.DeletePort();

    ASSERT_TRUE(PumpUntil([&] { return owner.Count(MM_MIM_LONGDATA) == 2; }, 2s));
    EXPECT_EQ(Bytes(first.bytes.begin(), first.bytes.begin() + first.header.dwBytesRecorded), cutShort);
    // The block that was never reached comes back too, marked done and empty, so its owner is not
    // left waiting for it.
    EXPECT_EQ(second.header.dwBytesRecorded, 0u);
    EXPECT_TRUE(second.header.dwFlags & MHDR_DONE);
    // The handle stays open but takes no more blocks, which nothing would ever fill.
    EXPECT_NE(driver.InAddBuffer(in, &first.header), MMSYSERR_NOERROR);
    EXPECT_EQ(driver.InReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(driver.InClose(in), MMSYSERR_NOERROR);
}

}  // namespace
