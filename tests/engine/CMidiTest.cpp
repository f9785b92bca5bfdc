// The engine's ports, MIDI thru, files, output completions, failures and teardown, on the
// virtual backend.
#include "tests/support/CRecordingClipboard.h"
#include "tests/support/EngineFixture.h"

namespace {

using Operation = CVirtualDriver::Operation;
using Completion = CVirtualDriver::Completion;
using Bytes = std::vector<std::uint8_t>;

// Adds nothing to the fixture; it gives the tests below a suite name of their own.
class CMidiTest : public EngineFixture {};

TEST_F(CMidiTest, ThruForwardsEveryShortMessageButNotSysEx)
{
    // Switching thru on opens both ports by itself; no OpenInput or OpenOutput call comes before
    // it.
    engine->SetThru(1);
    EXPECT_TRUE(engine->IsInputOpen());
    EXPECT_TRUE(engine->IsOutputOpen());
    // Short messages are packed with the status in the lowest byte: 90 3C 64 becomes 0x643C90, the
    // two-byte C1 05 becomes 0x05C1, and the clock F8 stands alone. F0 01 02 F7 is the SysEx that
    // must appear neither among the short messages nor among the blocks.
    virtualDriver->Play({0x90, 0x3C, 0x64, 0xF8, 0xC1, 0x05, 0xF0, 0x01, 0x02, 0xF7, 0xB0, 0x07, 0x7F});
    PumpAll();
    EXPECT_EQ(virtualDriver->CapturedShortMessages(), (std::vector<std::uint32_t>{0x643C90, 0xF8, 0x05C1, 0x7F07B0}));
    EXPECT_TRUE(virtualDriver->CapturedBlocks().empty());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CMidiTest, ThruClearsTheTopByteOfTheDriversPackedMessage)
{
    engine->SetThru(1);
    // Handed straight to the handler so that the top byte can be filled: 0xAB403C90 has to go out
    // as 0x403C90, status 90 with data 3C and 40.
    engine->HandleMessage(MM_MIM_DATA, 0, static_cast<std::intptr_t>(0xAB403C90u));
    EXPECT_EQ(virtualDriver->CapturedShortMessages(), (std::vector<std::uint32_t>{0x403C90}));
}

TEST_F(CMidiTest, WithoutThruNothingIsForwardedAndNoPortOpens)
{
    EXPECT_FALSE(engine->IsInputOpen());
    EXPECT_FALSE(engine->IsOutputOpen());
    // The message is delivered although no input is open, so the handler itself has to look at the
    // thru setting. It must also not open the output as a side effect.
    engine->HandleMessage(MM_MIM_DATA, 0, 0x403C90);
    EXPECT_TRUE(virtualDriver->CapturedShortMessages().empty());
    EXPECT_FALSE(engine->IsOutputOpen());
}

TEST_F(CMidiTest, StopTransferWithThruOnLeavesBothPortsOpenAndForwarding)
{
    engine->SetThru(1);
    // No transfer is running here, yet the stop still reports one WM_TRANSFERDONE to the owner.
    engine->StopTransfer();
    PumpAll();
    EXPECT_TRUE(engine->IsInputOpen());
    EXPECT_TRUE(engine->IsOutputOpen());
    EXPECT_EQ(owner.Count(WM_TRANSFERDONE), 1);
    EXPECT_EQ(virtualDriver->InputOpenCount(), 2);  // closed and opened again at once
    virtualDriver->Play({0x80, 0x3C, 0x00});
    PumpAll();
    EXPECT_EQ(virtualDriver->CapturedShortMessages(), (std::vector<std::uint32_t>{0x3C80}));
}

TEST_F(CMidiTest, SetThruOffClosesBothPorts)
{
    engine->SetThru(1);
    engine->SetThru(0);
    EXPECT_FALSE(virtualDriver->IsInputOpen());
    EXPECT_FALSE(virtualDriver->IsOutputOpen());
}

TEST_F(CMidiTest, WithNoPortsOpeningFailsQuietly)
{
    virtualDriver->SetNoPorts(true);
    EXPECT_EQ(engine->OpenInput(), 0);
    EXPECT_EQ(engine->OpenOutput(), 0);
    // Thru takes the same failing opens as the two calls above, and it too must show no message.
    engine->SetThru(1);
    PumpAll();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(virtualDriver->InputOpenCount(), 0);
}

TEST_F(CMidiTest, ADeviceIdPastTheEndOpensNothing)
{
    // Both ids lie past the end of the list, one by a little and one as the largest 32-bit value,
    // which a signed comparison would read as -1 and let through.
    MakeEngine(5, 0xFFFFFFFFu);
    EXPECT_EQ(engine->OpenInput(), 0);
    EXPECT_EQ(engine->OpenOutput(), 0);
}

TEST_F(CMidiTest, SettingADeviceMovesThruToIt)
{
    engine->SetThru(1);
    // Each setter opens its port anew while thru is on: one open from SetThru and one from the
    // setter make 2 for each port.
    engine->SetOutputDevice(0);
    engine->SetInputDevice(0);
    EXPECT_EQ(virtualDriver->OutputOpenCount(), 2);
    EXPECT_EQ(virtualDriver->InputOpenCount(), 2);
    EXPECT_TRUE(engine->IsInputOpen() && engine->IsOutputOpen());
}

// A MIDI clock sends 24 messages a beat: a failing output must not stack a message box for each.
TEST_F(CMidiTest, ThruOutputFailureIsShownOnceUntilTheOutputWorksAgain)
{
    // Without a count the fault stays until ClearFaults, so the opens during SetThru and during
    // the clocks below all fail.
    virtualDriver->FailAfter(Operation::OutOpen);
    engine->SetThru(1);
    PumpAll();
    EXPECT_TRUE(messages.shown.empty()) << "switching thru on shows nothing";

    Bytes clocks(24, 0xF8);
    virtualDriver->Play(clocks);
    PumpAll();
    // The 24 clocks together give one message box and one WM_TRANSFERDONE, not 24 of each.
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{"Error opening MIDI Out Device.", MB_ICONHAND}}));
    EXPECT_EQ(owner.Count(WM_TRANSFERDONE), 1);

    virtualDriver->ClearFaults();
    // Nothing calls OpenOutput here: the next thru message finds the output closed and opens it.
    // The one captured message also shows that the 24 earlier clocks are dropped, not sent late.
    virtualDriver->Play({0xF8});
    PumpAll();
    EXPECT_EQ(virtualDriver->CapturedShortMessages().size(), 1u);

    // Once it has worked, a new failure is news again.
    virtualDriver->FailAfter(Operation::OutOpen);
    engine->CloseOutput();  // thru reopens at once, and fails
    virtualDriver->Play(clocks);
    PumpAll();
    // One message from each run of failures: the second 24 clocks add a single box to the first.
    EXPECT_EQ(messages.shown.size(), 2u);
}

TEST_F(CMidiTest, ShortMessageFailureIsShownOnce)
{
    engine->SetThru(1);
    // Exactly five sends fail, one for each clock played, so the sixth clock further down finds a
    // working output without ClearFaults.
    virtualDriver->FailAfter(Operation::OutShortMsg, 0, 5);
    virtualDriver->Play(Bytes(5, 0xF8));
    PumpAll();
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{"Could not send MIDI OUT Short Message.", MB_ICONHAND}}));
    virtualDriver->Play({0xF8});
    PumpAll();
    EXPECT_EQ(virtualDriver->CapturedShortMessages().size(), 1u);
}

TEST_F(CMidiTest, ChunkCompletionCountsReportsAtOnceAndReleases)
{
    // With manual completion a block stays pending until CompleteOne, which lets the test look at
    // the engine before and after that moment.
    virtualDriver->SetCompletion(Completion::Manual);
    ASSERT_EQ(engine->OpenOutput(), 1);
    // A chunk goes through the sender; here it is posted as the sender would.
    engine->SetFileName(TempPath("chunk.syx"));
    WriteFile(TempPath("chunk.syx"), SysEx(100));
    engine->StartSend();
    ASSERT_TRUE(PumpUntil([&] { return virtualDriver->PendingOutputBlocks() == 1; }));
    // The sender posts its starting count before it queues the chunk, so that post is in the
    // queue by now but may not have been handled when the condition was seen.
    PumpAll();
    // Drops the starting count, so that the values checked below come from the completion alone.
    owner.received.clear();
    ASSERT_TRUE(virtualDriver->CompleteOne());
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) == 1; }));
    // The 100-byte file fits in one chunk, so its completion gives a single report of 100 and,
    // being the last, also ends the transfer.
    EXPECT_EQ(owner.Values(WM_BYTESSENT), (std::vector<long>{100}));
    EXPECT_EQ(engine->SentTotal(), 100);
    EXPECT_EQ(engine->OutputBlocksHeld(), 0u);
}

TEST_F(CMidiTest, RequestCompletionClosesTheOutputOnlyWhenNothingElseIsPending)
{
    virtualDriver->SetCompletion(Completion::Manual);
    const Bytes request{0xF0, 0x7D, 0x10, 0x11, 0xF7};
    // No OpenOutput comes first: a request opens the output itself, and the engine closes it again
    // once the last pending block is done.
    engine->SendRequest(static_cast<std::uint32_t>(request.size()), request.data());
    engine->SendRequest(static_cast<std::uint32_t>(request.size()), request.data());
    ASSERT_TRUE(virtualDriver->CompleteOne());
    PumpAll();
    EXPECT_TRUE(engine->IsOutputOpen()) << "the second request is still pending";
    ASSERT_TRUE(virtualDriver->CompleteOne());
    PumpAll();
    EXPECT_FALSE(engine->IsOutputOpen());
    EXPECT_EQ(owner.Count(WM_BYTESSENT), 0) << "requests add to no counter";
    EXPECT_EQ(virtualDriver->CapturedBlocks(), (std::vector<Bytes>{request, request}));
}

TEST_F(CMidiTest, LateCompletionAfterAStopChangesNothing)
{
    virtualDriver->SetCompletion(Completion::Manual);
    const Bytes request{0xF0, 0x7D, 0x10, 0x11, 0xF7};
    engine->SendRequest(static_cast<std::uint32_t>(request.size()), request.data());
    engine->StopTransfer();  // the reset gives the block back; its event comes late or not at all
    PumpAll();
    // Clears what the stop itself posted, so that anything received from here on could only come
    // from the late completion.
    owner.received.clear();
    // A header the engine does not hold, as a block already given back would be. The handler must
    // not count it, report it or end a transfer because of it.
    MidiHeader released;
    EXPECT_EQ(engine->HandleMessage(MM_MOM_DONE, 0, reinterpret_cast<std::intptr_t>(&released)), 0);
    PumpAll();
    EXPECT_TRUE(owner.received.empty());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(engine->SentTotal(), 0);
}

TEST_F(CMidiTest, OutputUnprepareFailureIsShownPlainAndEndsTheTransfer)
{
    // Fails once only. The request itself goes out; the error arises when its completed block is
    // given back, which is why the message comes while pumping.
    virtualDriver->FailAfter(Operation::OutUnprepare, 0, 1);
    const Bytes request{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    engine->SendRequest(static_cast<std::uint32_t>(request.size()), request.data());
    PumpAll();
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{"Error unpreparing MIDI Out Header.", MB_OK}}));
    EXPECT_EQ(owner.Count(WM_TRANSFERDONE), 1);
}

TEST_F(CMidiTest, RequestFailures)
{
    const Bytes request{0xF0, 0x7D, 0x10, 0x11, 0xF7};
    virtualDriver->FailAfter(Operation::OutOpen, 0, 1);
    engine->SendRequest(static_cast<std::uint32_t>(request.size()), request.data());
    PumpAll();
    // Set only after the first fault has been used up, so the second request gets past the open
    // and fails at the send. The block that could not be sent must not stay held.
    virtualDriver->FailAfter(Operation::OutLongMsg, 0, 1);
    engine->SendRequest(static_cast<std::uint32_t>(request.size()), request.data());
    PumpAll();
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{"Error opening MIDI Out Device.", MB_ICONHAND},
                                                         {"Could not send MIDI OUT Long Message.", MB_ICONHAND}}));
    EXPECT_EQ(owner.Count(WM_TRANSFERDONE), 1);
    EXPECT_EQ(engine->OutputBlocksHeld(), 0u);
}

TEST_F(CMidiTest, MissingOwnerIsReported)
{
    // A second engine beside the fixture's, sharing its dispatcher and messages. Creating it
    // without an owner is enough for the report; no further call is made.
    CMidi orphan(nullptr, dispatcher, messages, *drivers, 0, 0, 8192, 64);
    PumpAll();
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{"Error creating MIDI Window.", MB_ICONHAND}}));
}

TEST_F(CMidiTest, TeardownClosesFileAndPortsAndDropsWhatIsQueued)
{
    engine->SetThru(1);
    engine->SetFileName(TempPath("in.syx"));
    engine->StartReceive({});
    ASSERT_TRUE(engine->IsFileOpen());
    virtualDriver->Play({0xF0, 0x01});  // a message still arriving
    // Destroyed with thru on, a file open, a message half received and events perhaps still
    // queued. Any event left for the engine would reach a dead object in the PumpAll below.
    engine.reset();
    EXPECT_FALSE(virtualDriver->IsInputOpen());
    EXPECT_FALSE(virtualDriver->IsOutputOpen());
    EXPECT_EQ(virtualDriver->InputCloseCount(), 1) << "thru is off first, so the close is final";
    PumpAll();  // what is left is for the owner only
    // F0 01 never got its F7, so nothing of it may be written to the file.
    EXPECT_TRUE(ReadFile(TempPath("in.syx")).empty());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CMidiTest, CommandListsStayParallel)
{
    engine->AddCommand("Bank", "F0 7D 10 11 F7");
    // An empty pair is stored like any other. Skipping an empty name or string in just one list
    // would shift the later entries, and a name would no longer match the string at its index.
    engine->AddCommand("", "");
    EXPECT_EQ(engine->CommandNames(), (std::vector<std::string>{"Bank", ""}));
    EXPECT_EQ(engine->CommandStrings(), (std::vector<std::string>{"F0 7D 10 11 F7", ""}));
    engine->ClearCommands();
    EXPECT_TRUE(engine->CommandNames().empty());
    EXPECT_TRUE(engine->CommandStrings().empty());
}

}  // namespace
