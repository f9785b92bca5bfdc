// The backend against the kernel's USB-MIDI class driver: the gadget device of
// scripts/with-alsa-vm --usb-midi plays into its host side at USB speed. Skipped where there is no
// such device, unless VARNHOLT_REQUIRE_USB_MIDI is set (the ctest entry alsa_sequencer_vm).
#include "engine/mididriver/alsa/CAlsaDriver.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"
#include "tests/support/CRecordingOwner.h"
#include "tests/support/TestBlocks.h"
#include "tests/support/alsa/CUsbMidiGadget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testblocks::Bytes;
using Block = testblocks::OwnedBlock;
using Clock = std::chrono::steady_clock;

class AlsaWithUsbMidi : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (CUsbMidiGadget::Present())
            return;
        if (std::getenv("VARNHOLT_REQUIRE_USB_MIDI"))
            FAIL() << "no USB MIDI gadget where VARNHOLT_REQUIRE_USB_MIDI promised one";
        GTEST_SKIP() << "no USB MIDI gadget: run under scripts/with-alsa-vm --usb-midi";
    }

    HMIDIIN OpenUsbInput()
    {
        for (unsigned id = 0; id < driver.InGetNumDevs(); ++id) {
            std::string name;
            HMIDIIN handle = nullptr;
            if (driver.InGetDevName(id, name) == MMSYSERR_NOERROR && name.rfind(CUsbMidiGadget::kPortName, 0) == 0 &&
                driver.InOpen(&handle, id, MidiCallback{&dispatcher, &owner}) == MMSYSERR_NOERROR)
                return handle;
        }
        return nullptr;
    }
    // Pumps until no block has come back for quiet, at most timeout.
    void PumpUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        auto last = Clock::now();
        int seen = owner.Count(MM_MIM_LONGDATA);
        while (Clock::now() < deadline && Clock::now() - last < quiet) {
            dispatcher.PumpFor(10ms);
            if (owner.Count(MM_MIM_LONGDATA) != seen) {
                seen = owner.Count(MM_MIM_LONGDATA);
                last = Clock::now();
            }
        }
    }

    CDispatcher dispatcher;
    CRecordingOwner owner;
    CAlsaDriver driver;
};

// One long SysEx at USB speed, then, once that has passed, a short one. With the kernel's default
// 4 KiB raw MIDI input a megabyte overflows it and the kernel drops bytes, which the backend
// tells with the kernel's count; with a 64 KiB input a smaller dump arrives whole and nothing is
// told lost. A byte the kernel dropped never arrives; the kernel's parser may also drop up to a
// 256-byte piece of a message whose F7 it lost.
TEST_F(AlsaWithUsbMidi, BytesTheKernelDroppedAtUsbSpeedAreToldWithTheKernelsCount)
{
    const struct {
        std::size_t inputBuffer;
        std::size_t dumpBytes;
        bool lossExpected;
    } cases[] = {
        {CUsbMidiGadget::kDefaultInputBuffer, 1 << 20, true},
        {65536, 32 * 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("input buffer " + std::to_string(c.inputBuffer) + ", " + std::to_string(c.dumpBytes) + " bytes");
        CUsbMidiGadget gadget;
        ASSERT_TRUE(CUsbMidiGadget::SetInputBuffer(c.inputBuffer));
        owner.received.clear();
        HMIDIIN in = OpenUsbInput();
        ASSERT_NE(in, nullptr) << "the backend lists no " << CUsbMidiGadget::kPortName;
        std::vector<std::unique_ptr<Block>> blocks;
        for (std::size_t i = 0; i < c.dumpBytes / 4096 + 8; ++i) {
            blocks.push_back(std::make_unique<Block>(Bytes(4096)));
            ASSERT_EQ(driver.InPrepareHeader(in, &blocks.back()->header), MMSYSERR_NOERROR);
            ASSERT_EQ(driver.InAddBuffer(in, &blocks.back()->header), MMSYSERR_NOERROR);
        }
        ASSERT_EQ(driver.InStart(in), MMSYSERR_NOERROR);
        std::uint64_t lostAtStart = 1;
        ASSERT_TRUE(driver.InSystemLostBytes(in, lostAtStart)) << "the raw MIDI input behind the port is not found";
        EXPECT_EQ(lostAtStart, 0u);

        Bytes played = testblocks::PatternSysEx(c.dumpBytes, 9);
        ASSERT_TRUE(gadget.Play(played));
        std::this_thread::sleep_for(300ms);
        const Bytes closing{0xF0, 0x7D, 0x01, 0xF7};
        ASSERT_TRUE(gadget.Play(closing));
        played.insert(played.end(), closing.begin(), closing.end());
        PumpUntilQuiet(1s, 60s);

        std::uint64_t lost = 0;
        ASSERT_TRUE(driver.InSystemLostBytes(in, lost));
        EXPECT_EQ(std::optional<std::uint64_t>(lost), CUsbMidiGadget::HostOverruns()) << "the kernel's own count";
        EXPECT_EQ(driver.InReset(in), MMSYSERR_NOERROR);
        dispatcher.Pump();
        Bytes received;
        for (const auto& block : blocks) {
            received.insert(received.end(), block->bytes.begin(), block->bytes.begin() + block->header.dwBytesRecorded);
            EXPECT_EQ(driver.InUnprepareHeader(in, &block->header), MMSYSERR_NOERROR);
        }
        // A reader that was not scheduled in time (a slow build, a loaded host) can also find the
        // sequencer's queue for it thrown away: the kernel's loss, counted apart, of unknown size.
        const std::uint64_t queueOverruns = driver.InQueueOverruns(in);
        EXPECT_EQ(driver.InLostCount(in) - queueOverruns, 0u) << "the backend itself lost nothing";
        RecordProperty("lost_" + std::to_string(c.inputBuffer), std::to_string(lost));
        RecordProperty("received_" + std::to_string(c.inputBuffer), std::to_string(received.size()));
        if (c.lossExpected) {
            EXPECT_GT(lost, 0u);
            ASSERT_LE(lost, played.size());
            EXPECT_LE(received.size(), played.size() - lost) << "more arrived than the kernel says it kept";
            if (queueOverruns == 0) {
                EXPECT_GE(received.size() + 256, played.size() - lost) << "less arrived than the kernel says it kept";
            }
            EXPECT_EQ(Bytes(received.end() - 4, received.end()), closing);
        } else {
            EXPECT_EQ(lost, 0u);
            EXPECT_TRUE(received == played) << "sizes " << played.size() << " and " << received.size();
        }
        EXPECT_EQ(driver.InClose(in), MMSYSERR_NOERROR);
    }
}

}  // namespace
