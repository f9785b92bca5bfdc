// The virtual instrument on its own: its demo bank, its parse of a byte stream cut anywhere,
// which requests it answers and which dumps it takes into its bank.
#include "engine/mididriver/virtual/CVirtualInstrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Length of one dump message: 5 bytes up to the number, 256 of data, the checksum at offset 261
// and the closing 0xF7.
constexpr std::size_t kLength = 263;

// A dump message built here from its layout, independently of the instrument.
Bytes DumpOf(int number, const Bytes& data, std::optional<int> checksum = std::nullopt)
{
    Bytes message{0xF0, 0x7D, 0x10, 0x12, static_cast<std::uint8_t>(number)};
    int sum = number;
    for (std::uint8_t byte : data) {
        message.push_back(byte);
        sum += byte;
    }
    // Number, data and checksum add up to a multiple of 128. For number 2 and 256 bytes of 0x11
    // the sum is 4354, which leaves 2, so the checksum is 126. The outer remainder turns 128 into
    // 0, keeping the result a 7-bit value. A checksum passed in replaces this, for building bad
    // dumps.
    message.push_back(static_cast<std::uint8_t>(checksum.value_or((128 - sum % 128) % 128)));
    message.push_back(0xF7);
    return message;
}

// For message 3 the data starts 93, 100, 107, 114, 121 and then wraps to 0.
Bytes DemoData(int number)
{
    Bytes data;
    for (int i = 0; i < 256; ++i)
        data.push_back(static_cast<std::uint8_t>((number * 31 + i * 7) % 128));
    return data;
}

Bytes DemoMessage(int number)
{
    return DumpOf(number, DemoData(number));
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The demo bank with one message replaced.
Bytes BankWith(int number, const Bytes& message)
{
    Bytes bank = CVirtualInstrument::DemoBank();
    // Message n starts at n * 263. The replacement must be exactly 263 bytes long, or it would run
    // into the next message or leave part of the old one.
    std::copy(message.begin(), message.end(), bank.begin() + static_cast<std::ptrdiff_t>(number * kLength));
    return bank;
}

// Asks for the whole bank; one more byte before the 0xF7 asks for a single message by its number.
const Bytes kBankRequest{0xF0, 0x7D, 0x10, 0x11, 0xF7};
const Bytes kIdentityReply{0xF0, 0x7E, 0x10, 0x06, 0x02, 0x7D, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7};

class CVirtualInstrumentTest : public ::testing::Test {
protected:
    // Hands the bytes over in pieces of the given size, the last one shorter. By default all go in
    // one call. A piece of 0 would never advance.
    void Feed(const Bytes& bytes, std::size_t piece = SIZE_MAX)
    {
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            instrument.Receive(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    std::vector<Bytes> AnswerBytes() const
    {
        std::vector<Bytes> all;
        for (const auto& answer : answers)
            all.push_back(answer.first);
        return all;
    }

    // Declared before the instrument, whose callback appends to it, so it is constructed first and
    // destroyed last.
    std::vector<std::pair<Bytes, double>> answers;
    CVirtualInstrument instrument{[this](Bytes bytes, double pace) { answers.emplace_back(std::move(bytes), pace); },
                                  0};
};

TEST_F(CVirtualInstrumentTest, DemoBankFollowsItsFormula)
{
    const Bytes bank = CVirtualInstrument::DemoBank();
    ASSERT_EQ(bank.size(), 2104u);
    EXPECT_EQ(bank, Concat({DemoMessage(0), DemoMessage(1), DemoMessage(2), DemoMessage(3), DemoMessage(4),
                            DemoMessage(5), DemoMessage(6), DemoMessage(7)}));

    // The checksum is worked out once more without DumpOf, so a mistake in the helper cannot
    // confirm itself. The 256 data bytes take each value from 0 to 127 twice and add up to 16256,
    // a multiple of 128. Only the number 3 remains, which gives 125, or 0x7D.
    int sum = 3;
    for (int i = 0; i < 256; ++i)
        sum += (3 * 31 + i * 7) % 128;
    EXPECT_EQ(bank[3 * kLength + 261], (128 - sum % 128) % 128);
    EXPECT_EQ(bank[3 * kLength + 261], 0x7D);
    EXPECT_EQ(instrument.Bank(), bank) << "the instrument starts with the demo bank";
}

// A request that is not exactly right gets silence and no error reply: a number past 7, an extra
// byte, another device or maker, or a missing end. The identity request is answered both for 0x7F
// and for the instrument's own 0x10.
TEST_F(CVirtualInstrumentTest, AnswersItsRequestsOnly)
{
    struct Case {
        const char* name;
        Bytes request;
        std::optional<Bytes> answer;
    };
    const std::vector<Case> cases{
        {"bank", kBankRequest, CVirtualInstrument::DemoBank()},
        {"message 0", {0xF0, 0x7D, 0x10, 0x11, 0x00, 0xF7}, DemoMessage(0)},
        {"message 5", {0xF0, 0x7D, 0x10, 0x11, 0x05, 0xF7}, DemoMessage(5)},
        {"message 7", {0xF0, 0x7D, 0x10, 0x11, 0x07, 0xF7}, DemoMessage(7)},
        {"message 8", {0xF0, 0x7D, 0x10, 0x11, 0x08, 0xF7}, std::nullopt},
        {"two numbers", {0xF0, 0x7D, 0x10, 0x11, 0x05, 0x00, 0xF7}, std::nullopt},
        {"other device", {0xF0, 0x7D, 0x11, 0x11, 0xF7}, std::nullopt},
        {"other maker", {0xF0, 0x7C, 0x10, 0x11, 0xF7}, std::nullopt},
        {"unterminated", {0xF0, 0x7D, 0x10, 0x11}, std::nullopt},
        {"identity, all devices", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, kIdentityReply},
        {"identity, its device", {0xF0, 0x7E, 0x10, 0x06, 0x01, 0xF7}, kIdentityReply},
        {"identity, other device", {0xF0, 0x7E, 0x05, 0x06, 0x01, 0xF7}, std::nullopt},
        {"identity reply", kIdentityReply, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        // The unterminated case leaves the parser inside a message, which must not carry over into
        // the next case.
        instrument.ResetParser();
        Feed(c.request);
        EXPECT_EQ(AnswerBytes(), c.answer ? std::vector<Bytes>{*c.answer} : std::vector<Bytes>{});
    }
}

TEST_F(CVirtualInstrumentTest, AnswersGoAtItsPace)
{
    instrument.SetPace(3125.0);
    Feed(kBankRequest);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].second, 3125.0);
}

// Runs through every piece size from one byte to the whole stream, so each message is cut at each
// of its positions at least once. Real-time bytes must neither end a message nor become part of
// it.
TEST_F(CVirtualInstrumentTest, ParsesAStreamCutAnywhere)
{
    // Short messages between the requests, real-time bytes inside them.
    const Bytes stream{0x90, 0x3C, 0x40,                                 //
                       0xF0, 0xF8, 0x7D, 0x10, 0xFE, 0x11, 0xF7,         // bank
                       0xC0, 0x05, 0xB0, 0x07, 0x64,                     //
                       0xF0, 0x7D, 0x10, 0x11, 0x05, 0xF8, 0xF7,         // message 5
                       0xF8,                                             //
                       0xF0, 0x7E, 0x7F, 0x06, 0xFA, 0x01, 0xF7, 0x3C};  // identity
    const std::vector<Bytes> expected{CVirtualInstrument::DemoBank(), DemoMessage(5), kIdentityReply};
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        SCOPED_TRACE(piece);
        answers.clear();
        // The parser is not reset between sizes: the stray 0x3C at the end of one run comes just
        // before the next and must have no effect.
        Feed(stream, piece);
        EXPECT_EQ(AnswerBytes(), expected);
    }
}

TEST_F(CVirtualInstrumentTest, ACutOrOverlongMessageIsDroppedAndTheNextOneCounts)
{
    Bytes overlong{0xF0, 0x7D, 0x10, 0x11};
    // Makes 305 bytes in all, against 263 for a complete dump.
    overlong.insert(overlong.end(), 300, 0x00);
    overlong.push_back(0xF7);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases{
        {"cut by a note", {0xF0, 0x7D, 0x10, 0x90, 0x3C, 0x40, 0x11, 0xF7}},
        {"cut by a system common message", {0xF0, 0x7D, 0x10, 0x11, 0xF3, 0x01, 0xF7}},
        {"overlong", overlong},
        {"a lone end", {0x7D, 0x10, 0x11, 0xF7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        Feed(c.bytes);
        EXPECT_TRUE(answers.empty());
        // A complete request straight after the bad bytes, without a reset, shows that the parser
        // recovers by itself.
        Feed(kBankRequest);
        EXPECT_EQ(answers.size(), 1u) << "the parser is ready for the next message";
    }
    answers.clear();
    // The first three bytes are given up at the second 0xF0, and what follows is a complete bank
    // request.
    Feed({0xF0, 0x7D, 0x10, 0xF0, 0x7D, 0x10, 0x11, 0xF7});
    EXPECT_EQ(answers.size(), 1u) << "a SysEx start ends the message before and begins a new one";
}

TEST_F(CVirtualInstrumentTest, TakesOnlyWellFormedDumpsIntoItsBank)
{
    const Bytes changedData(256, 0x11);
    const Bytes changed = DumpOf(2, changedData);
    Bytes withRealTime = changed;
    withRealTime.insert(withRealTime.begin() + 100, 0xF8);
    Bytes cutByStatus = changed;
    // Offset 100 lies within the data, so the status byte cuts the dump in the middle, while the
    // 0xF8 inserted at the same offset above must be passed over.
    cutByStatus[100] = 0x90;
    const Bytes shortData(255, 0x11);
    Bytes longData(257, 0x11);

    struct Case {
        const char* name;
        Bytes bytes;
        bool taken;
    };
    // The dumps of wrong length or number carry a correct checksum, so each is refused for that
    // one fault. The 1263-byte stream is cut after 1024 bytes, 24 bytes into the dump.
    const std::vector<Case> cases{
        {"well-formed", changed, true},
        {"real-time byte inside", withRealTime, true},
        {"in 1024-byte pieces of a stream", Concat({Bytes(1000, 0xF8), changed}), true},
        {"wrong checksum", DumpOf(2, changedData, 0x00), false},
        {"a data byte short", DumpOf(2, shortData), false},
        {"a data byte over", DumpOf(2, longData), false},
        {"number 8", DumpOf(8, changedData), false},
        {"other device",
         [&] {
             Bytes b = changed;
             b[2] = 0x11;
             return b;
         }(),
         false},
        {"cut by a status", cutByStatus, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the demo bank, as an accepted dump would otherwise still be there
        // in the next one.
        ASSERT_TRUE(instrument.SetBank(CVirtualInstrument::DemoBank()));
        answers.clear();
        Feed(c.bytes, 1024);
        EXPECT_EQ(instrument.Bank(), c.taken ? BankWith(2, changed) : CVirtualInstrument::DemoBank());
        EXPECT_TRUE(answers.empty()) << "a dump is not answered";
    }
}

// The bank is replaced as a whole or not at all. It is first set to something other than the demo
// bank, so a refusal that fell back to the demo bank would show up.
TEST_F(CVirtualInstrumentTest, SetBankTakesOnlyTheEightValidMessagesInOrder)
{
    const Bytes changed = BankWith(6, DumpOf(6, Bytes(256, 0x42)));
    ASSERT_TRUE(instrument.SetBank(changed));
    EXPECT_EQ(instrument.Bank(), changed);

    Bytes badChecksum = CVirtualInstrument::DemoBank();
    // Flips one bit in the checksum of the last message, so the check has to reach the end of the
    // bank.
    badChecksum[7 * kLength + 261] ^= 0x01;
    // Message 1 in the first place is valid in itself, but its number does not match its position.
    const Bytes swapped = BankWith(0, DemoMessage(1));
    Bytes truncated = CVirtualInstrument::DemoBank();
    truncated.pop_back();
    for (const Bytes& refused : {badChecksum, swapped, truncated, Bytes{}}) {
        EXPECT_FALSE(instrument.SetBank(refused));
        EXPECT_EQ(instrument.Bank(), changed);
    }
}

}  // namespace
