// Thru inside the JACK backend, below the engine: a keyboard peer plays into the backend's input,
// a synthesizer peer listens at its output, and nobody pumps the dispatcher while the messages
// travel, so that whatever reaches the synthesizer was forwarded by the backend's own thread.
#include "tests/e2e/CJackPeer.h"

#include "engine/mididriver/jack/CJackDriver.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"
#include "tests/support/CRecordingOwner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Events = std::vector<CJackPeer::Event>;

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::optional<unsigned> IdOf(CJackDriver& driver, const std::string& name, bool input)
{
    // A server may show other clients a port a moment after it was made (PipeWire does).
    std::optional<unsigned> found;
    WaitUntil(
        [&] {
            const unsigned count = input ? driver.InGetNumDevs() : driver.OutGetNumDevs();
            for (unsigned id = 0; id < count; ++id) {
                std::string listed;
                if ((input ? driver.InGetDevName(id, listed) : driver.OutGetDevName(id, listed)) == MMSYSERR_NOERROR &&
                    listed == name)
                    found = id;
            }
            return found.has_value();
        },
        2s);
    return found;
}

bool Has(const Events& events, const CJackPeer::Event& event)
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

class JackThruTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keyboard.Ok() && synth.Ok());
        const auto inId = IdOf(driver, keyboard.OutputName(), true);
        const auto outId = IdOf(driver, synth.InputName(), false);
        ASSERT_TRUE(inId && outId);
        ASSERT_EQ(driver.InOpen(&in, *inId, Callback()), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.InStart(in), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.OutOpen(&out, *outId, Callback()), MMSYSERR_NOERROR);
        ASSERT_TRUE(WaitUntil([&] { return !keyboard.ConnectionsOf(false).empty(); }, 2s));
    }
    void TearDown() override
    {
        if (in) {
            driver.InReset(in);
            EXPECT_EQ(driver.InClose(in), MMSYSERR_NOERROR);
        }
        if (out) {
            driver.OutReset(out);
            EXPECT_EQ(driver.OutClose(out), MMSYSERR_NOERROR);
        }
    }
    MidiCallback Callback() { return MidiCallback{&dispatcher, &target}; }
    // Sends bytes as one block and waits for it to come back, as the engine learns of it.
    void SendBlock(std::vector<std::uint8_t> bytes)
    {
        block = std::move(bytes);
        header = MidiHeader{};
        header.lpData = block.data();
        header.dwBufferLength = static_cast<std::uint32_t>(block.size());
        const int done = target.Count(MM_MOM_DONE);
        ASSERT_EQ(driver.OutPrepareHeader(out, &header), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.OutLongMsg(out, &header), MMSYSERR_NOERROR);
        ASSERT_TRUE(WaitUntil(
            [&] {
                dispatcher.Pump();
                return target.Count(MM_MOM_DONE) > done;
            },
            5s));
        ASSERT_EQ(driver.OutUnprepareHeader(out, &header), MMSYSERR_NOERROR);
    }
    std::vector<long> ShortMessagesPosted()
    {
        dispatcher.Pump();
        return target.Values(MM_MIM_DATA);
    }

    CDispatcher dispatcher;
    CRecordingOwner target;
    CJackPeer keyboard{"varnholt-thru-keys"};
    CJackPeer synth{"varnholt-thru-synth"};
    CJackDriver driver;
    HMIDIIN in = nullptr;
    HMIDIOUT out = nullptr;
    std::vector<std::uint8_t> block;
    MidiHeader header{};
};

TEST_F(JackThruTest, ForwardsShortMessagesButNeverSysExAndDoesNotTellTheEngineOfThem)
{
    EXPECT_FALSE(driver.InThruTo(out, in)) << "directions swapped";
    EXPECT_FALSE(driver.InThruTo(in, nullptr));
    ASSERT_TRUE(driver.InThruTo(in, out));

    const Events played{{0x90, 0x3C, 0x64}, {0xF8}, {0xF0, 0x7D, 0x01, 0xF7}, {0xB0, 0x07, 0x50}, {0x80, 0x3C, 0x40}};
    const Events forwarded{{0x90, 0x3C, 0x64}, {0xF8}, {0xB0, 0x07, 0x50}, {0x80, 0x3C, 0x40}};
    ASSERT_TRUE(keyboard.Play(played));
    ASSERT_TRUE(WaitUntil([&] { return synth.Events().size() >= forwarded.size(); }, 5s))
        << synth.Events().size() << " events forwarded";
    EXPECT_EQ(synth.Events(), forwarded);

    // The engine is not told of what the backend sent: it would send it again. Once the route
    // has ended, the backend forwards nothing more and the engine hears of the next message, the
    // only one: the backend's input hands events on in the order they came.
    driver.InThruEnd(in);
    ASSERT_TRUE(keyboard.Play({{0x90, 0x40, 0x10}}));
    ASSERT_TRUE(WaitUntil([&] { return !ShortMessagesPosted().empty(); }, 5s));
    EXPECT_EQ(ShortMessagesPosted(), std::vector<long>{0x104090});
    EXPECT_EQ(synth.Events(), forwarded);
}

// While a SysEx of the port's own blocks is open on it, what thru forwards waits (real-time
// messages do not) and goes right after the SysEx, in order; how the hold ends decides the rest.
enum class HoldEnd { SysExEnds, ThruEndsFirst, OutputReset, OutputClosed };

class JackThruHoldTest : public JackThruTest, public ::testing::WithParamInterface<HoldEnd> {};

TEST_P(JackThruHoldTest, WaitsForItsOwnSysExToEnd)
{
    ASSERT_TRUE(driver.InThruTo(in, out));
    SendBlock({0xF0, 0x7D, 0x01, 0x02});
    ASSERT_TRUE(WaitUntil([&] { return !synth.Events().empty(); }, 5s));

    const CJackPeer::Event noteOn{0x90, 0x40, 0x7F}, clock{0xF8}, noteOff{0x80, 0x40, 0x00};
    ASSERT_TRUE(keyboard.Play({noteOn, clock, noteOff}));
    // Played in one cycle: once the clock is through, so would the notes be, were they not held.
    ASSERT_TRUE(WaitUntil([&] { return Has(synth.Events(), clock); }, 5s));
    ASSERT_EQ(synth.Events(), (Events{{0xF0, 0x7D, 0x01, 0x02}, clock}));

    const CJackPeer::Event marker{0xFE};  // sent by the port itself, after whatever comes first
    switch (GetParam()) {
    case HoldEnd::SysExEnds:
        SendBlock({0x03, 0xF7});
        ASSERT_TRUE(WaitUntil([&] { return synth.Events().size() >= 5; }, 5s));
        EXPECT_EQ(synth.Events(), (Events{{0xF0, 0x7D, 0x01, 0x02}, clock, {0x03, 0xF7}, noteOn, noteOff}));
        break;
    case HoldEnd::ThruEndsFirst:
        driver.InThruEnd(in);
        SendBlock({0x03, 0xF7});
        ASSERT_EQ(driver.OutShortMsg(out, 0xFE), MMSYSERR_NOERROR);
        ASSERT_TRUE(WaitUntil([&] { return Has(synth.Events(), marker); }, 5s));
        EXPECT_EQ(synth.Events(), (Events{{0xF0, 0x7D, 0x01, 0x02}, clock, {0x03, 0xF7}, marker}));
        break;
    case HoldEnd::OutputReset:
        // A send stopped in the middle of its SysEx, as the engine stops one: the reset, then
        // the close. The notes do not go to this port, whose SysEx ended: the close hands them
        // back, for the port that MIDI Setup chose meanwhile.
        ASSERT_EQ(driver.OutReset(out), MMSYSERR_NOERROR);
        ASSERT_EQ(driver.OutShortMsg(out, 0xFE), MMSYSERR_NOERROR);
        ASSERT_TRUE(WaitUntil([&] { return Has(synth.Events(), marker); }, 5s));
        ASSERT_EQ(driver.OutClose(out), MMSYSERR_NOERROR);
        out = nullptr;
        EXPECT_EQ(synth.Events(), (Events{{0xF0, 0x7D, 0x01, 0x02}, clock, marker}));
        EXPECT_EQ(ShortMessagesPosted(), (std::vector<long>{0x7F4090, 0x004080}));
        break;
    case HoldEnd::OutputClosed: {
        // The held notes go back to the engine, for the port that replaces this one.
        ASSERT_EQ(driver.OutClose(out), MMSYSERR_NOERROR);
        out = nullptr;
        EXPECT_EQ(ShortMessagesPosted(), (std::vector<long>{0x7F4090, 0x004080}));
        EXPECT_EQ(synth.Events(), (Events{{0xF0, 0x7D, 0x01, 0x02}, clock}));
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, JackThruHoldTest,
                         ::testing::Values(HoldEnd::SysExEnds, HoldEnd::ThruEndsFirst, HoldEnd::OutputReset,
                                           HoldEnd::OutputClosed),
                         [](const auto& testInfo) {
                             switch (testInfo.param) {
                             case HoldEnd::SysExEnds:
                                 return "sysExEnds";
                             case HoldEnd::ThruEndsFirst:
                                 return "thruEndsFirst";
                             case HoldEnd::OutputReset:
                                 return "outputReset";
                             case HoldEnd::OutputClosed:
                                 return "outputClosed";
                             }
                             return "";
                         });

}  // namespace
