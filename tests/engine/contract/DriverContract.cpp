/*
 * Holds a driver to its promises about handles, arguments, block flags and vanished devices. Each
 * case gets a new dispatcher, recording owner and backend from SetUp, opens ports whose callbacks
 * lead to the owner, and pumps the dispatcher to see the notifications. The members in and out
 * hold the ports still open, and TearDown resets and closes whatever they name. A test that closes
 * a port itself therefore has to clear the member.
 */
#include "tests/engine/contract/DriverContract.h"

#include "engine/platform/Messages.h"

#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A SysEx block with its header: by default 0xF0, 254 bytes of 0x10 and 0xF7. The header points
// into the block's own bytes, so a copied Block would still refer to the original's data. The size
// must not be 0, as front and back are written.
struct Block {
    explicit Block(std::size_t size = 256) : bytes(size, 0x10)
    {
        bytes.front() = 0xF0;
        bytes.back() = 0xF7;
        header.lpData = bytes.data();
        header.dwBufferLength = static_cast<std::uint32_t>(bytes.size());
    }
    Bytes bytes;
    MidiHeader header;
};

// An operation on a port, for the tables below; header is a prepared-looking block of the test's.
struct PortCall {
    const char* name;
    std::function<MMRESULT(CMidiDriver&, MidiPort*, MidiHeader*)> call;
};

// Every operation that takes an input handle, so that one loop can check them all. The lambdas
// give them one signature, and those without a block ignore the header.
const std::vector<PortCall>& InputCalls()
{
    static const std::vector<PortCall> calls{
        {"InStart", [](CMidiDriver& d, MidiPort* h, MidiHeader*) { return d.InStart(h); }},
        {"InStop", [](CMidiDriver& d, MidiPort* h, MidiHeader*) { return d.InStop(h); }},
        {"InReset", [](CMidiDriver& d, MidiPort* h, MidiHeader*) { return d.InReset(h); }},
        {"InPrepareHeader", [](CMidiDriver& d, MidiPort* h, MidiHeader* b) { return d.InPrepareHeader(h, b); }},
        {"InAddBuffer", [](CMidiDriver& d, MidiPort* h, MidiHeader* b) { return d.InAddBuffer(h, b); }},
        {"InUnprepareHeader", [](CMidiDriver& d, MidiPort* h, MidiHeader* b) { return d.InUnprepareHeader(h, b); }},
        {"InClose", [](CMidiDriver& d, MidiPort* h, MidiHeader*) { return d.InClose(h); }},
    };
    return calls;
}

// The short message is a valid note on, 90 3C 7F, so that a refusal can only be due to the handle.
const std::vector<PortCall>& OutputCalls()
{
    static const std::vector<PortCall> calls{
        {"OutReset", [](CMidiDriver& d, MidiPort* h, MidiHeader*) { return d.OutReset(h); }},
        {"OutPrepareHeader", [](CMidiDriver& d, MidiPort* h, MidiHeader* b) { return d.OutPrepareHeader(h, b); }},
        {"OutLongMsg", [](CMidiDriver& d, MidiPort* h, MidiHeader* b) { return d.OutLongMsg(h, b); }},
        {"OutUnprepareHeader", [](CMidiDriver& d, MidiPort* h, MidiHeader* b) { return d.OutUnprepareHeader(h, b); }},
        {"OutShortMsg", [](CMidiDriver& d, MidiPort* h, MidiHeader*) { return d.OutShortMsg(h, 0x7F3C90); }},
        {"OutClose", [](CMidiDriver& d, MidiPort* h, MidiHeader*) { return d.OutClose(h); }},
    };
    return calls;
}

}  // namespace

// Googletest accepts only letters, digits and underscores here, and the names must differ within
// one instantiation.
std::string DriverContractName(const ::testing::TestParamInfo<DriverContractBackend>& info)
{
    return info.param.name;
}

// The driver pointer is set last, so it stays null when the case fails or is skipped here, and
// TearDown then has nothing to close.
void DriverContract::SetUp()
{
    dispatcher = std::make_unique<CDispatcher>();
    owner = std::make_unique<CRecordingOwner>();
    backend = GetParam().make();
    // A maker that recorded a failure meant the backend to be there: the case fails and its
    // body is not run (a skip after a failure would not stop it).
    if (!backend && HasFailure())
        FAIL() << GetParam().name << " could not be made";
    if (!backend)
        GTEST_SKIP() << GetParam().name << ": " << GetParam().unreachable;
    driver = &backend->Driver();
}

void DriverContract::TearDown()
{
    if (!driver)
        return;
    if (in) {
        // Reset comes first because a port whose blocks are still held refuses to close with
        // MIDIERR_STILLPLAYING.
        driver->InReset(in);
        driver->InClose(in);
    }
    if (out) {
        driver->OutReset(out);
        driver->OutClose(out);
    }
    // Notifications left over from the reset and close are delivered while the owner and the
    // backend still exist.
    dispatcher->Pump();
    backend.reset();
}

// A failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The handle is then null, which is why callers wrap the call in ASSERT_TRUE. The member is
// overwritten, so a port opened earlier must be closed first.
HMIDIIN DriverContract::OpenInput()
{
    HMIDIIN handle = nullptr;
    EXPECT_EQ(driver->InOpen(&handle, backend->InputDevice(), MidiCallback{dispatcher.get(), owner.get()}),
              MMSYSERR_NOERROR);
    in = handle;
    return handle;
}

HMIDIOUT DriverContract::OpenOutput()
{
    HMIDIOUT handle = nullptr;
    EXPECT_EQ(driver->OutOpen(&handle, backend->OutputDevice(), MidiCallback{dispatcher.get(), owner.get()}),
              MMSYSERR_NOERROR);
    out = handle;
    return handle;
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout, and the effect of the last pump still counts. The predicate runs many times, about
// every 5 ms.
bool DriverContract::PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        dispatcher->PumpFor(5ms);
    }
    return true;
}

// Runs both tables of calls with null, a port the driver never opened, a port of the other
// direction and a closed port. Valid ports are open meanwhile, so a driver that merely looks for
// some open port would be caught.
TEST_P(DriverContract, EveryOperationRefusesAHandleThatIsNotAnOpenPortOfItsDirection)
{
    ASSERT_TRUE(OpenInput());
    ASSERT_TRUE(OpenOutput());
    HMIDIIN closedIn = nullptr;
    HMIDIOUT closedOut = nullptr;
    // A port of the same driver that was open once: closed, its handle means nothing.
    ASSERT_EQ(driver->InClose(in), MMSYSERR_NOERROR);
    ASSERT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
    // The swaps keep the closed handles for the end of the test and leave in and out null, so
    // TearDown does not touch closed ports if reopening fails.
    std::swap(closedIn, in);
    std::swap(closedOut, out);
    ASSERT_TRUE(OpenInput());
    ASSERT_TRUE(OpenOutput());
    MidiPort stranger(driver);  // claims the driver, never opened by it

    struct Handle {
        const char* name;
        MidiPort* forInput;
        MidiPort* forOutput;
    };
    const Handle handles[] = {
        {"null", nullptr, nullptr},
        {"a stranger", &stranger, &stranger},
        {"the other direction", out, in},
    };
    for (const Handle& handle : handles) {
        // One block serves both tables, so a mark left by any of the calls shows up in the flag
        // check below.
        Block block;
        for (const PortCall& call : InputCalls()) {
            SCOPED_TRACE(std::string(handle.name) + " " + call.name);
            EXPECT_EQ(call.call(*driver, handle.forInput, &block.header), MMSYSERR_INVALHANDLE);
        }
        for (const PortCall& call : OutputCalls()) {
            SCOPED_TRACE(std::string(handle.name) + " " + call.name);
            EXPECT_EQ(call.call(*driver, handle.forOutput, &block.header), MMSYSERR_INVALHANDLE);
        }
        // A refused prepare must leave the header unmarked.
        EXPECT_EQ(block.header.dwFlags, 0u) << handle.name;
        std::uint64_t seen = 0;
        bool inMessage = false;
        // These two queries return no MMRESULT, so a bad handle shows as a count of 0 and as
        // false.
        EXPECT_EQ(driver->InLostCount(handle.forInput), 0u) << handle.name;
        EXPECT_FALSE(driver->InSysExProgress(handle.forInput, seen, inMessage)) << handle.name;
    }
    // The closed handles are checked only where their addresses were not taken by the new ports.
    if (closedIn != in && closedIn != out) {
        Block block;
        for (const PortCall& call : InputCalls())
            EXPECT_EQ(call.call(*driver, closedIn, &block.header), MMSYSERR_INVALHANDLE) << "closed " << call.name;
    }
    if (closedOut != in && closedOut != out) {
        Block block;
        for (const PortCall& call : OutputCalls())
            EXPECT_EQ(call.call(*driver, closedOut, &block.header), MMSYSERR_INVALHANDLE) << "closed " << call.name;
    }
}

// The handles used from the middle on are open and valid, which leaves the null argument as the
// only reason to refuse.
TEST_P(DriverContract, NullHandlePointersHeadersAndDataAreInvalidParameters)
{
    EXPECT_EQ(driver->InOpen(nullptr, backend->InputDevice(), MidiCallback{dispatcher.get(), owner.get()}),
              MMSYSERR_INVALPARAM);
    EXPECT_EQ(driver->OutOpen(nullptr, backend->OutputDevice(), MidiCallback{dispatcher.get(), owner.get()}),
              MMSYSERR_INVALPARAM);
    ASSERT_TRUE(OpenInput());
    ASSERT_TRUE(OpenOutput());
    EXPECT_EQ(driver->InPrepareHeader(in, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(driver->InAddBuffer(in, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(driver->InUnprepareHeader(in, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(driver->OutPrepareHeader(out, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(driver->OutLongMsg(out, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(driver->OutUnprepareHeader(out, nullptr), MMSYSERR_INVALPARAM);

    // A length of 16 without data: the header itself is there, but has nothing to point at.
    MidiHeader noData;
    noData.dwBufferLength = 16;
    EXPECT_EQ(driver->InPrepareHeader(in, &noData), MMSYSERR_INVALPARAM);
    EXPECT_EQ(driver->OutPrepareHeader(out, &noData), MMSYSERR_INVALPARAM);
    EXPECT_EQ(noData.dwFlags, 0u);
}

// Unpreparing a block that was never prepared succeeds and changes nothing, so clean-up code need
// not remember how far it got.
TEST_P(DriverContract, UnpreparedBlocksAreNotTakenAndUnprepareIsHarmless)
{
    ASSERT_TRUE(OpenInput());
    ASSERT_TRUE(OpenOutput());
    Block input;
    Block output;
    EXPECT_EQ(driver->InAddBuffer(in, &input.header), MIDIERR_UNPREPARED);
    EXPECT_EQ(driver->OutLongMsg(out, &output.header), MIDIERR_UNPREPARED);
    EXPECT_EQ(driver->InUnprepareHeader(in, &input.header), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->OutUnprepareHeader(out, &output.header), MMSYSERR_NOERROR);
    EXPECT_EQ(input.header.dwFlags, 0u);
    EXPECT_EQ(output.header.dwFlags, 0u);

    // Prepared and unprepared again, it is refused as before.
    ASSERT_EQ(driver->InPrepareHeader(in, &input.header), MMSYSERR_NOERROR);
    // Compared as a whole and not by mask: after preparing, no flag but MHDR_PREPARED may be set.
    EXPECT_EQ(input.header.dwFlags, static_cast<std::uint32_t>(MHDR_PREPARED));
    ASSERT_EQ(driver->InUnprepareHeader(in, &input.header), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->InAddBuffer(in, &input.header), MIDIERR_UNPREPARED);
}

// Follows one block through prepare, add, reset and unprepare. While the driver holds it, adding,
// preparing, unpreparing and closing all answer MIDIERR_STILLPLAYING; the reset gives it back and
// all of that becomes possible again.
TEST_P(DriverContract, AnInputBlockTheDriverHoldsIsNotTakenAgainAndKeepsThePortOpen)
{
    ASSERT_TRUE(OpenInput());
    Block block;
    ASSERT_EQ(driver->InPrepareHeader(in, &block.header), MMSYSERR_NOERROR);
    ASSERT_EQ(driver->InAddBuffer(in, &block.header), MMSYSERR_NOERROR);
    EXPECT_TRUE(block.header.dwFlags & MHDR_INQUEUE);
    EXPECT_EQ(driver->InAddBuffer(in, &block.header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(driver->InPrepareHeader(in, &block.header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(driver->InUnprepareHeader(in, &block.header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(driver->InClose(in), MIDIERR_STILLPLAYING);

    ASSERT_EQ(driver->InReset(in), MMSYSERR_NOERROR);
    // The flags have to be right as soon as InReset returns, before anything is pumped. The mask
    // leaves out MHDR_PREPARED, which is not at issue here.
    EXPECT_EQ(block.header.dwFlags & (MHDR_INQUEUE | MHDR_DONE), static_cast<std::uint32_t>(MHDR_DONE));
    ASSERT_TRUE(PumpUntil([&] { return owner->Count(MM_MIM_LONGDATA) == 1; }, 2s));
    // The notification carries the address of the header, which tells the owner which block came
    // back.
    EXPECT_EQ(owner->Values(MM_MIM_LONGDATA),
              (std::vector<long>{static_cast<long>(reinterpret_cast<std::intptr_t>(&block.header))}));
    EXPECT_EQ(driver->InUnprepareHeader(in, &block.header), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->InClose(in), MMSYSERR_NOERROR);
    in = nullptr;
}

TEST_P(DriverContract, AnOutputBlockTheDriverHoldsIsNotSentAgainAndKeepsThePortOpen)
{
    ASSERT_TRUE(OpenOutput());
    // Has to come before the block is sent, or the backend could finish it before the checks for
    // MIDIERR_STILLPLAYING.
    if (!backend->HoldOutput())
        GTEST_SKIP() << "the backend cannot hold an output block back";
    Block block;
    ASSERT_EQ(driver->OutPrepareHeader(out, &block.header), MMSYSERR_NOERROR);
    ASSERT_EQ(driver->OutLongMsg(out, &block.header), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->OutLongMsg(out, &block.header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(driver->OutPrepareHeader(out, &block.header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(driver->OutUnprepareHeader(out, &block.header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(driver->OutClose(out), MIDIERR_STILLPLAYING);

    ASSERT_EQ(driver->OutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(block.header.dwFlags & (MHDR_INQUEUE | MHDR_DONE), static_cast<std::uint32_t>(MHDR_DONE));
    // Exactly one MM_MOM_DONE is expected, although the block was offered twice: the refused
    // second send must not produce its own.
    ASSERT_TRUE(PumpUntil([&] { return owner->Count(MM_MOM_DONE) == 1; }, 2s));
    EXPECT_EQ(driver->OutUnprepareHeader(out, &block.header), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
    // The port is closed, so TearDown must not reset and close it again.
    out = nullptr;
}

TEST_P(DriverContract, ShortMessagesAreWholeMessagesOtherThanSysEx)
{
    ASSERT_TRUE(OpenOutput());
    struct Case {
        const char* name;
        std::uint32_t packed;
        MMRESULT result;
    };
    // The status is the lowest byte and the data bytes follow upwards: 0x7F3C90 is 90 3C 7F. A
    // program change has one data byte, so in 0x0140C3 the 01 is ignored. 0x7F lacks the high bit
    // of a status, and in 0x803C90 the third byte has it and so cannot be data.
    const Case cases[] = {
        {"note on", 0x7F3C90, MMSYSERR_NOERROR},
        {"program change, third byte ignored", 0x0140C3, MMSYSERR_NOERROR},
        {"song position", 0x0010F2, MMSYSERR_NOERROR},
        {"tune request", 0x0000F6, MMSYSERR_NOERROR},
        {"clock", 0x0000F8, MMSYSERR_NOERROR},
        {"active sensing", 0x0000FE, MMSYSERR_NOERROR},
        {"SysEx start", 0x0000F0, MMSYSERR_INVALPARAM},
        {"SysEx end", 0x0000F7, MMSYSERR_INVALPARAM},
        {"no status", 0x00007F, MMSYSERR_INVALPARAM},
        {"zero", 0, MMSYSERR_INVALPARAM},
        {"a status as data", 0x00803C90, MMSYSERR_INVALPARAM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(driver->OutShortMsg(out, c.packed), c.result) << c.name;
}

// Whatever starts new work on a port whose device has gone answers MMSYSERR_NODRIVER, while stop,
// reset, unprepare and close still succeed, so an owner can release its blocks and handles in the
// usual way.
TEST_P(DriverContract, AVanishedPortRefusesNewWorkAndCanStillBeLetGo)
{
    if (!backend->CanVanish())
        GTEST_SKIP() << "the backend's devices cannot vanish";
    ASSERT_TRUE(OpenInput());
    ASSERT_TRUE(OpenOutput());
    Block queued;  // queued before the device goes: given back by it
    ASSERT_EQ(driver->InPrepareHeader(in, &queued.header), MMSYSERR_NOERROR);
    ASSERT_EQ(driver->InAddBuffer(in, &queued.header), MMSYSERR_NOERROR);
    Block prepared;
    // Prepared while the device is there, since preparing is refused afterwards and OutLongMsg
    // below needs a prepared block.
    ASSERT_EQ(driver->OutPrepareHeader(out, &prepared.header), MMSYSERR_NOERROR);
    ASSERT_TRUE(backend->Vanish());

    Block probe;
    // The driver may notice the loss some time after Vanish returns, so the call is repeated until
    // its answer changes.
    ASSERT_TRUE(PumpUntil([&] { return driver->OutPrepareHeader(out, &probe.header) == MMSYSERR_NODRIVER; }, 5s))
        << "the driver did not notice";
    // The block comes back without any InReset by the test.
    ASSERT_TRUE(PumpUntil([&] { return owner->Count(MM_MIM_LONGDATA) == 1; }, 5s));
    EXPECT_FALSE(queued.header.dwFlags & MHDR_INQUEUE);

    Block fresh;
    EXPECT_EQ(driver->InStart(in), MMSYSERR_NODRIVER);
    EXPECT_EQ(driver->InPrepareHeader(in, &fresh.header), MMSYSERR_NODRIVER);
    // This block is still prepared, so MIDIERR_UNPREPARED cannot be the answer that hides the
    // missing device.
    EXPECT_EQ(driver->InAddBuffer(in, &queued.header), MMSYSERR_NODRIVER);
    EXPECT_EQ(driver->OutLongMsg(out, &prepared.header), MMSYSERR_NODRIVER);
    EXPECT_EQ(driver->OutShortMsg(out, 0xF8), MMSYSERR_NODRIVER);
    EXPECT_EQ(driver->OutShortMsg(out, 0xF0), MMSYSERR_INVALPARAM) << "a bad argument is still one";

    EXPECT_EQ(driver->InStop(in), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->InReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->OutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->InUnprepareHeader(in, &queued.header), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->OutUnprepareHeader(out, &prepared.header), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->InClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->OutClose(out), MMSYSERR_NOERROR);
    in = nullptr;
    out = nullptr;
}

// Ids run from 0 to the count less one, so the count itself is the first bad id; with no devices
// that is 0.
TEST_P(DriverContract, ADeviceIdPastTheListIsBad)
{
    HMIDIIN handle = nullptr;
    const MidiCallback callback{dispatcher.get(), owner.get()};
    EXPECT_EQ(driver->InOpen(&handle, driver->InGetNumDevs(), callback), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(driver->OutOpen(&handle, driver->OutGetNumDevs(), callback), MMSYSERR_BADDEVICEID);
    // A failed open leaves the caller's handle as it was.
    EXPECT_EQ(handle, nullptr);
    std::string name;
    EXPECT_EQ(driver->InGetDevName(driver->InGetNumDevs(), name), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(driver->OutGetDevName(driver->OutGetNumDevs(), name), MMSYSERR_BADDEVICEID);
}
