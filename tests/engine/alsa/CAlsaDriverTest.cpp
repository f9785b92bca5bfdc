// The backend's own logic over a stand-in sequencer: subscriptions, output threads, pacing,
// reset, vanishing devices, input and overruns. Runs without a sequencer device.
#include "engine/mididriver/alsa/CAlsaDriver.h"
#include "engine/CMidi.h"
#include "engine/mididriver/CWirePacer.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"
#include "tests/engine/alsa/FakeSequencer.h"
#include "tests/support/CRecordingOwner.h"
#include "tests/support/TestBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testblocks::Bytes;
using Clock = std::chrono::steady_clock;

// A port needs the plain and the SUBS capability of a direction before others can subscribe to it,
// so ports with all four bits appear in both the input and the output list.
constexpr unsigned kBoth =
    SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
constexpr unsigned kSoftware = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
constexpr unsigned kHardware = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE;
// Ids follow the order of the ports given to FakeSequencer in the fixture, the same for input and
// output because both ports offer both directions.
constexpr unsigned kSynth = 0;      // device id of the software port
constexpr unsigned kInterface = 1;  // device id of the hardware port

// The length is that of the whole message: SysEx(31250) puts exactly 31250 bytes into the
// sequencer.
Bytes SysEx(std::size_t length, std::uint8_t seed = 0)
{
    return testblocks::PatternSysEx(length, seed);
}

using Block = testblocks::OwnedBlock;

// Runs the real CAlsaDriver over a FakeSequencer with one software and one hardware port. Tests
// act on the driver as an application would, and use fake to play the kernel's part: refusing
// events, delivering input, announcing exits.
class AlsaDriver : public ::testing::Test {
protected:
    AlsaDriver()
    {
        auto sequencer = std::make_unique<FakeSequencer>(std::vector<CAlsaPortList::Port>{
            {20, 0, "Synth", "Synth Port", kBoth, kSoftware},
            {24, 0, "Interface", "MIDI 1", kBoth, kHardware},
        });
        // The plain pointer is taken before the move, after which the driver owns the sequencer.
        // It is valid only as long as driver lives.
        fake = sequencer.get();
        driver = std::make_unique<CAlsaDriver>(std::move(sequencer));
    }

    MidiCallback Callback() { return MidiCallback{&dispatcher, &owner}; }
    // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns a handle. A failed open is recorded and the handle is returned as the
    // driver left it.
    HMIDIOUT OpenOutput(unsigned device)
    {
        HMIDIOUT handle = nullptr;
        EXPECT_EQ(driver->OutOpen(&handle, device, Callback()), MMSYSERR_NOERROR);
        return handle;
    }
    HMIDIIN OpenInput(unsigned device)
    {
        HMIDIIN handle = nullptr;
        EXPECT_EQ(driver->InOpen(&handle, device, Callback()), MMSYSERR_NOERROR);
        return handle;
    }
    // Prepares and queues the block, which must stay alive until it is given back, as the driver
    // works on its header. A failed ASSERT here leaves only this helper, not the calling test.
    void Send(HMIDIOUT out, Block& block)
    {
        ASSERT_EQ(driver->OutPrepareHeader(out, &block.header), MMSYSERR_NOERROR);
        ASSERT_EQ(driver->OutLongMsg(out, &block.header), MMSYSERR_NOERROR);
    }
    // Input counterpart of Send: the block waits in the driver until it is filled, the message
    // ends, or the port is reset or vanishes.
    void Queue(HMIDIIN in, Block& block)
    {
        ASSERT_EQ(driver->InPrepareHeader(in, &block.header), MMSYSERR_NOERROR);
        ASSERT_EQ(driver->InAddBuffer(in, &block.header), MMSYSERR_NOERROR);
    }
    // Our port behind a handle: the one subscription made for it.
    int OurPort() const
    {
        const auto subscriptions = fake->Subscriptions();
        // Takes the first subscription of the set, so it means something only while a single
        // handle is open. -1 stands for none.
        return subscriptions.empty() ? -1 : std::get<0>(*subscriptions.begin());
    }
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s)
    {
        const auto deadline = Clock::now() + timeout;
        while (!pred()) {
            if (Clock::now() >= deadline)
                return false;
            dispatcher.PumpFor(5ms);
        }
        return true;
    }
    // The blocks given back so far, as header addresses in the order their messages arrived. It
    // shows only what the dispatcher has already delivered.
    std::vector<long> Done() const { return owner.Values(MM_MOM_DONE); }
    // The value an MM_MOM_DONE message carries for this block, so that a test can tell which block
    // came back and not just how many.
    static long Of(const Block& block) { return static_cast<long>(reinterpret_cast<std::intptr_t>(&block.header)); }

    CDispatcher dispatcher;
    CRecordingOwner owner;
    FakeSequencer* fake = nullptr;  // owned by driver
    // Last member, destroyed first: the driver's callbacks point at dispatcher and owner until it
    // is gone.
    std::unique_ptr<CAlsaDriver> driver;
};

// ---------------------------------------------------------------------------------------------
// Ports

TEST_F(AlsaDriver, ListsTheOtherClientsPortsByName)
{
    // Both ports are offered in both directions, so ids 0 and 1 exist in each list and 2 is the
    // first invalid one.
    ASSERT_EQ(driver->InGetNumDevs(), 2u);
    ASSERT_EQ(driver->OutGetNumDevs(), 2u);
    std::string name;
    ASSERT_EQ(driver->OutGetDevName(kInterface, name), MMSYSERR_NOERROR);
    EXPECT_EQ(name, "Interface:MIDI 1 (24:0)");
    ASSERT_EQ(driver->InGetDevName(kSynth, name), MMSYSERR_NOERROR);
    EXPECT_EQ(name, "Synth:Synth Port (20:0)");
    EXPECT_EQ(driver->InGetDevName(2, name), MMSYSERR_BADDEVICEID);
}

// Follows the ports and subscriptions through a whole open and close: each handle gets its own
// port, the direction decides which side is the sender, and nothing remains at the end.
TEST_F(AlsaDriver, OpeningSubscribesAPortOfOursAndClosingUndoesIt)
{
    HMIDIOUT out = OpenOutput(kInterface);
    HMIDIIN in = OpenInput(kSynth);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(out->driver, driver.get());
    const auto subscriptions = fake->Subscriptions();
    ASSERT_EQ(subscriptions.size(), 2u);
    const auto ours = fake->OurPorts();
    int outPort = -1, inPort = -1;
    // The set's order says nothing about which handle came first, so the direction flag sorts the
    // two apart.
    for (const auto& [port, client, device, toDevice] : subscriptions) {
        EXPECT_TRUE(ours.count(port));
        if (toDevice) {
            EXPECT_EQ(std::make_pair(client, device), std::make_pair(24, 0));
            outPort = port;
        } else {
            EXPECT_EQ(std::make_pair(client, device), std::make_pair(20, 0));
            inPort = port;
        }
    }
    EXPECT_NE(outPort, inPort);
    EXPECT_EQ(fake->OurPortNames(),
              (std::vector<std::string>{CAlsaDriver::kOutputPortName, CAlsaDriver::kInputPortName}));

    // A device already open for output is refused a second time, and the refusal must not disturb
    // the first handle.
    HMIDIOUT again = nullptr;
    EXPECT_EQ(driver->OutOpen(&again, kInterface, Callback()), MMSYSERR_ALLOCATED);

    EXPECT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->InClose(in), MMSYSERR_NOERROR);
    EXPECT_TRUE(fake->Subscriptions().empty());
    EXPECT_TRUE(fake->OurPorts().empty());
    // The handle is still passed by its old value, and the driver must recognise that it no longer
    // stands for an open port.
    EXPECT_EQ(driver->OutClose(out), MMSYSERR_INVALHANDLE);
}

// The port is created before it can be subscribed, so a refused subscription has to remove it
// again. ENOENT, the device being gone, is reported as a bad device id; EPERM becomes the general
// error.
TEST_F(AlsaDriver, AFailedSubscriptionLeavesNoPortBehind)
{
    fake->SetConnectResult(-ENOENT);
    HMIDIOUT out = nullptr;
    HMIDIIN in = nullptr;
    EXPECT_EQ(driver->OutOpen(&out, kSynth, Callback()), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(driver->InOpen(&in, kSynth, Callback()), MMSYSERR_BADDEVICEID);
    fake->SetConnectResult(-EPERM);
    EXPECT_EQ(driver->OutOpen(&out, kSynth, Callback()), MMSYSERR_ERROR);
    EXPECT_TRUE(fake->OurPorts().empty());
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(in, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Output

TEST_F(AlsaDriver, OutputSendsEveryByteInOrderAndGivesTheBlocksBack)
{
    HMIDIOUT out = OpenOutput(kSynth);
    Bytes stream = SysEx(3000);
    const Bytes tail{0x90, 60, 100, 62, 101, 0xB0};
    stream.insert(stream.end(), tail.begin(), tail.end());
    Block first(Bytes(stream.begin(), stream.begin() + 1000));
    // 2006 bytes: the rest of the SysEx, two notes in running status and a lone 0xB0, whose data
    // bytes come only with the next block. The parser's state has to survive from block to block.
    Block second(Bytes(stream.begin() + 1000, stream.end()));
    Block third(Bytes{7, 99, 0xF8});  // finishes the control change the second block began
    Send(out, first);
    Send(out, second);
    Send(out, third);
    ASSERT_TRUE(PumpUntil([&] { return Done().size() == 3; }));
    // The blocks come back in the order they were sent, which the engine can rely on when it
    // refills them.
    EXPECT_EQ(Done(), (std::vector<long>{Of(first), Of(second), Of(third)}));
    for (Block* block : {&first, &second, &third}) {
        EXPECT_TRUE(block->header.dwFlags & MHDR_DONE);
        EXPECT_FALSE(block->header.dwFlags & MHDR_INQUEUE);
        EXPECT_EQ(driver->OutUnprepareHeader(out, &block->header), MMSYSERR_NOERROR);
    }

    Bytes expected = SysEx(3000);
    const Bytes normalised{0x90, 60, 100, 0x90, 62, 101, 0xB0, 7, 99, 0xF8};
    expected.insert(expected.end(), normalised.begin(), normalised.end());
    EXPECT_EQ(fake->SentBytes(), expected);
    // Events leave from our own port to its subscribers and bypass the queues, so the one
    // subscription decides where they go and the driver alone decides when.
    for (const auto& sent : fake->Sent()) {
        EXPECT_EQ(sent.event.source.port, OurPort());
        EXPECT_EQ(sent.event.dest.client, SND_SEQ_ADDRESS_SUBSCRIBERS);
        EXPECT_EQ(sent.event.queue, SND_SEQ_QUEUE_DIRECT);
        // Unpaced, a piece is as long as a chunk of the engine's.
        EXPECT_LE(sent.data.size(), CAlsaDriver::kUnpacedSysExPiece);
    }
    EXPECT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
}

TEST_F(AlsaDriver, AShortMessageGoesOutBeforeTheCallReturns)
{
    HMIDIOUT out = OpenOutput(kInterface);
    // Program change has one data byte, so only 0xC3, 5 is sent, without the empty third byte of
    // the packed value.
    EXPECT_EQ(driver->OutShortMsg(out, 0xC3 | (5 << 8)), MMSYSERR_NOERROR);
    EXPECT_EQ(fake->SentBytes(), (Bytes{0xC3, 5}));
    EXPECT_EQ(driver->OutShortMsg(out, 0x40), MMSYSERR_INVALPARAM);  // no status byte
    EXPECT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
}

TEST_F(AlsaDriver, AReceiverWithoutRoomGetsEachEventOnceAndItsOverflowsAreCounted)
{
    // Three events; the receiver's room runs out before the first, the second or the third,
    // so the output thread takes over the block from the caller at each of them. The kernel
    // throws away a receiver's waiting events each time it had no room: the engine must hear
    // of every refusal to tell the user.
    const Bytes dump = SysEx(3000, 5);
    // With 1, for instance, the first event is accepted, the second refused 25 times and then
    // accepted, and the third accepted at once.
    for (int taken : {0, 1, 2}) {
        SCOPED_TRACE(taken);
        // Done() would otherwise still count the previous round's block and end the wait too
        // early.
        owner.received.clear();
        // The fake's counters run on through all rounds, so each round compares with the values at
        // its start.
        const std::uint64_t refusedBefore = fake->Refusals();
        const std::size_t sentBefore = fake->SentBytes().size();
        HMIDIOUT out = OpenOutput(kSynth);
        fake->RefuseNext(25, taken);
        Block block(dump);
        Send(out, block);
        ASSERT_TRUE(PumpUntil([&] { return Done().size() == 1; }));
        EXPECT_EQ(fake->Refusals() - refusedBefore, 25u);
        const Bytes sent = fake->SentBytes();
        // Each refused event sent again, and once.
        EXPECT_EQ(Bytes(sent.begin() + static_cast<std::ptrdiff_t>(sentBefore), sent.end()), dump);
        // 25 in each round, not 25, 50, 75: the count belongs to the handle and starts at zero
        // with every open.
        EXPECT_EQ(driver->OutReceiverOverflows(out), 25u);
        EXPECT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
    }
}

// The call sends before it returns, so with a full receiver it can only wait for a limited time
// and then report failure.
TEST_F(AlsaDriver, AShortMessageToAReceiverWithoutRoomFailsAfterAWhile)
{
    HMIDIOUT out = OpenOutput(kSynth);
    fake->SetBlocked(true);
    EXPECT_EQ(driver->OutShortMsg(out, 0xF8), MMSYSERR_ERROR);
    fake->SetBlocked(false);
    EXPECT_EQ(driver->OutShortMsg(out, 0xF8), MMSYSERR_NOERROR);  // the port still works
    // A single byte: the message reported as failed was dropped and not sent later, when there was
    // room again.
    EXPECT_EQ(fake->SentBytes(), Bytes{0xF8});
    EXPECT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
}

// The hardest moment for a reset: the output thread is inside a retry, one block is half handled
// and another is queued behind it.
TEST_F(AlsaDriver, ResetGivesBackEveryBlockAndStopsTheSendingAtOnce)
{
    HMIDIOUT out = OpenOutput(kSynth);
    fake->SetBlocked(true);  // the thread keeps trying the first event
    // A SysEx over two blocks, its end never sent.
    Bytes dump = SysEx(4096, 1);
    // Without its last byte the SysEx is still open after both blocks, 2048 and 2047 bytes long,
    // so the reset also has to clear the parser.
    dump.pop_back();
    Block first(Bytes(dump.begin(), dump.begin() + 2048));
    Block second(Bytes(dump.begin() + 2048, dump.end()));
    Send(out, first);
    Send(out, second);
    EXPECT_EQ(driver->OutClose(out), MIDIERR_STILLPLAYING);
    // Waits until the thread has been refused at least once, so that the reset meets it while it
    // retries.
    ASSERT_TRUE(PumpUntil([&] { return fake->Refusals() > 0; }));

    ASSERT_EQ(driver->OutReset(out), MMSYSERR_NOERROR);
    for (Block* block : {&first, &second}) {
        EXPECT_TRUE(block->header.dwFlags & MHDR_DONE);
        EXPECT_FALSE(block->header.dwFlags & MHDR_INQUEUE);
    }
    fake->SetBlocked(false);
    // Leaves time for a retry that outlived the reset to show itself, now that the fake accepts
    // events.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fake->Sent().empty());  // the event being retried was given up with its block
    // The done messages were posted during the reset but reach owner only when the dispatcher is
    // pumped.
    dispatcher.Pump();
    EXPECT_EQ(Done(), (std::vector<long>{Of(first), Of(second)}));

    // The port goes on with the next block, a SysEx cut by the reset not continued.
    Block next(Bytes{0x01, 0x02, 0x90, 60, 1});
    Send(out, next);
    ASSERT_TRUE(PumpUntil([&] { return Done().size() == 3; }));
    EXPECT_EQ(fake->SentBytes(), (Bytes{0x90, 60, 1}));
    EXPECT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
}

TEST_F(AlsaDriver, OutputToAHardwarePortIsPacedAtTheWireRate)
{
    HMIDIOUT out = OpenOutput(kInterface);
    Block block(SysEx(1024));
    const auto start = Clock::now();
    Send(out, block);
    ASSERT_TRUE(PumpUntil([&] { return Done().size() == 1; }));
    const auto done = Clock::now();

    const auto sent = fake->Sent();
    // 1024 bytes to a paced port go out as four events of 256 bytes, small enough for the pacing
    // to act between them.
    ASSERT_EQ(sent.size(), 4u);
    // No event before the wire reaches its first byte, the block not done before its last.
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_GE(sent[i].at - start, CWirePacer::TimeFor(256 * i)) << "event " << i;
    // At 3125 bytes a second the events may start no earlier than about 0, 82, 164 and 246 ms, and
    // the block may be done no earlier than 328 ms.
    EXPECT_GE(done - start, CWirePacer::TimeFor(1024));
    EXPECT_EQ(fake->SentBytes(), block.bytes);
    EXPECT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
}

TEST_F(AlsaDriver, OutputToASoftwarePortIsNotPaced)
{
    HMIDIOUT out = OpenOutput(kSynth);
    Block block(SysEx(31250));  // ten seconds on a wire
    Send(out, block);
    // The 5 s limit is half the wire time, so a paced transfer could not pass.
    ASSERT_TRUE(PumpUntil([&] { return Done().size() == 1; }, 5s));
    EXPECT_EQ(fake->SentBytes().size(), 31250u);
    EXPECT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
}

TEST_F(AlsaDriver, AVanishedOutputGivesBackItsBlocksAndFailsFromThenOn)
{
    HMIDIOUT out = OpenOutput(kInterface);
    Block first(SysEx(4096, 1));  // 1.3 s on the wire
    Block second(SysEx(4096, 2));
    Send(out, first);
    Send(out, second);
    // Makes sure that the first block is under way before the port vanishes, so both a block in
    // transfer and a waiting one are covered.
    ASSERT_TRUE(fake->WaitForSentBytes(1, 2s));
    fake->Announce(SND_SEQ_EVENT_PORT_EXIT, 24, 0);

    // Together the blocks need about 2.6 s on the wire, so both coming back within 1 s shows that
    // the rest was abandoned.
    ASSERT_TRUE(PumpUntil([&] { return Done().size() == 2; }, 1s));
    EXPECT_EQ(Done(), (std::vector<long>{Of(first), Of(second)}));
    Block next(SysEx(16));
    EXPECT_EQ(driver->OutPrepareHeader(out, &next.header), MMSYSERR_NODRIVER);
    EXPECT_EQ(driver->OutLongMsg(out, &next.header), MMSYSERR_NODRIVER);
    EXPECT_EQ(driver->OutShortMsg(out, 0xF8), MMSYSERR_NODRIVER);
    // The handle outlives its device: sends fail, but reset and close work as usual and close
    // removes our port.
    EXPECT_EQ(driver->OutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
    EXPECT_TRUE(fake->OurPorts().empty());
}

// The driver hears of every exit in the system and must compare client and port: 20:1 shares the
// client of the open 20:0, and client 21 is another one altogether.
TEST_F(AlsaDriver, AnAnnouncementAboutAnotherPortChangesNothing)
{
    HMIDIOUT out = OpenOutput(kSynth);
    fake->Announce(SND_SEQ_EVENT_PORT_EXIT, 20, 1);
    fake->Announce(SND_SEQ_EVENT_CLIENT_EXIT, 21, -1);
    Block block(SysEx(100));
    // Gives the driver time to handle the announcements before the send, which would otherwise
    // prove nothing about them.
    std::this_thread::sleep_for(50ms);
    Send(out, block);
    ASSERT_TRUE(PumpUntil([&] { return Done().size() == 1; }));
    EXPECT_EQ(fake->SentBytes(), block.bytes);
    EXPECT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
}

// The loss of a device may show first as a failing send, with no announcement at all. The driver
// then treats the port as gone: the block comes back and later sends fail.
TEST_F(AlsaDriver, ASendRejectedAsGoneEndsTheTransfer)
{
    for (int error : {-ENXIO, -ENOENT, -ENOMEM}) {
        SCOPED_TRACE(error);
        owner.received.clear();
        // Clears the previous round's error before the open; the new one is set only afterwards,
        // so that the send is what meets it.
        fake->SetFailure(0);
        HMIDIOUT out = OpenOutput(kSynth);
        fake->SetFailure(error);
        Block block(SysEx(600));
        Send(out, block);
        ASSERT_TRUE(PumpUntil([&] { return Done().size() == 1; }));
        Block next(SysEx(16));
        EXPECT_EQ(driver->OutPrepareHeader(out, &next.header), MMSYSERR_NODRIVER);
        EXPECT_EQ(driver->OutLongMsg(out, &next.header), MMSYSERR_NODRIVER);
        EXPECT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
    }
}

// ---------------------------------------------------------------------------------------------
// Input

TEST_F(AlsaDriver, InputFillsTheBlocksAndPostsShortMessagesOnceStarted)
{
    HMIDIIN in = OpenInput(kInterface);
    const int ours = OurPort();
    Block first(Bytes(300));
    Block second(Bytes(300));
    Queue(in, first);
    Queue(in, second);

    snd_seq_event_t note;
    snd_seq_ev_clear(&note);
    snd_seq_ev_set_noteon(&note, 1, 60, 100);
    // The destination port is how an incoming event finds the handle it belongs to.
    note.dest.port = static_cast<unsigned char>(ours);
    fake->Deliver(note);  // before the start: not recorded
    // Lets the driver take the early note while the port is still stopped. Taken after InStart it
    // would be posted as well, and the count of MM_MIM_DATA would be 2.
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(driver->InStart(in), MMSYSERR_NOERROR);

    // The kernel hands a long SysEx from hardware on in 256-byte events.
    const Bytes dump = SysEx(500);
    fake->DeliverSysEx(ours, Bytes(dump.begin(), dump.begin() + 256));
    fake->DeliverSysEx(ours, Bytes(dump.begin() + 256, dump.end()));
    fake->Deliver(note);
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(MM_MIM_LONGDATA) == 2 && owner.Count(MM_MIM_DATA) == 1; }));

    // The first block takes 256 bytes of the first event and 44 of the second; the remaining 200
    // go into the second block, which the end of the SysEx completes early.
    EXPECT_EQ(first.header.dwBytesRecorded, 300u);
    EXPECT_EQ(second.header.dwBytesRecorded, 200u);
    Bytes received(first.bytes);
    received.insert(received.end(), second.bytes.begin(), second.bytes.begin() + 200);
    EXPECT_EQ(received, dump);
    // ALSA counts channels from 0, so channel 1 gives status 0x91.
    EXPECT_EQ(owner.Values(MM_MIM_DATA), (std::vector<long>{0x91 | (60 << 8) | (100 << 16)}));
    EXPECT_EQ(driver->InClose(in), MMSYSERR_NOERROR);
}

TEST_F(AlsaDriver, CloseRefusesWhileBlocksAreQueuedAndResetGivesThemBack)
{
    HMIDIIN in = OpenInput(kSynth);
    Block block(Bytes(64));
    Queue(in, block);
    ASSERT_EQ(driver->InStart(in), MMSYSERR_NOERROR);
    // No 0xF7 follows, so the SysEx stays open and the block stays queued with 3 bytes in it; that
    // is what makes the close refuse.
    fake->DeliverSysEx(OurPort(), {0xF0, 1, 2});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(driver->InClose(in), MIDIERR_STILLPLAYING);
    ASSERT_EQ(driver->InReset(in), MMSYSERR_NOERROR);
    EXPECT_TRUE(block.header.dwFlags & MHDR_DONE);
    // The reset hands back the unfinished bytes too, with their count.
    EXPECT_EQ(block.header.dwBytesRecorded, 3u);
    EXPECT_EQ(driver->InClose(in), MMSYSERR_NOERROR);
}

// An overrun loses input for the client as a whole, so it counts both in the driver's total and
// for the open input. The total goes on over a close, while the handle's count starts again with
// the next open.
TEST_F(AlsaDriver, OverrunsAreCountedForTheClientAndTheOpenPort)
{
    EXPECT_EQ(driver->InputOverruns(), 0u);
    HMIDIIN in = OpenInput(kInterface);
    fake->Overrun();
    fake->Overrun();
    ASSERT_TRUE(PumpUntil([&] { return driver->InputOverruns() == 2; }));
    EXPECT_EQ(driver->InputOverruns(in), 2u);
    // A null handle is answered with 0 and not taken for a request for the total.
    EXPECT_EQ(driver->InputOverruns(nullptr), 0u);
    ASSERT_EQ(driver->InClose(in), MMSYSERR_NOERROR);

    HMIDIIN reopened = OpenInput(kInterface);
    EXPECT_EQ(driver->InputOverruns(reopened), 0u);  // counted from the port's open
    EXPECT_EQ(driver->InputOverruns(), 2u);
    EXPECT_EQ(driver->InClose(reopened), MMSYSERR_NOERROR);
}

TEST_F(AlsaDriver, AVanishedInputGivesBackItsBlocksWithWhatCame)
{
    HMIDIIN in = OpenInput(kInterface);
    Block first(Bytes(1024));
    Block second(Bytes(1024));
    Queue(in, first);
    Queue(in, second);
    ASSERT_EQ(driver->InStart(in), MMSYSERR_NOERROR);
    const Bytes cutShort{0xF0, 0x41, 0x10, 0x42};
    fake->DeliverSysEx(OurPort(), cutShort);
    // -1 in place of a port stands for the client as a whole, so the open port 24:0 must count as
    // gone although it is not named. The bytes delivered just before have to be recorded first.
    fake->Announce(SND_SEQ_EVENT_CLIENT_EXIT, 24, -1);  // the whole interface unplugged

    ASSERT_TRUE(PumpUntil([&] { return owner.Count(MM_MIM_LONGDATA) == 2; }, 2s));
    EXPECT_EQ(Bytes(first.bytes.begin(), first.bytes.begin() + first.header.dwBytesRecorded), cutShort);
    EXPECT_EQ(second.header.dwBytesRecorded, 0u);
    EXPECT_EQ(driver->InAddBuffer(in, &first.header), MMSYSERR_NODRIVER);
    // Starting again is refused as well; only reset and close still work on the handle.
    EXPECT_EQ(driver->InStart(in), MMSYSERR_NODRIVER);
    EXPECT_EQ(driver->InReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->InClose(in), MMSYSERR_NOERROR);
}

// ---------------------------------------------------------------------------------------------
// With the engine

TEST_F(AlsaDriver, TheEnginesSendEndsWithItsMessageWhenTheInterfaceIsUnplugged)
{
    CRecordingMessages messages;
    // The engine keeps using the driver it is given, so it has to be destroyed before the
    // fixture's members are.
    auto engine = std::make_unique<CMidi>(&owner, dispatcher, messages, *driver, 0, kInterface, 1024, 4);
    // The fixture's address in the name keeps tests that run side by side from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("varnholt-alsa-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".syx");
    {
        const Bytes dump = SysEx(8 * 1024);
        // The inner scope closes the file, and so writes it out, before the engine reads it.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
    }
    engine->SetFileName(path.string());
    engine->StartSend();
    // The second chunk is under way: at 3125 bytes a second the first takes about 330 ms.
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_BYTESSENT) >= 2; }));
    fake->Announce(SND_SEQ_EVENT_PORT_EXIT, 24, 0);

    // Waits for both the message and the end of the transfer, since the checks below need both to
    // have happened.
    ASSERT_TRUE(PumpUntil([&] { return !messages.shown.empty() && owner.Count(WM_TRANSFERDONE) >= 1; }, 3s));
    EXPECT_EQ(messages.shown.front().text,
              "Could not send MIDI OUT Long Message: the MIDI output port is gone (unplugged, or its server ended).");
    EXPECT_FALSE(engine->IsTransferRunning()) << "the send has ended with the port";
    EXPECT_TRUE(fake->OurPorts().empty());
    engine.reset();
    // Delivers what the engine posted while it was being destroyed, so that nothing is left
    // waiting for it.
    dispatcher.Pump();
    EXPECT_TRUE(fake->OurPorts().empty());  // the engine closed the port
    // Less than the whole dump went out, so the transfer really was cut short and did not merely
    // report an error at its end.
    EXPECT_LT(fake->SentBytes().size(), 8u * 1024);
    std::filesystem::remove(path);
}

}  // namespace
