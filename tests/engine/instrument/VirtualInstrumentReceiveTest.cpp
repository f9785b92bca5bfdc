// The virtual instrument behind the engine: requests sent by a receive are answered into the
// file, dumps sent from a file change its bank, and its answers go at the pace of a wire.
#include "engine/mididriver/MidiWire.h"
#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "tests/support/EngineFixture.h"

#include <algorithm>
#include <chrono>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLength = 263;
const Bytes kBankRequest{0xF0, 0x7D, 0x10, 0x11, 0xF7};

Bytes MessageOf(const Bytes& bank, int number)
{
    const auto begin = bank.begin() + static_cast<std::ptrdiff_t>(number * kLength);
    return Bytes(begin, begin + kLength);
}

// Gives message number of bank new data and a checksum that fits them.
void ChangeMessage(Bytes& bank, int number, std::uint8_t value)
{
    const std::size_t at = number * kLength;
    int sum = number;
    for (std::size_t i = 0; i < 256; ++i) {
        bank[at + 5 + i] = static_cast<std::uint8_t>((value + i) % 128);
        sum += bank[at + 5 + i];
    }
    bank[at + 261] = static_cast<std::uint8_t>((128 - sum % 128) % 128);
}

class VirtualInstrumentReceiveTest : public EngineFixture {
protected:
    VirtualInstrumentReceiveTest() { virtualDriver->SetInstrumentPace(0); }

    // Receives into the file name until expected bytes are counted and the instrument has
    // played everything, then stops; returns what the file holds.
    Bytes Receive(const Bytes& request, long expected, const std::string& name = "in.syx")
    {
        engine->SetFileName(TempPath(name));
        engine->StartReceive(request);
        EXPECT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() >= expected; }));
        virtualDriver->WaitPlayed();
        PumpAll();
        engine->StopTransfer();
        PumpAll();
        EXPECT_TRUE(messages.shown.empty());
        return ReadFile(TempPath(name));
    }

    // Sends bytes from a file (in the engine's 1024-byte chunks) and waits for the end.
    void Send(const Bytes& bytes)
    {
        WriteFile(TempPath("out.syx"), bytes);
        engine->SetFileName(TempPath("out.syx"));
        engine->StartSend();
        ASSERT_TRUE(PumpUntil(
            [&] { return engine->SentTotal() == static_cast<long>(bytes.size()) && !engine->IsTransferRunning(); }));
        EXPECT_TRUE(messages.shown.empty());
    }
};

TEST_F(VirtualInstrumentReceiveTest, RequestsAreAnsweredIntoTheFile)
{
    const Bytes bank = CVirtualInstrument::DemoBank();
    struct Case {
        const char* name;
        Bytes request;
        Bytes answer;
    };
    const std::vector<Case> cases{
        {"bank", kBankRequest, bank},
        {"message 5", {0xF0, 0x7D, 0x10, 0x11, 0x05, 0xF7}, MessageOf(bank, 5)},
        {"message 8", {0xF0, 0x7D, 0x10, 0x11, 0x08, 0xF7}, {}},
        {"identity",
         {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
         {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x7D, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each into a file of its own: one that gets no answer is not made at all.
        const std::string name = std::string(c.name) + ".syx";
        EXPECT_EQ(Receive(c.request, static_cast<long>(c.answer.size()), name), c.answer);
        EXPECT_EQ(std::filesystem::exists(TempPath(name)), !c.answer.empty());
        EXPECT_EQ(engine->ReceivedTotal(), static_cast<long>(c.answer.size()));
    }
}

TEST_F(VirtualInstrumentReceiveTest, ASentDumpChangesTheBankAndComesBackUnchanged)
{
    Bytes bank = Receive(kBankRequest, 2104, "bank.syx");
    ASSERT_EQ(bank, CVirtualInstrument::DemoBank());
    // Message 3 lies across the first 1024-byte chunk's end; message 7 across the second's.
    ChangeMessage(bank, 3, 0x20);
    ChangeMessage(bank, 7, 0x55);
    ASSERT_NE(bank, CVirtualInstrument::DemoBank());

    Send(bank);
    const auto blocks = virtualDriver->CapturedBlocks();
    ASSERT_EQ(blocks.size(), 4u) << "the request and three chunks";
    EXPECT_EQ(blocks[1].size() + blocks[2].size(), 2048u) << "the messages went cut in pieces";
    EXPECT_EQ(virtualDriver->InstrumentBank(), bank);
    EXPECT_EQ(Receive(kBankRequest, 2104, "again.syx"), bank);
    EXPECT_EQ(Receive({0xF0, 0x7D, 0x10, 0x11, 0x03, 0xF7}, 263, "three.syx"), MessageOf(bank, 3));
}

TEST_F(VirtualInstrumentReceiveTest, ADumpWithAWrongChecksumChangesNothing)
{
    Bytes bank = CVirtualInstrument::DemoBank();
    ChangeMessage(bank, 3, 0x20);
    bank[3 * kLength + 261] = (bank[3 * kLength + 261] + 1) % 128;
    Send(bank);
    EXPECT_EQ(virtualDriver->InstrumentBank(), CVirtualInstrument::DemoBank());
    EXPECT_EQ(Receive(kBankRequest, 2104), CVirtualInstrument::DemoBank());
}

TEST_F(VirtualInstrumentReceiveTest, AtWirePaceAnAnswerTakesItsTime)
{
    virtualDriver->SetInstrumentPace(kMidiWireBytesPerSecond);
    const auto start = Clock::now();
    engine->SetFileName(TempPath("in.syx"));
    engine->StartReceive({0xF0, 0x7D, 0x10, 0x11, 0x00, 0xF7});
    ASSERT_TRUE(PumpUntil([&] { return engine->ReceivedTotal() == 263; }));
    // 263 bytes take about 84 ms on a wire; the block comes back at the F7.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
    engine->StopTransfer();
    EXPECT_EQ(ReadFile(TempPath("in.syx")), MessageOf(CVirtualInstrument::DemoBank(), 0));
}

}  // namespace
