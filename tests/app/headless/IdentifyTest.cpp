// --identify on the virtual instrument: the request that goes out, the answers printed, what is
// not an answer, no answer at all, and the ports it cannot use.
#include "app/CommandLine.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "summary/IdentityReplyText.h"
#include "tests/app/headless/HeadlessRunnerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::vector<std::uint8_t> kRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
const std::string kVirtualLine =
    "device 10: manufacturer 7D (non-commercial), family 00 00, model 00 00, version 01 00 00 00\n";

TEST_F(HeadlessRunnerTest, IdentifySendsTheRequestAndPrintsTheVirtualInstrumentsAnswer)
{
    const Result result = Run({"--identify"});
    EXPECT_EQ(result.status, CommandLine::kExitNormal);
    EXPECT_EQ(result.out, kVirtualLine);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Instrument().CapturedStream(), kRequest);
    EXPECT_FALSE(Instrument().IsInputOpen());
    EXPECT_FALSE(Instrument().IsOutputOpen());
}

TEST_F(HeadlessRunnerTest, IdentifyPrintsEveryAnswerInOrderAndNothingElseThatArrives)
{
    // A second instrument on the same cable answers after the first, between channel messages,
    // clock, a dump, the request coming back through a thru loop, and a reply cut off by a status.
    const std::vector<std::uint8_t> traffic{
        0x90, 0x3C, 0x40, 0xF8,                                                  // note on, clock
        0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7,        // a Roland data set
        0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7,                                      // the request, echoed
        0xF0, 0x7E, 0x05, 0x06, 0x02, 0x41, 0x90,                                // a reply cut short
        0xF0, 0x7E, 0x01, 0x06, 0x02, 0x00, 0x20, 0x33, 0x01, 0x00, 0x02, 0x00,  // Access Music, device 01,
        0xF8, 0x03, 0x04, 0x05, 0x06, 0xF7,                                      // a clock inside it
        0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0xF7,                    // a reply too short
    };
    std::atomic<bool> answered{false};
    CVirtualDriver& instrument = Instrument();
    instrument.SetListener([&](const std::uint8_t* bytes, std::size_t count) {
        if (std::vector<std::uint8_t>(bytes, bytes + count) == kRequest && !answered.exchange(true))
            instrument.PlayLater(traffic, 0);
    });
    const Result result = Run({"--identify", "--in", "0", "--out", "0"});
    EXPECT_EQ(result.status, CommandLine::kExitNormal);
    EXPECT_EQ(result.out, kVirtualLine +
                              "device 01: manufacturer 00 20 33 (Access Music), family 01 00, model 02 00, "
                              "version 03 04 05 06\n"
                              "device 7F: an identity reply that does not fit its form: 9 bytes, where a reply "
                              "with a 1-byte ID has 15\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(HeadlessRunnerTest, IdentifyWithoutAnAnswerSaysSoAndFails)
{
    // The request never leaves the output: nothing can answer it.
    Instrument().SetCompletion(CVirtualDriver::Completion::Manual);
    const Result result = Run({"--identify"});
    EXPECT_EQ(result.status, CommandLine::kExitCannotStart);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "varnholt: " + std::string(kNoIdentityReplyText) + "\n");
    // The request still pending was taken back, and both ports were let go.
    EXPECT_EQ(Instrument().PendingOutputBlocks(), 0u);
    EXPECT_FALSE(Instrument().IsInputOpen());
    EXPECT_FALSE(Instrument().IsOutputOpen());
}

TEST_F(HeadlessRunnerTest, IdentifyFailuresNameThePortOrTheOption)
{
    struct Case {
        std::vector<std::string> arguments;
        CVirtualDriver::Operation fails;
        int status;
        std::string err;
    };
    const std::string name = "'Varnholt Virtual Instrument'";
    const Case cases[] = {
        {{"--identify", "--in", "3"},
         CVirtualDriver::Operation::OutShortMsg,
         1,
         "varnholt: there is no MIDI input 3; the inputs are: 0 " + name + "\n"},
        {{"--identify"},
         CVirtualDriver::Operation::InOpen,
         1,
         "varnholt: the MIDI input " + name + " could not be opened (error 1)\n"},
        {{"--identify"},
         CVirtualDriver::Operation::OutOpen,
         1,
         "varnholt: the MIDI output " + name + " could not be opened (error 1)\n"},
        {{"--identify"},
         CVirtualDriver::Operation::OutLongMsg,
         1,
         "varnholt: the identity request could not be sent to the MIDI output " + name + "\n"},
        {{"--identify", "x.syx"},
         CVirtualDriver::Operation::OutShortMsg,
         2,
         "varnholt: unexpected argument 'x.syx' beside '--identify' (try 'varnholt --help')\n"},
        {{"--identify", "--pause", "5"},
         CVirtualDriver::Operation::OutShortMsg,
         2,
         "varnholt: option '--pause' needs --send (try 'varnholt --help')\n"},
    };
    for (const Case& c : cases) {
        Instrument().ClearFaults();
        Instrument().FailAfter(c.fails);
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(Instrument().IsInputOpen()) << c.err;
        EXPECT_FALSE(Instrument().IsOutputOpen()) << c.err;
    }
}

}  // namespace
