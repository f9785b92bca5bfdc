// Receiving into a file: blocks queued before the request, each block written, counted,
// released and replaced, partial data at a stop not written, every failure and its message.
#include "tests/support/ReceiveFixture.h"

#include "engine/mididriver/CMidiInputAssembler.h"

#include <csignal>
#include <fstream>
#include <thread>
#include <tuple>

namespace {

using Operation = CVirtualDriver::Operation;
using Completion = CVirtualDriver::Completion;
using Bytes = std::vector<std::uint8_t>;

class CMidiReceiveTest : public ReceiveFixture {};

TEST_F(CMidiReceiveTest, ManualReceiveRecordsExactlyTheDump)
{
    Start();
    EXPECT_EQ(engine->InputBlocksHeld(), 64u);
    EXPECT_FALSE(engine->IsOutputOpen()) << "listening only: no request, no output";
    Bytes dump;
    for (int m = 0; m < 8; ++m) {
        Bytes message = SysEx(263, static_cast<std::uint8_t>(m));
        dump.insert(dump.end(), message.begin(), message.end());
    }
    EXPECT_EQ(ReceiveAndStop(dump, static_cast<long>(dump.size())), dump);
    EXPECT_EQ(owner.Values(WM_BYTESRECEIVED).front(), 0);
    EXPECT_EQ(owner.Values(WM_BYTESRECEIVED).back(), 2104);
    EXPECT_EQ(engine->ReceivedMessages(), 8u);
    EXPECT_FALSE(engine->IsFileOpen());
    EXPECT_EQ(engine->InputBlocksHeld(), 0u);
}

// A dump that starts the moment the input opens (an instrument already sending) must find its
// blocks: the input starts only once they are queued. With thru on, the input runs already.
TEST_F(CMidiReceiveTest, TheInputStartsOnlyOnceTheBlocksAreQueued)
{
    MakeEngine(0, 0, 100, 16);
    Start();
    EXPECT_EQ(virtualDriver->QueuedAtInputStart(), 16u);
    const Bytes dump = SysEx(1500);
    EXPECT_EQ(ReceiveAndStop(dump, static_cast<long>(dump.size())), dump);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CMidiReceiveTest, BlocksStayQueuedAsEachOneIsReplaced)
{
    MakeEngine(0, 0, 100, 4);
    Start();
    const Bytes dump = SysEx(1000);
    for (std::size_t at = 0; at < dump.size(); at += 100) {
        virtualDriver->Play(Bytes(dump.begin() + at, dump.begin() + at + 100));
        ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == static_cast<long>(at + 100); }));
        EXPECT_EQ(engine->InputBlocksHeld(), 4u);
    }
    engine->StopTransfer();
}

TEST_F(CMidiReceiveTest, SysExLongerThanABlockIsWrittenWholeAndInOrder)
{
    MakeEngine(0, 0, 256, 3);
    Start();
    const Bytes big = SysEx(10000);
    // Played in pieces that leave the engine time to replace its blocks, as a wire would.
    for (std::size_t at = 0; at < big.size(); at += 256) {
        virtualDriver->Play(Bytes(big.begin() + at, big.begin() + std::min(big.size(), at + 256)));
        ASSERT_TRUE(
            PumpUntil([&] { return engine->ReceivedTotal() == static_cast<long>(std::min(big.size(), at + 256)); }));
    }
    engine->StopTransfer();
    EXPECT_EQ(ReadFile(TempPath("in.syx")), big);
    EXPECT_EQ(virtualDriver->DroppedInputBytes(), 0u);
    EXPECT_EQ(engine->ReceivedMessages(), 1u) << "one message over many blocks";
    Start();
    EXPECT_EQ(engine->ReceivedMessages(), 0u) << "a new receive counts afresh";
    engine->StopTransfer();
}

TEST_F(CMidiReceiveTest, ShortAndRealTimeMessagesAreNotWrittenButForwardedWithThru)
{
    engine->SetThru(1);
    Start();
    Bytes played{0x90, 0x3C, 0x40};
    Bytes message = SysEx(300);
    played.insert(played.end(), message.begin(), message.begin() + 100);
    played.push_back(0xF8);
    played.insert(played.end(), message.begin() + 100, message.end());
    EXPECT_EQ(ReceiveAndStop(played, 300), message);
    EXPECT_EQ(virtualDriver->CapturedShortMessages(), (std::vector<std::uint32_t>{0x403C90, 0xF8}));
}

TEST_F(CMidiReceiveTest, DataStillArrivingAtTheStopIsNotWritten)
{
    Start();
    const Bytes whole = SysEx(50);
    virtualDriver->Play(whole);
    ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == 50; }));
    virtualDriver->Play({0xF0, 0x01, 0x02, 0x03});  // no F7 yet
    engine->StopTransfer();
    PumpAll();
    EXPECT_EQ(ReadFile(TempPath("in.syx")), whole);
    EXPECT_EQ(engine->ReceivedTotal(), 50);
}

// Stop comes on the UI thread, where the event of a block the driver gave back just before may
// still wait behind it: that block holds complete messages and is kept; the message still in
// progress is not.
TEST_F(CMidiReceiveTest, ABlockGivenBackBeforeTheStopIsKeptThoughItsEventWasNotHandled)
{
    Start();
    const Bytes whole = SysEx(50);
    virtualDriver->Play(whole);
    virtualDriver->Play({0xF0, 0x01, 0x02, 0x03});
    engine->StopTransfer();
    PumpAll();
    EXPECT_EQ(ReadFile(TempPath("in.syx")), whole);
    EXPECT_EQ(engine->ReceivedTotal(), 50);
    EXPECT_EQ(owner.Count(WM_TRANSFERDONE), 1);
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{
                                  {"The unfinished message of 4 bytes at the end was left out.", MB_ICONEXCLAMATION}}));
}

TEST_F(CMidiReceiveTest, LateBlockEventAfterTheResetIsIgnored)
{
    Start();
    MidiHeader stranger;
    stranger.dwBytesRecorded = 10;
    engine->StopTransfer();
    EXPECT_EQ(engine->HandleMessage(MM_MIM_LONGDATA, 0, reinterpret_cast<std::intptr_t>(&stranger)), 0);
    PumpAll();
    EXPECT_EQ(engine->ReceivedTotal(), 0);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CMidiReceiveTest, RequestGoesOutAfterTheBlocksAreQueuedAndItsCompletionClosesTheOutput)
{
    // Completed as it is handed over: the listener sees the request reach the instrument.
    virtualDriver->SetCompletion(Completion::Immediate);
    const Bytes request{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    std::size_t blocksWhenRequestWent = 0;
    virtualDriver->SetListener(
        [&](const std::uint8_t*, std::size_t) { blocksWhenRequestWent = virtualDriver->QueuedInputBlocks(); });
    Start(request);
    EXPECT_EQ(engine->InputBlocksHeld(), 64u);
    EXPECT_TRUE(engine->IsOutputOpen()) << "until its completion is handled";
    PumpAll();
    EXPECT_EQ(blocksWhenRequestWent, 64u);
    EXPECT_EQ(virtualDriver->CapturedBlocks(), (std::vector<Bytes>{request}));
    EXPECT_FALSE(engine->IsOutputOpen());
    EXPECT_TRUE(engine->IsInputOpen()) << "the receive goes on listening";
    engine->StopTransfer();
}

TEST_F(CMidiReceiveTest, CyclesMissedDuringAReceiveAreReportedWhenItEnds)
{
    const Bytes dump = SysEx(600, 1);
    Start();
    virtualDriver->MissCycles(4);
    EXPECT_EQ(ReceiveAndStop(dump, static_cast<long>(dump.size())), dump) << "what arrived is kept";
    EXPECT_EQ(messages.shown,
              (std::vector<ShownMessage>{{"The JACK server skipped processing cycles during the receive: the "
                                          "recorded data may be incomplete. Receive the dump again.",
                                          MB_ICONEXCLAMATION}}));
    EXPECT_EQ(owner.Values(WM_TRANSFERDONE).back(), TRANSFER_MISSED_CYCLES);

    // Missed before the next receive began: nothing to report for it.
    messages.shown.clear();
    Start();
    EXPECT_EQ(ReceiveAndStop(dump, static_cast<long>(dump.size())), dump);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(owner.Values(WM_TRANSFERDONE).back(), 0);
}

// The system's own input (a kernel buffer behind a USB port) dropping bytes: only what it dropped
// during the receive is told, with the count; none dropped, or before the receive, tells nothing.
TEST_F(CMidiReceiveTest, BytesTheSystemDroppedDuringAReceiveAreToldWithTheirCount)
{
    const Bytes dump = SysEx(600, 1);
    const std::string lost =
        "The instrument sent faster than the kernel's MIDI input could take: 1234 bytes from "
        "'Varnholt Virtual Instrument' were lost, and the file lacks them. Receive the dump again; if bytes "
        "are lost again, give the kernel's MIDI input a larger buffer (option input_buffer_size of the module "
        "snd_seq_midi, for example 65536).";
    virtualDriver->LoseInSystem(50);  // before the port opened: not this receive's
    Start();
    virtualDriver->LoseInSystem(1234);
    EXPECT_EQ(ReceiveAndStop(dump, static_cast<long>(dump.size())), dump) << "what arrived is kept";
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{lost, MB_ICONEXCLAMATION}}));
    EXPECT_EQ(owner.Values(WM_TRANSFERDONE).back(), TRANSFER_INPUT_OVERRUN);
    EXPECT_EQ(engine->LastReceiveSystemLoss(), 1234u);

    messages.shown.clear();
    virtualDriver->LoseInSystem(0);
    Start();
    EXPECT_EQ(ReceiveAndStop(dump, static_cast<long>(dump.size())), dump);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
    EXPECT_EQ(owner.Values(WM_TRANSFERDONE).back(), 0);
    EXPECT_EQ(engine->LastReceiveSystemLoss(), 0u);
}

// Messages the input device itself found bad (WinMM's MIM_ERROR): told as such, with the count and
// the port, not as a want of blocks; those reported before the receive tell nothing.
TEST_F(CMidiReceiveTest, MessagesTheDeviceFoundBadDuringAReceiveAreToldWithTheirCount)
{
    const Bytes dump = SysEx(600, 2);
    virtualDriver->ReportDeviceErrors(7);  // before the port opened: not this receive's
    Start();
    virtualDriver->ReportDeviceErrors(2);
    EXPECT_EQ(ReceiveAndStop(dump, static_cast<long>(dump.size())), dump) << "what arrived is kept";
    EXPECT_EQ(messages.shown,
              (std::vector<ShownMessage>{
                  {"The MIDI input 'Varnholt Virtual Instrument' reported 2 messages it found invalid or "
                   "incomplete during the receive: the file may lack part of what the instrument sent, or "
                   "hold it damaged. Check the MIDI cable and receive the dump again.",
                   MB_ICONEXCLAMATION}}));
    EXPECT_EQ(owner.Values(WM_TRANSFERDONE).back(), TRANSFER_DEVICE_ERRORS);

    messages.shown.clear();
    Start();
    EXPECT_EQ(ReceiveAndStop(dump, static_cast<long>(dump.size())), dump);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
    EXPECT_EQ(owner.Values(WM_TRANSFERDONE).back(), 0);
}

TEST_F(CMidiReceiveTest, ReceivingIntoAnExistingFileReplacesIt)
{
    WriteFile(TempPath("in.syx"), Bytes(5000, 0x55));
    Start();
    EXPECT_EQ(ReceiveAndStop(SysEx(20), 20), SysEx(20));
}

TEST_F(CMidiReceiveTest, FailuresAtTheStart)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<ShownMessage> expected;
        int transferDone;
        bool request = true;  // the demo bank's request, whose answer may come while the case is judged
    };
    const std::vector<Case> cases{
        {"file",
         [&] { engine->SetFileName(TempPath("no/such/folder.syx")); },
         {{"File could not be opened: 2 (" + TempPath("no/such/folder.syx") + ": No such file or directory)",
           MB_ICONHAND}},
         0},
        {"input",
         [&] { virtualDriver->FailAfter(Operation::InOpen, 0, 1); },
         {{"Error opening MIDI Device", MB_ICONEXCLAMATION}},
         0},
        {"noPorts", [&] { virtualDriver->SetNoPorts(true); }, {{"Error opening MIDI Device", MB_ICONEXCLAMATION}}, 0},
        // The receive goes on with the blocks it has; it ends when they are back and none can be
        // added (no answer comes here to bring them back).
        {"addBuffer",
         [&] { virtualDriver->FailAfter(Operation::InAddBuffer, 3); },
         {{"Could not add MIDI exclusive input buffer.", MB_ICONHAND}},
         0,
         false},
        {"noBlockAtAll",
         [&] { virtualDriver->FailAfter(Operation::InAddBuffer, 0); },
         {{"Could not add MIDI exclusive input buffer.", MB_ICONHAND}},
         1},
        {"blockSize",
         [&] { engine->SetBlockSize(0); },
         {{"The block size and the number of blocks must be at least 1.", MB_ICONEXCLAMATION}},
         0},
        {"blockCount",
         [&] { engine->SetBlockCount(-3); },
         {{"The block size and the number of blocks must be at least 1.", MB_ICONEXCLAMATION}},
         0},
        {"requestOutput",
         [&] { virtualDriver->FailAfter(Operation::OutOpen, 0, 1); },
         {{"Error opening MIDI Out Device.", MB_ICONHAND}},
         1},
        {"requestSend",
         [&] { virtualDriver->FailAfter(Operation::OutLongMsg, 0, 1); },
         {{"Could not send MIDI OUT Long Message.", MB_ICONHAND}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeEngine();
        virtualDriver->ClearFaults();
        virtualDriver->SetNoPorts(false);
        messages.shown.clear();
        owner.received.clear();
        engine->SetFileName(TempPath("in.syx"));
        c.arrange();
        engine->StartReceive(c.request ? Bytes{0xF0, 0x7D, 0x10, 0x11, 0xF7} : Bytes{});
        PumpAll();
        EXPECT_EQ(messages.shown, c.expected);
        EXPECT_EQ(owner.Count(WM_TRANSFERDONE), c.transferDone);
        engine->StopTransfer();
        PumpAll();
        EXPECT_FALSE(engine->IsFileOpen());
        EXPECT_EQ(engine->InputBlocksHeld(), 0u);
    }
}

TEST_F(CMidiReceiveTest, UnprepareFailureIsShownPlainAndTheReceiveGoesOn)
{
    Start();
    virtualDriver->FailAfter(Operation::InUnprepare, 0, 1);
    virtualDriver->Play(SysEx(10));
    ASSERT_TRUE(PumpUntil([&] { return !messages.shown.empty(); }));
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{"Error unpreparing MIDI In Header.", MB_OK}}));
    EXPECT_EQ(owner.Count(WM_TRANSFERDONE), 1);
    virtualDriver->Play(SysEx(20));
    ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == 30; }));
    engine->StopTransfer();
    EXPECT_EQ(ReadFile(TempPath("in.syx")).size(), 30u);
}

}  // namespace

namespace {

// A port that goes away gives back all its blocks at once; replacing each one fails. Once the
// last is written the receive ends by itself, the file holding every byte that came.
TEST_F(CMidiReceiveTest, BlocksThatCannotBeReplacedAreReportedOnceAndEndTheReceive)
{
    MakeEngine(0, 0, 10, 8);
    Start();
    virtualDriver->FailAfter(Operation::InAddBuffer);
    Bytes played;
    for (int m = 0; m < 8; ++m) {
        const Bytes message = SysEx(10, static_cast<std::uint8_t>(m));
        virtualDriver->Play(message);
        played.insert(played.end(), message.begin(), message.end());
    }
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) == 1; }));
    PumpAll();
    EXPECT_EQ(engine->ReceivedTotal(), 80);
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{"Could not add MIDI exclusive input buffer.", MB_ICONHAND}}));
    EXPECT_EQ(owner.Count(WM_TRANSFERDONE), 1);
    EXPECT_FALSE(engine->IsTransferRunning());
    EXPECT_FALSE(virtualDriver->IsInputOpen());
    EXPECT_EQ(ReadFile(TempPath("in.syx")), played);
}

}  // namespace

namespace {

// A dump that arrives faster than blocks come back waits in the driver; beyond the room it has
// there, bytes are lost: the user is told when the receive ends, not left with a short file.
TEST_F(CMidiReceiveTest, InputLostForWantOfBlocksIsReportedAtTheEnd)
{
    MakeEngine(0, 0, 100, 2);
    Start();
    // All at once, with two blocks of 100 queued and no event handled meanwhile.
    virtualDriver->Play(SysEx(CMidiInputAssembler::kDefaultBacklogBytes + 1000));
    PumpAll();
    EXPECT_TRUE(messages.shown.empty());
    engine->StopTransfer();
    PumpAll();
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0],
              (ShownMessage{"Some System Exclusive data was lost: the input had no free block for it. "
                            "Use more blocks (Midi setup) and receive again.",
                            MB_ICONEXCLAMATION}));
    EXPECT_EQ(messages.shown[1].text.rfind("Nothing complete was received, so \"" + TempPath("in.syx") +
                                               "\" was not written: the unfinished message of ",
                                           0),
              0u);
}

// Stop while messages still wait in the driver for a block: the blocks that came back are kept,
// and what waited is told as lost when the receive ends, not left out of the file without a word.
TEST_F(CMidiReceiveTest, WhatStillWaitsForABlockAtStopIsToldAsLost)
{
    MakeEngine(0, 0, 100, 2);
    Start();
    Bytes played;
    for (int m = 0; m < 5; ++m) {
        const Bytes message = SysEx(100, static_cast<std::uint8_t>(m));
        played.insert(played.end(), message.begin(), message.end());
    }
    // No event handled before the stop: two blocks filled, three messages waiting.
    virtualDriver->Play(played);
    engine->StopTransfer();
    PumpAll();
    EXPECT_EQ(ReadFile(TempPath("in.syx")), Bytes(played.begin(), played.begin() + 200));
    ASSERT_FALSE(messages.shown.empty()) << "300 bytes left out of the file without a word";
    EXPECT_EQ(messages.shown.front(),
              (ShownMessage{"Some System Exclusive data was lost: the input had no free block for it. "
                            "Use more blocks (Midi setup) and receive again.",
                            MB_ICONEXCLAMATION}));
}

// A burst of more messages than blocks queued, and a dump that arrives while the UI thread is
// busy for a second: the bytes wait in the driver for blocks, the file holds every one.
TEST_F(CMidiReceiveTest, BurstsAndABusyUiThreadLoseNothing)
{
    MakeEngine(0, 0, 8192, 8);
    Bytes dump;
    for (int m = 0; m < 100; ++m) {
        const Bytes message = SysEx(100, static_cast<std::uint8_t>(m));
        dump.insert(dump.end(), message.begin(), message.end());
    }
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "UI thread busy" : "one burst");
        messages.shown.clear();
        Start();
        if (busy) {
            virtualDriver->PlayLater(dump, 20000.0);  // half a second at a USB-speed rate
            std::this_thread::sleep_for(std::chrono::seconds(1));
        } else {
            virtualDriver->Play(dump);
        }
        ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == static_cast<long>(dump.size()); }));
        engine->StopTransfer();
        PumpAll();
        EXPECT_EQ(ReadFile(TempPath("in.syx")), dump);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(virtualDriver->DroppedInputBytes(), 0u);
    }
}

TEST_F(CMidiReceiveTest, NothingIsReportedWhenNothingWasLost)
{
    Start();
    virtualDriver->Play(SysEx(1000));
    ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == 1000; }));
    engine->StopTransfer();
    PumpAll();
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
