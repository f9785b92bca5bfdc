// One pass over the bytes with the MIDI stream's own rules: real-time bytes may stand anywhere
// and belong to no other message, any other status byte ends a SysEx, channel messages keep
// their running status until a system message cancels it.
#include "summary/CSysExSummariser.h"

#include "engine/mididriver/MidiBytes.h"

#include <utility>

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
    const bool keepBytes = keepBytes_;
    *this = CSysExSummariser(listMessages_, std::move(each_));
    keepBytes_ = keepBytes;
    return done;
}

void CSysExSummariser::Keep(std::uint8_t byte)
{
    decoder_.Take(byte);
    if (keepBytes_)
        bytes_.push_back(byte);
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
    decoder_.Start();
    bytes_.clear();
    Keep(midibytes::kSysExStart);
}

void CSysExSummariser::EndComplete()
{
    inSysEx_ = false;
    SysExSummary::Message message = decoder_.Finish();
    message.number = ++summary_.messages;
    message.offset = sysExOffset_;
    SysExSummary::Maker& maker = summary_.makers[message.manufacturer];
    ++maker.messages;
    ++maker.sizes[message.size];
    if (message.verdict == SysExSummary::Verdict::Right) {
        ++summary_.checksRight;
    } else if (message.verdict) {
        ++summary_.checksWrong;
        if (summary_.badChecks.size() < SysExSummary::kDetailLimit)
            summary_.badChecks.push_back({message.number, message.offset, message.format, *message.verdict,
                                          message.found, message.expected, message.reason});
    }
    if (each_)
        each_(message);
    if (listMessages_)
        summary_.list.push_back(std::move(message));
}

void CSysExSummariser::EndUnterminated(std::size_t end, bool atEnd, std::uint8_t cutBy)
{
    inSysEx_ = false;
    if (summary_.unterminatedCount++ < SysExSummary::kDetailLimit)
        summary_.unterminated.push_back({sysExOffset_, end, atEnd, cutBy});
}
