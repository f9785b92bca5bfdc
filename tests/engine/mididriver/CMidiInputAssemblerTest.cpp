#include "engine/mididriver/CMidiInputAssembler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records what the assembler gives back; owns the blocks it is fed.
class Recorder : public CMidiInputAssembler::Sink {
public:
    void OnShortMessage(std::uint32_t packed) override { shorts.push_back(packed); }
    void OnBlockDone(MidiHeader* header) override
    {
        EXPECT_TRUE(header->dwFlags & MHDR_DONE);
        EXPECT_FALSE(header->dwFlags & MHDR_INQUEUE);
        blocks.emplace_back(header->lpData, header->lpData + header->dwBytesRecorded);
    }
    std::vector<std::uint32_t> shorts;
    std::vector<Bytes> blocks;
};

struct Block {
    explicit Block(std::uint32_t size) : data(size)
    {
        header.lpData = data.data();
        header.dwBufferLength = size;
    }
    Bytes data;
    MidiHeader header;
};

class AssemblerTest : public ::testing::Test {
protected:
    void Queue(int count, std::uint32_t size)
    {
        for (int i = 0; i < count; ++i) {
            pool.push_back(std::make_unique<Block>(size));
            assembler.AddBlock(&pool.back()->header);
        }
    }
    // Feeds bytes in pieces of the given sizes, cycling through them.
    void FeedIn(const Bytes& bytes, const std::vector<std::size_t>& pieces)
    {
        std::size_t at = 0;
        for (std::size_t i = 0; at < bytes.size(); ++i) {
            const std::size_t n = std::min(pieces[i % pieces.size()], bytes.size() - at);
            assembler.Feed(bytes.data() + at, n);
            at += n;
        }
    }
    Bytes Joined() const
    {
        Bytes all;
        for (const auto& b : sink.blocks)
            all.insert(all.end(), b.begin(), b.end());
        return all;
    }

    Recorder sink;
    CMidiInputAssembler assembler{sink};
    std::vector<std::unique_ptr<Block>> pool;
};

Bytes SysEx(std::size_t length, std::uint8_t seed)
{
    Bytes bytes{0xF0};
    for (std::size_t i = 1; i + 1 < length; ++i)
        bytes.push_back(static_cast<std::uint8_t>((i + seed) & 0x7F));
    bytes.push_back(0xF7);
    return bytes;
}

struct Chunking {
    const char* name;
    std::vector<std::size_t> pieces;
    std::uint32_t blockSize;
};

class AssemblerChunkingTest : public AssemblerTest, public ::testing::WithParamInterface<Chunking> {};

// The same stream, however it is cut on arrival and whatever the block size, gives the same
// SysEx bytes in order, each block holding at most one message, and the same short messages.
TEST_P(AssemblerChunkingTest, SysExBytesArriveWholeAndInOrder)
{
    const Chunking& c = GetParam();
    Bytes stream;
    Bytes expectedSysEx;
    for (int m = 0; m < 5; ++m) {
        Bytes message = SysEx(100 + m * 300, static_cast<std::uint8_t>(m));
        // A clock byte inside every message, and a note between messages.
        message.insert(message.begin() + 50, 0xF8);
        stream.insert(stream.end(), message.begin(), message.end());
        stream.insert(stream.end(), {0x90, 0x3C, 0x64});
        Bytes clean = SysEx(100 + m * 300, static_cast<std::uint8_t>(m));
        expectedSysEx.insert(expectedSysEx.end(), clean.begin(), clean.end());
    }
    Queue(c.blockSize < 16 ? 4000 : 200, c.blockSize);
    FeedIn(stream, c.pieces);

    EXPECT_EQ(Joined(), expectedSysEx);
    for (const auto& block : sink.blocks) {
        ASSERT_FALSE(block.empty());
        EXPECT_LE(block.size(), c.blockSize);
        // F0 only at the start of a block: no block holds the end of one message and another.
        for (std::size_t i = 1; i < block.size(); ++i)
            EXPECT_NE(block[i], 0xF0);
    }
    EXPECT_EQ(sink.shorts, (std::vector<std::uint32_t>{0xF8, 0x643C90, 0xF8, 0x643C90, 0xF8, 0x643C90, 0xF8, 0x643C90,
                                                       0xF8, 0x643C90}));
    EXPECT_EQ(assembler.DroppedSysExBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Chunkings, AssemblerChunkingTest,
                         ::testing::Values(Chunking{"whole", {100000}, 8192}, Chunking{"bytewise", {1}, 8192},
                                           Chunking{"odd", {3, 7, 1, 250}, 8192},
                                           Chunking{"blocksSmallerThanMessages", {64}, 128},
                                           Chunking{"tinyBlocks", {5, 1}, 1}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(AssemblerTest, BlockEndingExactlyAtF7IsGivenBackOnce)
{
    Queue(2, 4);
    const Bytes message{0xF0, 0x01, 0x02, 0xF7};
    assembler.Feed(message.data(), message.size());
    ASSERT_EQ(sink.blocks.size(), 1u);
    EXPECT_EQ(sink.blocks[0], message);
    EXPECT_TRUE(assembler.HasBlocks());  // the second block is still queued, untouched
}

TEST_F(AssemblerTest, ShortMessagesWithRunningStatusAndSystemCommon)
{
    const Bytes stream{0x90, 0x3C, 0x40, 0x3E, 0x41,  // note on, then running status
                       0xC5, 0x07,                    // program change: one data byte
                       0xF2, 0x10, 0x20,              // song position
                       0x30,                          // data after a system common message: no status
                       0xF6,                          // tune request: no data
                       0xE0, 0x00, 0xFA, 0x40};       // pitch bend with a start byte inside it
    assembler.Feed(stream.data(), stream.size());
    EXPECT_EQ(sink.shorts, (std::vector<std::uint32_t>{0x403C90, 0x413E90, 0x07C5, 0x2010F2, 0xF6, 0xFA, 0x4000E0}));
    EXPECT_TRUE(sink.blocks.empty());
}

TEST_F(AssemblerTest, StatusByteEndsAnUnterminatedSysEx)
{
    Queue(3, 100);
    const Bytes stream{0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40, 0xF0, 0x03, 0xF0, 0x04, 0xF7};
    assembler.Feed(stream.data(), stream.size());
    ASSERT_EQ(sink.blocks.size(), 3u);
    EXPECT_EQ(sink.blocks[0], (Bytes{0xF0, 0x01, 0x02}));
    EXPECT_EQ(sink.blocks[1], (Bytes{0xF0, 0x03}));
    EXPECT_EQ(sink.blocks[2], (Bytes{0xF0, 0x04, 0xF7}));
    EXPECT_EQ(sink.shorts, (std::vector<std::uint32_t>{0x403C90}));
}

TEST_F(AssemblerTest, ResetGivesBackEveryBlockThePartialOneFirst)
{
    Queue(3, 100);
    const Bytes partial{0xF0, 0x11, 0x22};
    assembler.Feed(partial.data(), partial.size());
    assembler.Reset();
    ASSERT_EQ(sink.blocks.size(), 3u);
    EXPECT_EQ(sink.blocks[0], partial);
    EXPECT_TRUE(sink.blocks[1].empty());
    EXPECT_FALSE(assembler.HasBlocks());
    // After the reset the stream starts afresh: data bytes without a status are ignored.
    const Bytes after{0x11, 0x22};
    assembler.Feed(after.data(), after.size());
    EXPECT_TRUE(sink.shorts.empty());
}

TEST_F(AssemblerTest, SysExWithoutAReceiveIsCountedAsDropped)
{
    const Bytes message = SysEx(10, 0);
    assembler.Feed(message.data(), message.size());
    EXPECT_EQ(assembler.DroppedSysExBytes(), 10u);
    // After a receive has ended (thru alone) the same.
    Queue(1, 100);
    assembler.Reset();
    assembler.Feed(message.data(), message.size());
    EXPECT_EQ(assembler.DroppedSysExBytes(), 20u);
    EXPECT_FALSE(assembler.Waiting());
    ASSERT_EQ(sink.blocks.size(), 1u);
    EXPECT_TRUE(sink.blocks[0].empty());
}

// During a receive, a burst of more messages than queued blocks waits for blocks given back,
// the short messages behind it too, so that nothing is lost and nothing changes order.
TEST_F(AssemblerTest, DuringAReceiveBytesWaitForTheNextBlock)
{
    Queue(2, 8);
    Bytes stream;
    Bytes expected;
    for (int m = 0; m < 4; ++m) {
        const Bytes message = SysEx(12, static_cast<std::uint8_t>(m));
        stream.insert(stream.end(), message.begin(), message.end());
        stream.insert(stream.end(), {0xC0, static_cast<std::uint8_t>(m)});
        expected.insert(expected.end(), message.begin(), message.end());
    }
    assembler.Feed(stream.data(), 20);
    assembler.Feed(stream.data() + 20, stream.size() - 20);
    EXPECT_EQ(sink.blocks.size(), 2u);  // the first message
    EXPECT_EQ(sink.shorts, (std::vector<std::uint32_t>{0x00C0})) << "those behind the waiting bytes wait too";
    EXPECT_TRUE(assembler.Waiting());
    for (int given = 0; given < 6; ++given)
        Queue(1, 8);  // one at a time, as the engine gives them back
    EXPECT_FALSE(assembler.Waiting());
    EXPECT_EQ(Joined(), expected);
    EXPECT_EQ(sink.shorts, (std::vector<std::uint32_t>{0x00C0, 0x01C0, 0x02C0, 0x03C0}));
    EXPECT_EQ(assembler.DroppedSysExBytes(), 0u);
}

// An unterminated SysEx ends at the next F0, and that F0 waits for a block of its own.
TEST_F(AssemblerTest, AStartByteThatEndsAMessageWaitsForItsOwnBlock)
{
    Queue(1, 100);
    const Bytes stream{0xF0, 0x01, 0xF0, 0x02, 0xF7};
    assembler.Feed(stream.data(), stream.size());
    ASSERT_EQ(sink.blocks.size(), 1u);
    EXPECT_EQ(sink.blocks[0], (Bytes{0xF0, 0x01}));
    Queue(1, 100);
    ASSERT_EQ(sink.blocks.size(), 2u);
    EXPECT_EQ(sink.blocks[1], (Bytes{0xF0, 0x02, 0xF7}));
}

// Beyond the backlog's room bytes are dropped and counted; a reset drops what waits, counted.
TEST(AssemblerBacklogTest, OverflowAndResetAreCounted)
{
    Recorder sink;
    CMidiInputAssembler assembler(sink, 16);
    Block block(4);
    assembler.AddBlock(&block.header);
    const Bytes message = SysEx(40, 0);
    assembler.Feed(message.data(), message.size());
    EXPECT_EQ(assembler.WaitingBytes(), 16u);
    EXPECT_EQ(assembler.DroppedSysExBytes(), 40u - 4 - 16);
    assembler.Reset();
    EXPECT_FALSE(assembler.Waiting());
    EXPECT_EQ(assembler.DroppedSysExBytes(), 40u - 4);
}

}  // namespace
