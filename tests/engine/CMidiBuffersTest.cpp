/*
 * Checks the bookkeeping of MIDI blocks against the virtual driver: a block is held from the
 * moment the driver takes it until it is released. The fixture opens one input and one output
 * whose events go through the dispatcher to a recording owner. A test adds or sends blocks, lets
 * the driver give them back, pumps the dispatcher, and takes the header's address from the
 * recorded event to release the block.
 */
#include "engine/CMidiBuffers.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "engine/platform/CDispatcher.h"
#include "tests/support/CRecordingOwner.h"

#include <gtest/gtest.h>

namespace {

using Operation = CVirtualDriver::Operation;

class CMidiBuffersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(driver.InOpen(&in, 0, {&dispatcher, &target}), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.InStart(in), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.OutOpen(&out, 0, {&dispatcher, &target}), MMSYSERR_NOERROR);
        // Sent blocks now stay with the driver until a test calls CompleteOne, so a test decides
        // when they come back.
        driver.SetCompletion(CVirtualDriver::Completion::Manual);
        driver.SetCapture(true);
    }
    void TearDown() override
    {
        // The reset comes before the release because a block still queued in the driver cannot be
        // unprepared; the handles close last, since the release needs them.
        driver.InReset(in);
        buffers.ReleaseAllInput(in);
        driver.OutReset(out);
        buffers.ReleaseAllOutput(out);
        driver.InClose(in);
        driver.OutClose(out);
    }
    // The header of the input block the driver gave back last.
    MidiHeader* LastGivenBack()
    {
        // Earlier events are dropped first, so a null result means that nothing came back in this
        // pump.
        target.received.clear();
        dispatcher.Pump();
        return target.received.empty() ? nullptr : reinterpret_cast<MidiHeader*>(target.received.back().lParam);
    }

    CDispatcher dispatcher;
    CRecordingOwner target;
    CVirtualDriver driver;
    // Declared after the driver it refers to, so it is destroyed before it.
    CMidiBuffers buffers{driver};
    HMIDIIN in = nullptr;
    HMIDIOUT out = nullptr;
};

TEST_F(CMidiBuffersTest, InputBlockIsReleasedOnceAndOnlyWhenHeld)
{
    ASSERT_EQ(buffers.AddInputBlock(in, 16), 1);
    // The closing F7 brings the block back part full: 3 bytes recorded of 16.
    driver.Play({0xF0, 0x01, 0xF7});
    MidiHeader* header = LastGivenBack();
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(buffers.HoldsInput(header));
    EXPECT_EQ(header->dwBytesRecorded, 3u);
    EXPECT_EQ(header->dwBufferLength, 16u);
    EXPECT_EQ(buffers.ReleaseInputBlock(in, header), 1);
    EXPECT_EQ(buffers.InputCount(), 0u);
    MidiHeader stranger;
    EXPECT_EQ(buffers.ReleaseInputBlock(in, &stranger), 0);
}

TEST_F(CMidiBuffersTest, FailuresOfTheDriverAreReportedAsZero)
{
    // The numbers are the calls that still succeed and then the calls that fail: 0 and 1 refuse
    // just the next one.
    driver.FailAfter(Operation::InPrepare, 0, 1);
    EXPECT_EQ(buffers.AddInputBlock(in, 16), 0);
    EXPECT_EQ(buffers.InputCount(), 0u);  // never prepared, never held

    driver.FailAfter(Operation::InAddBuffer, 0, 1);
    EXPECT_EQ(buffers.AddInputBlock(in, 16), 0);
    EXPECT_EQ(buffers.InputCount(), 0u);  // prepared but refused: no event will bring it back
    EXPECT_EQ(buffers.LastError(), MMSYSERR_ERROR);

    const std::uint8_t bytes[] = {0xF0, 0xF7};
    driver.FailAfter(Operation::OutPrepare, 0, 1);
    EXPECT_EQ(buffers.SendLongBlock(out, 2, bytes, ChunkBlock), 0);
    driver.FailAfter(Operation::OutLongMsg, 0, 1);
    EXPECT_EQ(buffers.SendLongBlock(out, 2, bytes, ChunkBlock), 0);
    EXPECT_EQ(buffers.OutputCount(), 0u);  // a refused block is released at once

    EXPECT_EQ(buffers.AddInputBlock(in, -1), 0);
}

TEST_F(CMidiBuffersTest, OutputBlocksKeepTheirKindUntilReleased)
{
    const std::uint8_t chunk[] = {0xF0, 0x01, 0x02};
    const std::uint8_t request[] = {0xF0, 0x7D, 0x10, 0x11, 0xF7};
    ASSERT_EQ(buffers.SendLongBlock(out, sizeof chunk, chunk, ChunkBlock), 1);
    ASSERT_EQ(buffers.SendLongBlock(out, sizeof request, request, RequestBlock), 1);
    ASSERT_EQ(buffers.OutputCount(), 2u);

    // One call for each block sent; the events then arrive in the order of sending.
    ASSERT_TRUE(driver.CompleteOne());
    ASSERT_TRUE(driver.CompleteOne());
    target.received.clear();
    dispatcher.Pump();
    ASSERT_EQ(target.received.size(), 2u);
    auto* first = reinterpret_cast<MidiHeader*>(target.received[0].lParam);
    auto* second = reinterpret_cast<MidiHeader*>(target.received[1].lParam);
    EXPECT_EQ(buffers.KindOf(first), ChunkBlock);
    EXPECT_EQ(buffers.KindOf(second), RequestBlock);
    EXPECT_EQ(buffers.ReleaseOutputBlock(out, second), 1);
    EXPECT_EQ(buffers.ReleaseOutputBlock(out, second), 1) << "releasing a block no longer held still succeeds";
    EXPECT_EQ(buffers.OutputCount(), 1u);
    EXPECT_EQ(driver.CapturedBlocks(),
              (std::vector<std::vector<std::uint8_t>>{{std::begin(chunk), std::end(chunk)},
                                                      {std::begin(request), std::end(request)}}));
}

TEST_F(CMidiBuffersTest, UnprepareFailureKeepsTheBlockHeld)
{
    ASSERT_EQ(buffers.AddInputBlock(in, 4), 1);
    // No F7 comes here: the block returns because four bytes fill it.
    driver.Play({0xF0, 0x01, 0x02, 0x03});
    MidiHeader* header = LastGivenBack();
    ASSERT_NE(header, nullptr);
    driver.FailAfter(Operation::InUnprepare, 0, 1);
    EXPECT_EQ(buffers.ReleaseInputBlock(in, header), 0);
    // The driver still has the block prepared, so its memory must stay, and the same header can be
    // released again once the driver agrees.
    EXPECT_TRUE(buffers.HoldsInput(header));
    EXPECT_EQ(buffers.ReleaseInputBlock(in, header), 1);
}

}  // namespace
