// One pass over the bytes with the MIDI stream's own rules: real-time bytes may stand anywhere
// and belong to no other message, any other status byte ends a SysEx, channel messages keep
// their running status until a system message cancels it.
#include "commands/SysExSummary.h"

#include "engine/mididriver/MidiBytes.h"
#include "engine/mididriver/virtual/CVirtualInstrument.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// This and the two command values below are what CheckKnownFormat recognises; the command values
// mean something only after this manufacturer ID.
constexpr std::uint8_t kRoland = 0x41;
constexpr std::uint8_t kRolandRequest = 0x11;  // RQ1: address and size
constexpr std::uint8_t kRolandDataSet = 0x12;  // DT1: address and data
// This ID and the two universal ones only pick a name in MakerName; CheckKnownFormat does not look
// at them.
constexpr std::uint8_t kNonCommercial = 0x7D;
constexpr std::uint8_t kUniversalNonRealTime = 0x7E;
constexpr std::uint8_t kUniversalRealTime = 0x7F;

// A message's sizes are listed one by one up to this many different sizes, as a range beyond.
constexpr std::size_t kSizesListed = 6;

using Bytes = std::vector<std::uint8_t>;

// The checksum both known formats use: what makes the covered bytes add up to 0 modulo 128.
std::uint8_t SevenBitChecksum(const std::uint8_t* from, const std::uint8_t* to)
{
    unsigned sum = 0;
    for (const std::uint8_t* p = from; p != to; ++p)
        sum += *p;
    // The outer modulo turns 128 into 0 when the sum is already a multiple of 128. Bytes 40 11 00
    // 41 63 add up to 245, 117 over a multiple, so the result is 11 (0B); 40 00 7F 00 41 add up to
    // 256 and give 0.
    return static_cast<std::uint8_t>((128u - sum % 128u) % 128u);
}

// Whether m (F0 to F7, real-time bytes taken out) is of a checksummed format; fills check.
bool CheckKnownFormat(const Bytes& m, SysExSummary::Check& check)
{
    const std::size_t n = m.size();
    // A return of false means the message is of neither format, so it counts as neither right nor
    // wrong. True means the verdict and format are set, but found and expected only when the
    // verdict is not Malformed.
    if (n >= 4 && m[1] == kRoland) {
        // F0 41 dev model... cmd body... sum F7. A model ID of several bytes is led by 00 bytes.
        std::size_t at = 3;
        // Stops at the F7 at the latest. For F0 41 10 00 00 64 12 the index goes from 3 to 5, the
        // step below makes it 6, and the command 12 is found there.
        while (at < n - 1 && m[at] == 0x00)
            ++at;
        ++at;  // past the model ID's last byte
        // The bound must be tested before m[at]: when the model ID was nothing but 00 bytes, the
        // step above has gone past the F7 to n.
        if (at >= n - 1 || (m[at] != kRolandDataSet && m[at] != kRolandRequest))
            return false;
        check.format = m[at] == kRolandDataSet ? "Roland data set" : "Roland data request";
        const std::size_t first = at + 1;
        // At least one address byte before the checksum.
        if (first + 2 >= n) {
            check.verdict = SysExSummary::Verdict::Malformed;
            return true;
        }
        check.found = m[n - 2];
        check.expected = SevenBitChecksum(m.data() + first, m.data() + n - 2);
        check.verdict = check.found == check.expected ? SysExSummary::Verdict::Right : SysExSummary::Verdict::Wrong;
        return true;
    }
    if (n >= 4 && m[1] == CVirtualInstrument::kManufacturerId && m[2] == CVirtualInstrument::kDeviceId &&
        m[3] == CVirtualInstrument::kDumpCommand) {
        check.format = "virtual instrument dump";
        // The length has to match exactly before the copy below, which takes a fixed number of
        // bytes from index 5 on without looking at n.
        if (n != CVirtualInstrument::kMessageLength) {
            check.verdict = SysExSummary::Verdict::Malformed;
            return true;
        }
        // F0 7D 10 12 <n> <data> <checksum> F7
        CVirtualInstrument::Data data{};
        std::copy(m.begin() + 5, m.begin() + 5 + CVirtualInstrument::kDataLength, data.begin());
        check.found = m[n - 2];
        check.expected = CVirtualInstrument::Checksum(m[4], data);
        check.verdict = check.found == check.expected ? SysExSummary::Verdict::Right : SysExSummary::Verdict::Wrong;
        return true;
    }
    return false;
}

// Gives the key under which EndComplete groups messages. An empty ID stands for none: F0 F7, or a
// leading 00 without two more bytes before the F7, as in F0 00 41 F7.
SysExSummary::ManufacturerId ManufacturerOf(const Bytes& m)
{
    // m ends with F7, so an ID needs one byte (or three) between F0 and F7.
    if (m.size() < 3)
        return {};
    if (m[1] != 0x00)
        return {m[1]};
    if (m.size() < 5)
        return {};
    return {m[1], m[2], m[3]};
}

// Take wants every byte once, in order, with its offset in the data; Finish then closes what is
// still open and is called once, last. A SysEx being read and a short message being read exclude
// each other: status_ is 0 while inSysEx_ is true.
class CSummaryBuilder {
public:
    explicit CSummaryBuilder(std::size_t size) { summary_.totalBytes = size; }

    void Take(std::uint8_t byte, std::size_t offset)
    {
        // Must come before the status test, since real-time bytes have the top bit set too and
        // would otherwise end the SysEx or cancel running status. They are left out of message_,
        // so they affect neither its size nor its checksum.
        if (midibytes::IsRealTime(byte)) {
            if (inSysEx_) {
                if (summary_.realTimeInSysEx++ == 0)
                    summary_.firstRealTimeOffset = offset;
            } else {
                ++summary_.shortMessages;  // a message of its own, even between a status and its data
            }
            return;
        }
        if (!midibytes::IsStatus(byte)) {
            if (inSysEx_)
                message_.push_back(byte);
            else
                TakeShortData(offset);
            return;
        }
        // The byte that cuts the message short is then handled below as usual, so an F0 inside a
        // SysEx ends the old message and starts a new one.
        if (inSysEx_ && byte != midibytes::kSysExEnd)
            EndUnterminated(offset, false, byte);
        // Every status byte but a real-time one cancels running status.
        status_ = 0;
        if (byte == midibytes::kSysExStart) {
            inSysEx_ = true;
            sysExOffset_ = offset;
            message_.assign(1, byte);
        } else if (byte == midibytes::kSysExEnd) {
            if (inSysEx_) {
                message_.push_back(byte);
                EndComplete();
            } else {
                Stray(offset);
            }
        } else if (byte == 0xF4 || byte == 0xF5) {
            Stray(offset);  // undefined system common status
        } else {
            status_ = byte;
            needed_ = midibytes::DataBytesOf(byte);
            have_ = 0;
            // With no data to wait for, TakeShortData would never count this message, so it is
            // counted here. Data bytes after it are stray.
            if (needed_ == 0) {  // tune request
                ++summary_.shortMessages;
                status_ = 0;
            }
        }
    }

    SysExSummary Finish()
    {
        // The end offset is one past the last byte; the 0 for the cutting byte has no meaning when
        // atEnd is true.
        if (inSysEx_)
            EndUnterminated(summary_.totalBytes, true, 0);
        // The summary is moved out, so the builder is used up after this.
        return std::move(summary_);
    }

private:
    // Counts a message once its last data byte is in and keeps the status for the next. 90 3C 40
    // 3E 40 makes two messages: have_ reaches 2, goes back to 0, and reaches 2 again under the
    // same 90.
    void TakeShortData(std::size_t offset)
    {
        if (status_ == 0) {
            Stray(offset);
            return;
        }
        if (++have_ < needed_)
            return;
        ++summary_.shortMessages;
        have_ = 0;
        if (status_ >= 0xF0)
            status_ = 0;  // system common messages have no running status
    }

    void Stray(std::size_t offset)
    {
        if (summary_.strayBytes++ == 0)
            summary_.firstStrayOffset = offset;
    }

    void EndComplete()
    {
        inSysEx_ = false;
        // Numbers count from 1 and cover complete messages only, so an unterminated SysEx takes no
        // number.
        const std::size_t number = ++summary_.messages;
        SysExSummary::Maker& maker = summary_.makers[ManufacturerOf(message_)];
        ++maker.messages;
        // The size includes F0 and F7 but no real-time bytes.
        ++maker.sizes[message_.size()];
        SysExSummary::Check check;
        if (CheckKnownFormat(message_, check)) {
            if (check.verdict == SysExSummary::Verdict::Right) {
                ++summary_.checksRight;
            } else {
                // Malformed messages count as wrong too. The count goes on past kDetailLimit while
                // the list stops there, and the text reports the difference.
                ++summary_.checksWrong;
                if (summary_.badChecks.size() < SysExSummary::kDetailLimit) {
                    check.message = number;
                    check.offset = sysExOffset_;
                    summary_.badChecks.push_back(std::move(check));
                }
            }
        }
        message_.clear();
    }

    // An unterminated message goes into its own count and list only: it has no maker entry and no
    // checksum test, as those rely on a closing F7.
    void EndUnterminated(std::size_t end, bool atEnd, std::uint8_t cutBy)
    {
        inSysEx_ = false;
        if (summary_.unterminatedCount++ < SysExSummary::kDetailLimit)
            summary_.unterminated.push_back({sysExOffset_, end, atEnd, cutBy});
        message_.clear();
    }

    SysExSummary summary_;
    bool inSysEx_ = false;
    std::size_t sysExOffset_ = 0;
    Bytes message_;
    // Zero can stand for none because a status byte is at least 80.
    std::uint8_t status_ = 0;  // of the short message being read; 0: none
    std::uint8_t needed_ = 0;
    std::uint8_t have_ = 0;
};

std::string Hex(std::uint8_t byte)
{
    // Two hex digits and the terminating zero, enough for any byte value.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string Plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

std::string MakerName(const SysExSummary::ManufacturerId& id)
{
    if (id.empty())
        return "No manufacturer ID";
    std::string text = "Manufacturer";
    for (std::uint8_t byte : id)
        text += ' ' + Hex(byte);
    if (id.size() == 1) {
        switch (id[0]) {
        case kRoland:
            text += " (Roland)";
            break;
        case kNonCommercial:
            text += " (non-commercial)";
            break;
        case kUniversalNonRealTime:
            text += " (universal non-real-time)";
            break;
        case kUniversalRealTime:
            text += " (universal real-time)";
            break;
        default:
            break;
        }
    }
    return text;
}

// Expects at least one size, which EndComplete provides with every maker it enters. One size gives
// " of 8 bytes", a few give ": 3 of 8 bytes, 1 of 10 bytes", and seven or more give a range such
// as " of 8 to 200 bytes", which relies on the sizes being in ascending order.
std::string SizesText(const SysExSummary::Maker& maker)
{
    const auto& sizes = maker.sizes;
    if (sizes.size() == 1)
        return " of " + Plural(sizes.begin()->first, "byte", "bytes");
    if (sizes.size() > kSizesListed)
        return " of " + std::to_string(sizes.begin()->first) + " to " + std::to_string(sizes.rbegin()->first) +
               " bytes";
    std::string text;
    for (const auto& [size, count] : sizes)
        text += (text.empty() ? ": " : ", ") + std::to_string(count) + " of " + Plural(size, "byte", "bytes");
    return text;
}

std::string MoreText(std::size_t all, std::size_t listed)
{
    // The comparison also keeps the unsigned subtraction from wrapping. With 12 in all and 10
    // listed, the line says 2 more.
    return all > listed ? "... and " + std::to_string(all - listed) + " more.\n" : std::string();
}

}  // namespace

SysExSummary SummariseSysEx(const std::uint8_t* data, std::size_t size)
{
    // The size is given up front because Finish uses it as the end of a message still open. With
    // size 0, data is not touched.
    CSummaryBuilder builder(size);
    for (std::size_t i = 0; i < size; ++i)
        builder.Take(data[i], i);
    return builder.Finish();
}

std::string SysExSummaryText(const SysExSummary& s)
{
    std::string text = Plural(s.totalBytes, "byte", "bytes") + ", " +
                       Plural(s.messages, "System Exclusive message", "System Exclusive messages");
    if (s.shortMessages != 0)
        text += ", " + Plural(s.shortMessages, "short message", "short messages");
    text += ".\n";
    for (const auto& [id, maker] : s.makers)
        text += MakerName(id) + ": " + Plural(maker.messages, "message", "messages") + SizesText(maker) + ".\n";

    // Malformed messages are in checksWrong, so a sum of 0 means that CheckKnownFormat recognised
    // no message at all.
    if (s.checksRight + s.checksWrong == 0) {
        text += "No message of a format with a known checksum.\n";
    } else {
        text +=
            "Checksums: " + std::to_string(s.checksRight) + " right, " + std::to_string(s.checksWrong) + " wrong.\n";
    }
    for (const SysExSummary::Check& check : s.badChecks) {
        text += "Message " + std::to_string(check.message) + " (at byte " + std::to_string(check.offset) + ", " +
                check.format + "): ";
        // Only here do both checksum values hold something to print; a malformed message was given
        // up before they were computed.
        if (check.verdict == SysExSummary::Verdict::Wrong)
            text += "checksum " + Hex(check.found) + ", should be " + Hex(check.expected) + ".\n";
        else
            text += "its length does not fit the format.\n";
    }
    text += MoreText(s.checksWrong, s.badChecks.size());

    for (const SysExSummary::Unterminated& u : s.unterminated) {
        text += "The System Exclusive message at byte " + std::to_string(u.offset) + " has no F7: ";
        // cutBy names a real byte only when the data went on after the message.
        if (u.atEnd)
            text += "the data ends inside it.\n";
        else
            text += "a " + Hex(u.cutBy) + " at byte " + std::to_string(u.end) + " cuts it short.\n";
    }
    text += MoreText(s.unterminatedCount, s.unterminated.size());

    if (s.strayBytes != 0)
        text += Plural(s.strayBytes, "byte", "bytes") + " outside any message, the first at byte " +
                std::to_string(s.firstStrayOffset) + ".\n";
    if (s.realTimeInSysEx != 0)
        text += Plural(s.realTimeInSysEx, "real-time byte", "real-time bytes") +
                " inside System Exclusive messages, the first at byte " + std::to_string(s.firstRealTimeOffset) + ".\n";
    if (s.Clean())
        text += "No problems found.\n";
    return text;
}
