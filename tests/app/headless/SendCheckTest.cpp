// --send FILE --verify NAME on the virtual instrument, whose bank a send of a bank dump replaces
// and whose bank request answers with it.
#include "HeadlessRunnerFixture.h"

#include "app/headless/CSendCheck.h"

#include <cstdio>
#include <filesystem>

namespace {

class SendCheckTest : public HeadlessRunnerTest {
protected:
    SendCheckTest()
    {
        std::filesystem::create_directory(Path("tmp"));
        WriteSettings(
            "[DUMPCOMMANDS]\nNAME0=Whole bank\nCOMMAND0=F0 7D 10 11 F7\n"
            "NAME1=Nothing\nCOMMAND1=F0 7D 10 7F F7\n");
    }

    Result Verify(const std::string& file, const std::string& request, std::vector<std::string> more = {})
    {
        std::vector<const char*> argv{"varnholt", "--send", file.c_str(), "--verify", request.c_str()};
        for (const std::string& argument : more)
            argv.push_back(argument.c_str());
        const CommandLine commandLine = CommandLine::Parse(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(commandLine.action, CommandLine::Action::Send) << commandLine.error;
        std::ostringstream out;
        std::ostringstream err;
        CSendCheck check(*drivers_, Path("varnholt.INI"), Path("tmp"), out, err, false);
        const int status = check.Run(commandLine);
        // The answer's file is gone however the check ended.
        EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
        return {status, out.str(), err.str()};
    }
};

TEST_F(SendCheckTest, ABankTheInstrumentTookIsSentBackExactly)
{
    const std::vector<std::uint8_t> bank = OtherBank();
    const Result result = Verify(Write("bank.syx", bank), "Whole bank", {"--quiet-stop", "0.3"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "The instrument sends back exactly what was sent.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Instrument().InstrumentBank(), bank);
}

// What the instrument did not take is named by message and offset; the rest is not.
TEST_F(SendCheckTest, MessagesTheInstrumentDidNotTakeAreNamed)
{
    ASSERT_TRUE(Instrument().SetInstrumentBank(OtherBank()));
    const std::size_t third = 2 * CVirtualInstrument::kMessageLength;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string out;
    };
    // A data byte changed without its checksum: the instrument refuses that dump and keeps its own.
    std::vector<std::uint8_t> refused = OtherBank();
    refused[third + 100] ^= 0x01;
    // A message of another maker after the bank: the instrument ignores it, so the answer lacks it.
    std::vector<std::uint8_t> longer = OtherBank();
    for (const std::uint8_t byte : {0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0xF7})
        longer.push_back(byte);
    char refusedLine[64];
    std::snprintf(refusedLine, sizeof refusedLine, "message 3 differs at offset 100 (sent %02X, answer %02X)\n",
                  refused[third + 100], OtherBank()[third + 100]);
    const Case cases[] = {
        {"a refused dump", refused, refusedLine},
        {"a message the instrument ignores", longer, "message 9 is missing from the answer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = Verify(Write("restore.syx", c.file), "Whole bank", {"--quiet-stop", "0.3"});
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(Instrument().InstrumentBank(), OtherBank());
    }
}

TEST_F(SendCheckTest, NoAnswerAndUnknownRequestsEndTheCheck)
{
    const std::vector<std::uint8_t> bank = OtherBank();
    // The receive's own message; the bank was sent all the same.
    const Result unanswered = Verify(Write("bank.syx", bank), "Nothing", {"--timeout", "0.3"});
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_EQ(unanswered.out, "");
    EXPECT_EQ(unanswered.err, "varnholt: No answer to the request 'Nothing' after 0.3 s.\n");
    EXPECT_EQ(Instrument().InstrumentBank(), bank);

    // Named before anything is sent.
    ASSERT_TRUE(Instrument().SetInstrumentBank(CVirtualInstrument::DemoBank()));
    const Result unknown = Verify(Path("bank.syx"), "Whole Bank");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err,
              "varnholt: --verify 'Whole Bank' is not a stored command (they are 'Whole bank', 'Nothing')\n");
    EXPECT_EQ(Instrument().InstrumentBank(), CVirtualInstrument::DemoBank());
}

}  // namespace
