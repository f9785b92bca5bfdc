// Sending a file: 1024-byte chunks, one in flight, counts as chunks complete, every ending.
#include "tests/support/EngineFixture.h"

#include <algorithm>

namespace {

using Operation = CVirtualDriver::Operation;
using Completion = CVirtualDriver::Completion;
using Bytes = std::vector<std::uint8_t>;

class CMidiSendTest : public EngineFixture {
protected:
    // Starts a send of bytes from a new file.
    void Send(const Bytes& bytes, const std::string& name = "out.syx")
    {
        WriteFile(TempPath(name), bytes);
        engine->SetFileName(TempPath(name));
        engine->StartSend();
    }
    bool Done()
    {
        return PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) > 0; });
    }
    bool SenderEnded()
    {
        return PumpUntil([&] { return !engine->IsTransferRunning(); });
    }
    static Bytes Pattern(std::size_t size)
    {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 1024) & 0xFF);
        return bytes;
    }
    static Bytes Joined(const std::vector<Bytes>& blocks)
    {
        Bytes all;
        for (const auto& b : blocks)
            all.insert(all.end(), b.begin(), b.end());
        return all;
    }
};

class SendSizeTest : public CMidiSendTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(SendSizeTest, FileGoesOutByteForByteInChunksOfAtMost1024WithOneInFlight)
{
    const std::size_t size = GetParam();
    const Bytes bytes = Pattern(size);
    Send(bytes);
    ASSERT_TRUE(Done());
    const auto blocks = virtualDriver->CapturedBlocks();
    EXPECT_EQ(Joined(blocks), bytes);
    ASSERT_EQ(blocks.size(), (size + 1023) / 1024);
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].size(), 1024u);
    EXPECT_LE(virtualDriver->MostPendingOutputBlocks(), 1u);
    EXPECT_EQ(engine->SentTotal(), static_cast<long>(size));
    EXPECT_EQ(owner.Count(WM_TRANSFERDONE), 1);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(SenderEnded());
    EXPECT_FALSE(virtualDriver->IsOutputOpen()) << "the output closes after the last chunk";
    EXPECT_EQ(virtualDriver->OutputOpenCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SendSizeTest, ::testing::Values(0, 1, 1023, 1024, 1025, 2500, 3 * 1024 * 1024 + 17));

TEST_F(CMidiSendTest, CountsGrowAsChunksComplete)
{
    virtualDriver->SetCompletion(Completion::Manual);
    Send(Pattern(2500));
    ASSERT_TRUE(PumpUntil([&] { return virtualDriver->PendingOutputBlocks() == 1; }));
    EXPECT_EQ(owner.Values(WM_BYTESSENT), (std::vector<long>{0}));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(PumpUntil([&] { return virtualDriver->PendingOutputBlocks() == 1; }));
        EXPECT_EQ(virtualDriver->MostPendingOutputBlocks(), 1u);
        ASSERT_TRUE(virtualDriver->CompleteOne());
    }
    ASSERT_TRUE(Done());
    EXPECT_EQ(owner.Values(WM_BYTESSENT), (std::vector<long>{0, 1024, 2048, 2500}));
    // The done notification comes after the last count.
    EXPECT_EQ(owner.received.back().message, static_cast<unsigned>(WM_TRANSFERDONE));
}

// A window that shows more than the count asks the engine while it handles it; the count of a
// chunk comes at once, so the engine must not hold what its own calls take.
TEST_F(CMidiSendTest, TheOwnerMayAskTheEngineWhileItHandlesACount)
{
    class CAskingOwner final : public CMessageTarget {
    public:
        std::intptr_t HandleMessage(unsigned message, std::uintptr_t, std::intptr_t lParam) override
        {
            if (message == WM_BYTESSENT)
                counts.push_back({static_cast<long>(lParam), engine->SentTotal(), engine->IsTransferRunning()});
            done = done || message == WM_TRANSFERDONE;
            return 0;
        }
        struct Count {
            long told;
            long asked;
            bool running;
            bool operator==(const Count&) const = default;
        };
        CMidi* engine = nullptr;
        std::vector<Count> counts;
        bool done = false;
    } asking;
    engine.reset();
    engine = std::make_unique<CMidi>(&asking, dispatcher, messages, *drivers, 0, 0, 8192, 64);
    asking.engine = engine.get();
    Send(Pattern(2500));
    const bool done = PumpUntil([&] { return asking.done; });
    engine.reset();
    dispatcher.Purge(&asking);
    ASSERT_TRUE(done);
    EXPECT_EQ(asking.counts, (std::vector<CAskingOwner::Count>{
                                 {0, 0, true}, {1024, 1024, true}, {2048, 2048, true}, {2500, 2500, true}}));
}

TEST_F(CMidiSendTest, WithoutCaptureTheDriverKeepsNothingOfALongSend)
{
    virtualDriver->SetCapture(false);  // as the program has it
    const std::uint64_t before = virtualDriver->DeliveredBytes();
    const std::size_t size = 4 * 1024 * 1024 + 5;
    Send(Pattern(size));
    std::uint64_t mostCaptured = 0;
    ASSERT_TRUE(PumpUntil([&] {
        mostCaptured = std::max(mostCaptured, virtualDriver->CapturedBytes());
        return owner.Count(WM_TRANSFERDONE) > 0;
    }));
    EXPECT_EQ(mostCaptured, 0u);
    EXPECT_EQ(virtualDriver->DeliveredBytes() - before, size) << "every byte still reached the instrument";

    // With capture on, the same count of bytes is kept. The sender thread ends just after its
    // done notification: a send started before that is refused.
    ASSERT_TRUE(SenderEnded());
    virtualDriver->SetCapture(true);
    owner.received.clear();
    Send(Pattern(3000), "second.syx");
    ASSERT_TRUE(Done());
    EXPECT_EQ(virtualDriver->CapturedBytes(), 2u * 3000u) << "the blocks and the stream";
}

TEST_F(CMidiSendTest, WithThruTheOutputStaysOpenAfterTheSend)
{
    engine->SetThru(1);
    Send(Pattern(3000));
    ASSERT_TRUE(Done());
    ASSERT_TRUE(SenderEnded());
    EXPECT_TRUE(engine->IsOutputOpen());
    EXPECT_TRUE(virtualDriver->IsOutputOpen());
}

TEST_F(CMidiSendTest, MissingFileEndsWithoutTransferDone)
{
    engine->SetFileName(TempPath("missing.syx"));
    engine->StartSend();
    ASSERT_TRUE(SenderEnded());
    PumpAll();
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{"File could not be opened: 2 (" + TempPath("missing.syx") +
                                                              ": No such file or directory)",
                                                          MB_ICONHAND}}));
    EXPECT_EQ(owner.Count(WM_TRANSFERDONE), 0);
    EXPECT_EQ(virtualDriver->OutputOpenCount(), 0);
}

TEST_F(CMidiSendTest, NoOutputPort)
{
    virtualDriver->SetNoPorts(true);
    Send(Pattern(10));
    ASSERT_TRUE(Done());
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{"Error opening MIDI Out Device.", MB_ICONHAND}}));
    EXPECT_FALSE(engine->IsFileOpen());
}

TEST_F(CMidiSendTest, ReadErrorEndsAsTheEndOfTheFileDoes)
{
    engine->SetFileName("/proc/self/mem");  // reading at address 0 fails with EIO
    engine->StartSend();
    ASSERT_TRUE(Done());
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{
                                  {"Error reading from File 10 (/proc/self/mem: Input/output error)", MB_ICONHAND}}));
    ASSERT_TRUE(SenderEnded());
    EXPECT_FALSE(virtualDriver->IsOutputOpen());
}

// A chunk the driver refuses ends the send, first or later: the message, the file and the
// output closed, nothing left running, and thru forwards at once again.
TEST_F(CMidiSendTest, RefusedChunkEndsTheSend)
{
    for (const int refused : {0, 1}) {
        SCOPED_TRACE(refused == 0 ? "the first chunk" : "the second chunk");
        MakeEngine();
        engine->SetThru(1);
        virtualDriver->ClearFaults();
        virtualDriver->ClearCapture();
        messages.shown.clear();
        owner.received.clear();
        virtualDriver->FailAfter(Operation::OutLongMsg, refused, 1);
        // The file's first message is left open by the first chunk.
        Send(SysEx(5000));
        ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_TRANSFERDONE) == 1; }));
        EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{"Could not send MIDI OUT Long Message.", MB_ICONHAND}}));
        EXPECT_FALSE(engine->IsTransferRunning());
        EXPECT_FALSE(engine->IsFileOpen());
        EXPECT_EQ(virtualDriver->CapturedBlocks().size(), static_cast<std::size_t>(refused));
        virtualDriver->Play({0x90, 0x3C, 0x64});
        ASSERT_TRUE(PumpUntil([&] { return !virtualDriver->CapturedShortMessages().empty(); }))
            << "a note played after the end is forwarded at once";
        EXPECT_EQ(virtualDriver->CapturedShortMessages(), (std::vector<std::uint32_t>{0x643C90}));
        engine->SetThru(0);
        EXPECT_FALSE(virtualDriver->IsOutputOpen());
    }
}

// The user may stop at any moment: before the first completion, between chunks, after the end.
TEST_F(CMidiSendTest, StopAtEveryStageEndsTheSenderAndFreesEverything)
{
    for (int completed = 0; completed <= 4; ++completed) {
        SCOPED_TRACE(completed);
        virtualDriver->SetCompletion(Completion::Manual);
        owner.received.clear();
        Send(Pattern(4000));
        for (int i = 0; i < completed; ++i) {
            if (!PumpUntil([&] { return virtualDriver->PendingOutputBlocks() == 1 || !engine->IsTransferRunning(); }))
                break;
            virtualDriver->CompleteOne();
        }
        engine->StopTransfer();
        PumpAll();
        EXPECT_FALSE(engine->IsTransferRunning());
        EXPECT_FALSE(engine->IsFileOpen());
        EXPECT_EQ(engine->OutputBlocksHeld(), 0u);
        EXPECT_FALSE(virtualDriver->IsOutputOpen());
        EXPECT_GE(owner.Count(WM_TRANSFERDONE), 1);
        virtualDriver->ClearCapture();
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CMidiSendTest, ASecondTransferIsRefusedWhileOneRuns)
{
    virtualDriver->SetCompletion(Completion::Manual);
    Send(Pattern(3000));
    ASSERT_TRUE(PumpUntil([&] { return virtualDriver->PendingOutputBlocks() == 1; }));
    engine->StartSend();
    engine->SetFileName(TempPath("other.syx"));
    engine->StartReceive({});
    PumpAll();
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{"A transfer is running. Stop it first.", MB_OK},
                                                         {"A transfer is running. Stop it first.", MB_OK}}));
    EXPECT_EQ(virtualDriver->PendingOutputBlocks(), 1u);
    engine->StopTransfer();
}

TEST_F(CMidiSendTest, DestroyingTheEngineDuringASendEndsTheSender)
{
    virtualDriver->SetCompletion(Completion::Manual);
    Send(Pattern(5000));
    ASSERT_TRUE(PumpUntil([&] { return virtualDriver->PendingOutputBlocks() == 1; }));
    engine.reset();
    EXPECT_FALSE(virtualDriver->IsOutputOpen());
}

TEST_F(CMidiSendTest, DestroyingTheEngineWhileAMessageWaitsToBeShown)
{
    virtualDriver->FailAfter(Operation::OutLongMsg);
    Send(Pattern(100));
    ASSERT_TRUE(PumpUntil([&] { return !dispatcher.Empty() || !messages.shown.empty(); }));
    engine.reset();  // the message is still queued, or already shown: either way no hang
    PumpAll();
    EXPECT_FALSE(virtualDriver->IsOutputOpen());
}

// Forwarded notes must not land inside a SysEx that goes out in several chunks.
TEST_F(CMidiSendTest, ThruHoldsShortMessagesUntilTheSysExOfTheSendHasEnded)
{
    engine->SetThru(1);
    virtualDriver->SetCompletion(Completion::Manual);
    const Bytes dump = SysEx(5000);
    Send(dump);
    for (int chunk = 0; chunk < 5; ++chunk) {
        ASSERT_TRUE(PumpUntil([&] { return virtualDriver->PendingOutputBlocks() == 1; }));
        virtualDriver->Play({0x90, static_cast<std::uint8_t>(0x30 + chunk), 0x40, 0xF8});
        PumpAll();
        virtualDriver->CompleteOne();
    }
    ASSERT_TRUE(Done());
    const Bytes stream = virtualDriver->CapturedStream();
    Bytes expected;
    Bytes clean;  // the stream without its clock bytes: the dump, then the notes in order
    for (auto b : stream)
        if (b != 0xF8)
            clean.push_back(b);
    expected = dump;
    for (int chunk = 0; chunk < 5; ++chunk)
        expected.insert(expected.end(), {0x90, static_cast<std::uint8_t>(0x30 + chunk), 0x40});
    ASSERT_EQ(clean.size(), expected.size());
    for (std::size_t i = 0; i < clean.size(); ++i)
        ASSERT_EQ(clean[i], expected[i]) << "at " << i;
    EXPECT_EQ(std::count(stream.begin(), stream.end(), 0xF8), 5) << "clocks pass at once, inside the SysEx";
}

TEST_F(CMidiSendTest, HeldMessagesGoOutWhenAFileEndsWithoutF7)
{
    engine->SetThru(1);
    virtualDriver->SetCompletion(Completion::Manual);
    Bytes unterminated = SysEx(1500);
    unterminated.pop_back();
    Send(unterminated);
    ASSERT_TRUE(PumpUntil([&] { return virtualDriver->PendingOutputBlocks() == 1; }));
    virtualDriver->Play({0xB0, 0x07, 0x64});
    PumpAll();
    EXPECT_TRUE(virtualDriver->CapturedShortMessages().empty());
    while (owner.Count(WM_TRANSFERDONE) == 0) {
        ASSERT_TRUE(
            PumpUntil([&] { return virtualDriver->PendingOutputBlocks() == 1 || owner.Count(WM_TRANSFERDONE) > 0; }));
        virtualDriver->CompleteOne();
    }
    ASSERT_TRUE(PumpUntil([&] { return virtualDriver->CapturedShortMessages().size() == 1; }));
    EXPECT_EQ(virtualDriver->CapturedShortMessages().front(), 0x6407B0u);
}

// Thru is on and a chunk inside a SysEx is in flight, a note held back for it: how the user's
// changes to the setup meet that hold.
class ThruHoldTest : public CMidiSendTest {
protected:
    void SendWithANoteHeld()
    {
        engine->SetThru(1);
        virtualDriver->SetCompletion(Completion::Manual);
        Send(SysEx(5000));
        ASSERT_TRUE(PumpUntil([&] { return virtualDriver->PendingOutputBlocks() == 1; }));
        virtualDriver->Play({0x90, 0x3C, 0x64});
        PumpAll();
        ASSERT_TRUE(virtualDriver->CapturedShortMessages().empty()) << "the note is held";
    }
};

// Confirming MIDI Setup reopens the output: the chunk's completion never comes, so the hold
// ends there, and thru goes on at once on the new port.
TEST_F(ThruHoldTest, ConfirmingTheSetupDuringASendMovesThruAtOnce)
{
    SendWithANoteHeld();
    engine->SetInputDevice(0);
    engine->SetOutputDevice(0);
    EXPECT_EQ(virtualDriver->CapturedShortMessages(), (std::vector<std::uint32_t>{0x643C90}));
    EXPECT_TRUE(virtualDriver->IsInputOpen() && virtualDriver->IsOutputOpen());
    virtualDriver->Play({0x80, 0x3C, 0x40});
    ASSERT_TRUE(PumpUntil([&] { return virtualDriver->CapturedShortMessages().size() == 2; }));
    EXPECT_EQ(virtualDriver->CapturedShortMessages().back(), 0x403C80u);
    engine->StopTransfer();
}

// Turning thru off drops what it held: nothing goes out at Stop, and the output stays closed.
TEST_F(ThruHoldTest, ThruTurnedOffDropsWhatItHeld)
{
    SendWithANoteHeld();
    engine->SetThru(0);
    engine->StopTransfer();
    PumpAll();
    EXPECT_TRUE(virtualDriver->CapturedShortMessages().empty());
    EXPECT_FALSE(virtualDriver->IsOutputOpen());
    EXPECT_FALSE(engine->IsOutputOpen());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// A pause after each message

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class MessagePauseTest : public CMidiSendTest {};

TEST_F(MessagePauseTest, EachMessageIsAChunkAndTheNextStartsOnlyAfterThePause)
{
    Bytes file;
    for (int m = 0; m < 5; ++m) {
        const Bytes message = SysEx(40 + 10 * m, static_cast<std::uint8_t>(m));
        file.insert(file.end(), message.begin(), message.end());
    }
    engine->SetMessagePause(100ms);
    Send(file);
    ASSERT_TRUE(Done());
    const auto blocks = virtualDriver->CapturedBlocks();
    const auto times = virtualDriver->CapturedBlockTimes();
    ASSERT_EQ(blocks.size(), 5u);
    ASSERT_EQ(times.size(), 5u);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i], SysEx(40 + 10 * i, static_cast<std::uint8_t>(i))) << "chunk " << i;
    for (std::size_t i = 0; i + 1 < times.size(); ++i)
        EXPECT_GE(times[i + 1].handed - times[i].completed, 100ms) << "between chunk " << i << " and the next";
    EXPECT_EQ(engine->SentTotal(), static_cast<long>(file.size()));
    EXPECT_TRUE(messages.shown.empty());
}

struct CutCase {
    const char* name;
    Bytes file;
    std::vector<std::size_t> chunks;
};

// F0, length - 2 data bytes, F7.
Bytes Msg(std::size_t length)
{
    Bytes m(length, 0x11);
    m.front() = 0xF0;
    m.back() = 0xF7;
    return m;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class MessagePauseCutTest : public CMidiSendTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(MessagePauseCutTest, ChunksEndAtEachF7AndAtMost1024Bytes)
{
    const CutCase& c = GetParam();
    engine->SetMessagePause(1ms);
    Send(c.file);
    ASSERT_TRUE(Done());
    const auto blocks = virtualDriver->CapturedBlocks();
    std::vector<std::size_t> sizes;
    for (const auto& b : blocks)
        sizes.push_back(b.size());
    EXPECT_EQ(sizes, c.chunks);
    EXPECT_EQ(Joined(blocks), c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessagePauseCutTest,
    ::testing::Values(
        CutCase{"long_message_then_short_ones", Concat({Msg(1500), {0x90, 0x3C, 0x40}, Msg(10)}), {1024, 476, 13}},
        CutCase{"real_time_inside_and_after", Concat({{0xF8}, Msg(5), {0xFE, 0xFE}}), {6, 2}},
        CutCase{"no_sysex_at_all", Bytes(2100, 0x40), {1024, 1024, 52}},
        CutCase{"last_message_without_f7", Concat({Msg(8), {0xF0, 0x01, 0x02}}), {8, 3}}),
    [](const ::testing::TestParamInfo<CutCase>& testInfo) { return std::string(testInfo.param.name); });

// A pause past the longest (one that overflowed the wait, which then came back at once and
// sent without any pause) is the longest; the send still pauses, and Stop still ends it.
TEST_F(MessagePauseTest, APauseBeyondTheLongestIsTheLongest)
{
    engine->SetMessagePause(std::chrono::milliseconds(10000000000000));
    EXPECT_EQ(engine->MessagePause(), CMidi::kMaxMessagePause);
    engine->SetMessagePause(-5ms);
    EXPECT_EQ(engine->MessagePause(), 0ms);
    engine->SetMessagePause(std::chrono::milliseconds::max());
    Send(Concat({Msg(20), Msg(20)}));
    ASSERT_TRUE(PumpUntil([&] { return virtualDriver->CapturedBlocks().size() == 1; }));
    PumpFor(300ms);
    EXPECT_EQ(virtualDriver->CapturedBlocks().size(), 1u) << "the second message went without its pause";
    engine->StopTransfer();
    EXPECT_FALSE(engine->IsTransferRunning());
}

TEST_F(MessagePauseTest, StopDuringAPauseEndsTheSender)
{
    engine->SetMessagePause(10s);
    Send(Concat({Msg(20), Msg(20)}));
    ASSERT_TRUE(PumpUntil([&] { return virtualDriver->CapturedBlocks().size() == 1; }));
    const auto stopped = Clock::now();
    engine->StopTransfer();
    EXPECT_LT(Clock::now() - stopped, 5s);
    EXPECT_FALSE(engine->IsTransferRunning());
    EXPECT_EQ(virtualDriver->CapturedBlocks().size(), 1u);
}

// A backend whose processing cycles passed the port by during a send: the instrument may have
// got damaged data, so the send ends with a warning, and WM_TRANSFERDONE says so for the
// window that a command-line send opened. Cycles missed before the send, or a send the user
// stopped, give no warning.
const char* const kMissedCyclesWarning =
    "The JACK server skipped processing cycles during the send: the instrument "
    "may have received damaged data. Send the file again.";

TEST_F(CMidiSendTest, CyclesMissedDuringASendEndItWithAWarning)
{
    virtualDriver->SetListener([this, blocks = 0](const std::uint8_t*, std::size_t) mutable {
        if (++blocks == 2)
            virtualDriver->MissCycles(3);
    });
    const Bytes bytes = Pattern(5000);
    Send(bytes);
    ASSERT_TRUE(Done());
    EXPECT_EQ(virtualDriver->CapturedStream(), bytes) << "the send goes on to the end";
    EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{{kMissedCyclesWarning, MB_ICONEXCLAMATION}}));
    EXPECT_EQ(owner.Values(WM_TRANSFERDONE), (std::vector<long>{TRANSFER_MISSED_CYCLES}));
}

TEST_F(CMidiSendTest, CyclesMissedBeforeTheSendOrInASendThatWasStoppedGiveNoWarning)
{
    virtualDriver->MissCycles(5);
    Send(Pattern(3000));
    ASSERT_TRUE(Done());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(owner.Values(WM_TRANSFERDONE), (std::vector<long>{0}));

    owner.received.clear();
    virtualDriver->SetCompletion(Completion::Manual);
    Send(Pattern(3000), "stopped.syx");
    ASSERT_TRUE(PumpUntil([&] { return virtualDriver->PendingOutputBlocks() == 1; }));
    virtualDriver->MissCycles(2);
    ASSERT_TRUE(virtualDriver->CompleteOne());
    engine->StopTransfer();
    PumpAll();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(owner.Values(WM_TRANSFERDONE), (std::vector<long>{0}));
}

}  // namespace
