// One pass over the bytes with the MIDI stream's own rules: real-time bytes may stand anywhere
// and belong to no other message, any other status byte ends a SysEx, channel messages keep
// their running status until a system message cancels it.
#include "summary/CSysExSummariser.h"

#include "engine/mididriver/MidiBytes.h"
#include "engine/mididriver/virtual/CVirtualInstrument.h"

#include <algorithm>
#include <utility>

static_assert(CSysExSummariser::kKeptBytes >= CVirtualInstrument::kMessageLength,
              "a dump of the virtual instrument is checked from its bytes");

namespace {

constexpr std::uint8_t kRolandRequest = 0x11;  // RQ1: address and size
constexpr std::uint8_t kRolandDataSet = 0x12;  // DT1: address and data

// The checksum both known formats use: what makes the covered bytes add up to 0 modulo 128.
std::uint8_t SevenBitChecksum(std::uint32_t coveredSum)
{
    return static_cast<std::uint8_t>((128u - coveredSum % 128u) % 128u);
}

}  // namespace

void CSysExSummariser::Add(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        Take(data[i], offset_++);
}

SysExSummary CSysExSummariser::Finish()
{
    summary_.totalBytes = offset_;
    if (inSysEx_)
        EndUnterminated(offset_, true, 0);
    SysExSummary done = std::move(summary_);
    *this = CSysExSummariser();
    return done;
}

void CSysExSummariser::Take(std::uint8_t byte, std::size_t offset)
{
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
            Keep(byte);
        else
            TakeShortData(offset);
        return;
    }
    if (inSysEx_ && byte != midibytes::kSysExEnd)
        EndUnterminated(offset, false, byte);
    // Every status byte but a real-time one cancels running status.
    status_ = 0;
    if (byte == midibytes::kSysExStart) {
        StartMessage(offset);
    } else if (byte == midibytes::kSysExEnd) {
        if (inSysEx_) {
            Keep(byte);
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
        if (needed_ == 0) {  // tune request
            ++summary_.shortMessages;
            status_ = 0;
        }
    }
}

void CSysExSummariser::TakeShortData(std::size_t offset)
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

void CSysExSummariser::Stray(std::size_t offset)
{
    if (summary_.strayBytes++ == 0)
        summary_.firstStrayOffset = offset;
}

void CSysExSummariser::StartMessage(std::size_t offset)
{
    inSysEx_ = true;
    sysExOffset_ = offset;
    head_.clear();
    length_ = 0;
    sum_ = 0;
    Keep(midibytes::kSysExStart);
}

void CSysExSummariser::Keep(std::uint8_t byte)
{
    if (head_.size() < kKeptBytes)
        head_.push_back(byte);
    previous_ = last_;
    last_ = byte;
    ++length_;
    sum_ += byte;
}

void CSysExSummariser::EndComplete()
{
    inSysEx_ = false;
    const std::size_t number = ++summary_.messages;
    SysExSummary::Maker& maker = summary_.makers[Manufacturer()];
    ++maker.messages;
    ++maker.sizes[length_];
    SysExSummary::Check check;
    if (CheckKnownFormat(check)) {
        if (check.verdict == SysExSummary::Verdict::Right) {
            ++summary_.checksRight;
        } else {
            ++summary_.checksWrong;
            if (summary_.badChecks.size() < SysExSummary::kDetailLimit) {
                check.message = number;
                check.offset = sysExOffset_;
                summary_.badChecks.push_back(std::move(check));
            }
        }
    }
}

void CSysExSummariser::EndUnterminated(std::size_t end, bool atEnd, std::uint8_t cutBy)
{
    inSysEx_ = false;
    if (summary_.unterminatedCount++ < SysExSummary::kDetailLimit)
        summary_.unterminated.push_back({sysExOffset_, end, atEnd, cutBy});
}

SysExSummary::ManufacturerId CSysExSummariser::Manufacturer() const
{
    // The message ends with F7, so an ID needs one byte (or three) between F0 and F7.
    const std::vector<std::uint8_t>& m = head_;
    if (length_ < 3)
        return {};
    if (m[1] != 0x00)
        return {m[1]};
    if (length_ < 5)
        return {};
    return {m[1], m[2], m[3]};
}

bool CSysExSummariser::CheckKnownFormat(SysExSummary::Check& check) const
{
    // head_ holds the message's first bytes, all of them when it is no longer than kKeptBytes;
    // its last byte is F7 and previous_ the one before.
    const std::vector<std::uint8_t>& m = head_;
    const std::size_t n = length_;
    if (n >= 4 && m[1] == kRolandId) {
        // F0 41 dev model... cmd body... sum F7. A model ID of several bytes is led by 00 bytes.
        std::size_t at = 3;
        while (at < n - 1 && at < m.size() && m[at] == 0x00)
            ++at;
        ++at;  // past the model ID's last byte
        if (at >= n - 1 || at >= m.size() || (m[at] != kRolandDataSet && m[at] != kRolandRequest))
            return false;
        check.format = m[at] == kRolandDataSet ? "Roland data set" : "Roland data request";
        const std::size_t first = at + 1;
        // At least one address byte before the checksum.
        if (first + 2 >= n) {
            check.verdict = SysExSummary::Verdict::Malformed;
            return true;
        }
        // The covered bytes, first to the checksum: all but the head before them, the checksum
        // and the F7.
        std::uint32_t covered = sum_ - previous_ - midibytes::kSysExEnd;
        for (std::size_t i = 0; i < first; ++i)
            covered -= m[i];
        check.found = previous_;
        check.expected = SevenBitChecksum(covered);
        check.verdict = check.found == check.expected ? SysExSummary::Verdict::Right : SysExSummary::Verdict::Wrong;
        return true;
    }
    if (n >= 4 && m[1] == CVirtualInstrument::kManufacturerId && m[2] == CVirtualInstrument::kDeviceId &&
        m[3] == CVirtualInstrument::kDumpCommand) {
        check.format = "virtual instrument dump";
        if (n != CVirtualInstrument::kMessageLength) {
            check.verdict = SysExSummary::Verdict::Malformed;
            return true;
        }
        // F0 7D 10 12 <n> <data> <checksum> F7, all of it in the head.
        CVirtualInstrument::Data data{};
        std::copy(m.begin() + 5, m.begin() + 5 + CVirtualInstrument::kDataLength, data.begin());
        check.found = m[n - 2];
        check.expected = CVirtualInstrument::Checksum(m[4], data);
        check.verdict = check.found == check.expected ? SysExSummary::Verdict::Right : SysExSummary::Verdict::Wrong;
        return true;
    }
    return false;
}
