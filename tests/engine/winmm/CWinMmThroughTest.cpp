// The WinMM backend end to end through the system's MIDI: what goes out of the "Midi Through"
// output comes back at its input. That device is the ALSA sequencer's (snd-seq-dummy), which
// wine's WinMM lists where /dev/snd/seq is: these cases run in the ALSA virtual machine.
#include "engine/mididriver/MidiPortNames.h"
#include "engine/mididriver/winmm/CWinMmDriver.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"
#include "tests/support/CRecordingOwner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

std::optional<unsigned> FindThrough(const std::vector<std::string>& names)
{
    for (unsigned id = 0; id < names.size(); ++id)
        if (names[id].find("Midi Through") != std::string::npos)
            return id;
    return std::nullopt;
}

Bytes SysEx(std::size_t size, std::uint8_t seed)
{
    Bytes message(size);
    message.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < size; ++i)
        message[i] = static_cast<std::uint8_t>((seed + i * 7) & 0x7F);
    message.back() = 0xF7;
    return message;
}

class CWinMmThroughTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        inputId = FindThrough(InputPortNames(driver));
        outputId = FindThrough(OutputPortNames(driver));
        if (!inputId || !outputId)
            GTEST_SKIP() << "WinMM lists no \"Midi Through\" device here (under wine it shows the ALSA "
                            "sequencer's ports, and there is no /dev/snd/seq)";
        const MidiCallback callback{&dispatcher, &owner};
        ASSERT_EQ(driver.InOpen(&in, *inputId, callback), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.OutOpen(&out, *outputId, callback), MMSYSERR_NOERROR);
        for (Block& block : blocks) {
            block.header.lpData = block.bytes.data();
            block.header.dwBufferLength = static_cast<std::uint32_t>(block.bytes.size());
            ASSERT_EQ(driver.InPrepareHeader(in, &block.header), MMSYSERR_NOERROR);
            ASSERT_EQ(driver.InAddBuffer(in, &block.header), MMSYSERR_NOERROR);
        }
        ASSERT_EQ(driver.InStart(in), MMSYSERR_NOERROR);
    }

    void TearDown() override
    {
        if (in) {
            driver.InReset(in);
            for (Block& block : blocks)
                driver.InUnprepareHeader(in, &block.header);
            EXPECT_EQ(driver.InClose(in), MMSYSERR_NOERROR);
        }
        if (out) {
            driver.OutReset(out);
            EXPECT_EQ(driver.OutClose(out), MMSYSERR_NOERROR);
        }
        dispatcher.Pump();
    }

    // Sends bytes as one block and waits until the device is done with it.
    void SendBlock(Bytes bytes)
    {
        MidiHeader header;
        header.lpData = bytes.data();
        header.dwBufferLength = static_cast<std::uint32_t>(bytes.size());
        ASSERT_EQ(driver.OutPrepareHeader(out, &header), MMSYSERR_NOERROR);
        const int done = owner.Count(MM_MOM_DONE);
        ASSERT_EQ(driver.OutLongMsg(out, &header), MMSYSERR_NOERROR);
        ASSERT_TRUE(Pump([&] { return owner.Count(MM_MOM_DONE) > done; }, 5s)) << "the block was not done";
        EXPECT_EQ(driver.OutUnprepareHeader(out, &header), MMSYSERR_NOERROR);
    }

    // Pumps, keeping what the input hands back and queueing its blocks again, until pred holds.
    bool Pump(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (; seen < owner.received.size(); ++seen) {
                const RecordedMessage& m = owner.received[seen];
                if (m.message == MM_MIM_DATA) {
                    shorts.push_back(static_cast<std::uint32_t>(m.lParam));
                } else if (m.message == MM_MIM_LONGDATA) {
                    auto* header = reinterpret_cast<MidiHeader*>(m.lParam);
                    received.insert(received.end(), header->lpData, header->lpData + header->dwBytesRecorded);
                    EXPECT_EQ(driver.InAddBuffer(in, header), MMSYSERR_NOERROR);
                }
            }
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            dispatcher.PumpFor(5ms);
        }
    }

    struct Block {
        Bytes bytes = Bytes(256);
        MidiHeader header;
    };

    CDispatcher dispatcher;
    CRecordingOwner owner;
    CWinMmDriver driver;
    std::optional<unsigned> inputId, outputId;
    HMIDIIN in = nullptr;
    HMIDIOUT out = nullptr;
    std::deque<Block> blocks = std::deque<Block>(8);
    std::size_t seen = 0;
    Bytes received;
    std::vector<std::uint32_t> shorts;
};

TEST_F(CWinMmThroughTest, SysExAndShortMessagesComeBackInOrderByteForByte)
{
    // Each message is one block (a block that holds no whole message is not passed on as it is
    // by wine); sizes below, at and past the input blocks' 256 bytes and the system's 1024.
    Bytes sent;
    std::vector<std::uint32_t> sentShort;  // as they arrive: a program change takes one data byte
    std::uint8_t seed = 1;
    for (const std::size_t size : {6u, 255u, 256u, 257u, 1024u, 3000u}) {
        const Bytes message = SysEx(size, seed++);
        SendBlock(message);
        sent.insert(sent.end(), message.begin(), message.end());
        ASSERT_EQ(driver.OutShortMsg(out, 0x7F3C90), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.OutShortMsg(out, 0xF8), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.OutShortMsg(out, 0x0140C3), MMSYSERR_NOERROR);
        sentShort.insert(sentShort.end(), {0x7F3C90, 0xF8, 0x40C3});
    }
    EXPECT_TRUE(Pump([&] { return received.size() >= sent.size() && shorts.size() >= sentShort.size(); }, 10s))
        << received.size() << " of " << sent.size() << " SysEx bytes, " << shorts.size() << " of " << sentShort.size()
        << " short messages";
    EXPECT_EQ(received, sent);
    EXPECT_EQ(shorts, sentShort);
    std::uint64_t bytesSeen = 0;
    bool inMessage = true;
    ASSERT_TRUE(driver.InSysExProgress(in, bytesSeen, inMessage));
    EXPECT_EQ(bytesSeen, sent.size());
    EXPECT_FALSE(inMessage);
    EXPECT_EQ(driver.InLostCount(in), 0u);
}

}  // namespace
