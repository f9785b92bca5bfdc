// The modes without a window against JACK peers of the server that scripts/with-jackd runs: a
// send to a recording peer, and a receive of the dump that a mido peer plays when asked, with
// the ports named as a script names them; and --identify at a silent peer and at a peer that
// answers for two instruments.
#include "app/CommandLine.h"
#include "app/headless/CHeadlessRunner.h"
#include "summary/IdentityReplyText.h"
#include "tests/e2e/CDumpPeer.h"
#include "tests/e2e/CJackPeer.h"
#include "tests/e2e/JackEngineFixture.h"
#include "tests/e2e/MidiTestData.h"

#include <sstream>

using namespace std::chrono_literals;
using miditestdata::Bytes;

namespace {

// Runs the headless modes inside the test process, on the fixture's drivers, with both output
// streams captured as strings.
class JackHeadlessTest : public JackEngineFixture {
protected:
    struct Result {
        int status;
        std::string out;
        std::string err;
    };
    Result Run(const std::vector<std::string>& arguments)
    {
        // These pointers borrow from arguments, whose strings must stay unchanged until the parse
        // is over; the first entry is the program name.
        std::vector<const char*> argv{"varnholt"};
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        const CommandLine commandLine = CommandLine::Parse(static_cast<int>(argv.size()), argv.data());
        std::ostringstream out;
        std::ostringstream err;
        CHeadlessRunner runner(*drivers, TempPath("varnholt.INI"), out, err, false);
        // Whatever is neither Send nor Identify goes to Receive, so a command line that parsed to
        // some other action would also run as a receive.
        const int status = commandLine.action == CommandLine::Action::Send       ? runner.Send(commandLine)
                           : commandLine.action == CommandLine::Action::Identify ? runner.Identify(commandLine)
                                                                                 : runner.Receive(commandLine);
        return {status, out.str(), err.str()};
    }
};

TEST_F(JackHeadlessTest, SendsAFileToAPeerNamedByPartOfItsPortName)
{
    CJackPeer peer("varnholt-headless-sink");
    ASSERT_TRUE(peer.Ok()) << "no JACK server: run under scripts/with-jackd";
    ASSERT_TRUE(ListedOutputId(peer.InputName()));
    const Bytes file = miditestdata::Concat(miditestdata::SysExDump(20 * 1024, 50, 900, 5));
    const std::string path = TempPath("bank.syx");
    WriteFile(path, file);

    // The leading varnholt- of the peer's client name is left out here, so the runner has to match
    // on part of the port name.
    const Result result = Run({"--send", path, "--out", "headless-sink:in"});
    // Bytes may still reach the peer after Run has returned. The outcome is kept rather than
    // asserted at once, because bytes lost to a missed cycle must lead to the skip below, not to a
    // failure. Surplus bytes end the wait too, and the comparison at the end then fails on them.
    const bool all = PumpUntil([&] { return peer.ByteCount() >= file.size(); }, 5s);
    if (const auto why = CyclesMissedOnPipeWire(result.err, peer.MissedCycles()))
        GTEST_SKIP() << *why;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(all);
    EXPECT_TRUE(peer.Bytes() == file) << "received " << peer.ByteCount() << " of " << file.size() << " bytes";
}

TEST_F(JackHeadlessTest, ReceivesTheDumpThatARequestAsksFor)
{
    const Bytes expected = miditestdata::Concat(miditestdata::SysExDump(24 * 1024, 100, 1500, 29));
    const std::string dumpPath = TempPath("answer.syx");
    WriteFile(dumpPath, expected);
    // The peer waits for the same five bytes that --request sends below; if the two differed, no
    // dump would be played.
    CDumpPeer peer("varnholt-headless-synth", dumpPath, {0xF0, 0x43, 0x20, 0x7E, 0xF7});
    ASSERT_TRUE(peer.WaitFor("ready", 20s)) << "the mido peer did not start";
    // Tests only that both ids are present, so a port with id 0 passes too. The two ports belong
    // to two JACK clients, hence the -in before the colon of the second name.
    ASSERT_TRUE(ListedInputId("varnholt-headless-synth:out") && ListedOutputId("varnholt-headless-synth-in:in"));

    const std::string path = TempPath("received.syx");
    const Result result = Run({"--receive", path, "--in", "varnholt-headless-synth:out", "--out",
                               "varnholt-headless-synth-in:in", "--request", "F0 43 20 7E F7", "--quiet-stop", "3"});
    // No count is passed for the mido peer, so only the backend's own missed cycles, together with
    // the warning, can skip this case.
    if (const auto why = CyclesMissedOnPipeWire(result.err))
        GTEST_SKIP() << *why;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ReadFile(path) == expected) << "received " << ReadFile(path).size() << " of " << expected.size();
    EXPECT_NE(result.out.find(std::to_string(expected.size()) + " bytes, "), std::string::npos) << result.out;
}

TEST_F(JackHeadlessTest, IdentifyAtAPeerThatStaysSilentSaysSoAndFails)
{
    CJackPeer peer("varnholt-headless-mute");
    ASSERT_TRUE(peer.Ok()) << "no JACK server: run under scripts/with-jackd";
    ASSERT_TRUE(ListedInputId(peer.OutputName()) && ListedOutputId(peer.InputName()));

    const Result result = Run({"--identify", "--in", peer.OutputName(), "--out", peer.InputName()});
    if (const auto why = CyclesMissedOnPipeWire(result.err, peer.MissedCycles()))
        GTEST_SKIP() << *why;
    // Silence counts as a failure: status 1, nothing on out, and the reason on err alone.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "varnholt: " + std::string(kNoIdentityReplyText) + "\n");
    // The request reached the peer, as one event, whole.
    ASSERT_TRUE(PumpUntil([&] { return !peer.Events().empty(); }, 2s));
    // The whole list is compared, so a request sent twice or split over two events fails as well.
    const std::vector<CJackPeer::Event> request{{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}};
    EXPECT_EQ(peer.Events(), request);
}

TEST_F(JackHeadlessTest, IdentifyShowsTheAnswersOfTwoInstrumentsBehindAPeer)
{
    // The mido peer answers the request with two identity replies, a dump between them and
    // MIDI clock between the messages, as two instruments chained on one cable would.
    const Bytes answers{0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x1A, 0x02, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00,
                        0xF7, 0xF0, 0x43, 0x00, 0x09, 0x00, 0x01, 0x05, 0x7B, 0xF7, 0xF0, 0x7E, 0x00, 0x06,
                        0x02, 0x00, 0x20, 0x32, 0x00, 0x01, 0x02, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF7};
    const std::string answersPath = TempPath("answers.syx");
    WriteFile(answersPath, answers);
    CDumpPeer peer("varnholt-headless-two", answersPath, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    ASSERT_TRUE(peer.WaitFor("ready", 20s)) << "the mido peer did not start";
    ASSERT_TRUE(ListedInputId("varnholt-headless-two:out") && ListedOutputId("varnholt-headless-two-in:in"));

    const Result result =
        Run({"--identify", "--in", "varnholt-headless-two:out", "--out", "varnholt-headless-two-in:in"});
    if (const auto why = CyclesMissedOnPipeWire(result.err))
        GTEST_SKIP() << *why;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The fields appear in hex in the order they came, with no bytes swapped: 1A 02 in the first
    // reply stays family 1A 02. A manufacturer that starts with 00 takes three bytes, so in the
    // second reply 00 20 32 is the manufacturer and 00 01 the family. The dump between the replies
    // gives no line.
    EXPECT_EQ(result.out,
              "device 10: manufacturer 41 (Roland), family 1A 02, model 03 00, version 00 01 00 00\n"
              "device 00: manufacturer 00 20 32 (Behringer), family 00 01, model 02 00, version 01 02 03 04\n");
}

}  // namespace
