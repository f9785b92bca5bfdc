/*
 * Sorts incoming bytes into short messages, reported at once, and SysEx bytes, written to the
 * front block. Feed passes bytes to Take, which stops at the first byte that needs a block during
 * a receive; Keep stores the rest in the backlog. AddBlock resumes there through HandOnWaiting.
 * While anything waits, new input joins the backlog's end, so short messages wait too.
 */
#include "engine/mididriver/CMidiInputAssembler.h"

#include "engine/mididriver/MidiBytes.h"

#include <algorithm>
#include <cstring>

using midibytes::DataBytesOf;

void CMidiInputAssembler::AddBlock(MidiHeader* header)
{
    // The header is set up before anything is handed on, since waiting bytes may fill the block
    // and give it back before AddBlock returns.
    header->dwBytesRecorded = 0;
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    blocks_.push_back(header);
    receiving_ = true;
    if (Waiting())
        HandOnWaiting();
}

void CMidiInputAssembler::Feed(const std::uint8_t* bytes, std::size_t count)
{
    if (Waiting()) {
        Keep(bytes, count);  // behind what waits already: the order is kept
        return;
    }
    const std::size_t taken = Take(bytes, count);
    if (taken < count)
        Keep(bytes + taken, count - taken);
}

void CMidiInputAssembler::Keep(const std::uint8_t* bytes, std::size_t count)
{
    // The consumed front is erased only once it makes up half the backlog, so the bytes moved are
    // never more than about those removed: with 600 of 1000 handed on, 400 move.
    if (backlogHead_ > 0 && backlogHead_ >= backlog_.size() / 2) {
        backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(backlogHead_));
        backlogHead_ = 0;
    }
    const std::size_t room = backlogLimit_ > WaitingBytes() ? backlogLimit_ - WaitingBytes() : 0;
    // What exceeds the room is cut from the end of the new bytes: with a limit of 100 and 90
    // waiting, 25 arriving bytes leave 10 kept and 15 counted as dropped.
    const std::size_t kept = std::min(room, count);
    backlog_.insert(backlog_.end(), bytes, bytes + kept);
    dropped_ += count - kept;
}

void CMidiInputAssembler::HandOnWaiting()
{
    // Take reads straight from backlog_, and backlogHead_ moves only after it returns, so the sink
    // must not call Feed or AddBlock from its callbacks.
    backlogHead_ += Take(backlog_.data() + backlogHead_, WaitingBytes());
    if (!Waiting()) {
        backlog_.clear();
        backlogHead_ = 0;
    }
}

bool CMidiInputAssembler::HasRoom()
{
    // Full blocks leave the queue at once, so only one of length 0 can lack room here. Left in
    // front, it would give Take a limit of 0, yet a run of at least 1 byte would be copied.
    while (!blocks_.empty() && blocks_.front()->dwBufferLength == 0)
        GiveBackFront();
    return !blocks_.empty();
}

std::size_t CMidiInputAssembler::Take(const std::uint8_t* bytes, std::size_t count)
{
    std::size_t i = 0;
    while (i < count) {
        const std::uint8_t byte = bytes[i];
        if (!inSysEx_ || byte >= 0x80) {
            // Done before the room check: the old, partly filled block would otherwise count as
            // room, then be given back in HandleByte, and the F0 could be dropped instead of
            // waiting.
            if (byte == 0xF0 && inSysEx_) {
                GiveBackFilling();  // an unterminated SysEx ends where the next one begins
                inSysEx_ = false;
            }
            const bool needsBlock = byte == 0xF0 || (byte == 0xF7 && inSysEx_);
            if (needsBlock && receiving_ && !HasRoom())
                return i;
            HandleByte(byte);
            ++i;
            continue;
        }
        // The body of a SysEx: a run of data bytes goes into the front block, up to its room
        // (the run is looked for no further, so that a long wait is not scanned again and again).
        const bool room = HasRoom();
        if (!room && receiving_)
            return i;
        // The run stops at the block's end; the loop then goes on with the next block. With length
        // 8, 6 bytes recorded and 5 data bytes left, 2 are copied, the block is given back, and 3
        // remain.
        const std::size_t limit =
            room ? std::min(count - i, std::size_t{blocks_.front()->dwBufferLength - blocks_.front()->dwBytesRecorded})
                 : count - i;
        std::size_t run = 1;
        while (run < limit && bytes[i + run] < 0x80)
            ++run;
        seen_ += run;
        if (!room) {
            dropped_ += run;
            i += run;
            continue;
        }
        MidiHeader* header = blocks_.front();
        std::memcpy(header->lpData + header->dwBytesRecorded, bytes + i, run);
        header->dwBytesRecorded += static_cast<std::uint32_t>(run);
        if (header->dwBytesRecorded >= header->dwBufferLength)
            GiveBackFront();
        i += run;
    }
    return count;
}

void CMidiInputAssembler::HandleByte(std::uint8_t byte)
{
    if (byte >= 0xF8) {
        // Real-time bytes may come anywhere, even inside a SysEx, and never change its state.
        sink_.OnShortMessage(byte);
    } else if (byte == 0xF0) {
        if (inSysEx_)
            GiveBackFilling();  // an unterminated SysEx ends where the next one begins
        inSysEx_ = true;
        // Ends running status, so data bytes after the SysEx aren't attached to a status from
        // before it.
        status_ = 0;
        WriteSysEx(byte);
    } else if (byte == 0xF7) {
        if (inSysEx_) {
            WriteSysEx(byte);
            // If the F7 filled the block, WriteSysEx has already given it back; the next block is
            // still empty, so GiveBackFilling leaves it queued.
            GiveBackFilling();
            inSysEx_ = false;
        }
    } else if (byte >= 0x80) {
        HandleStatus(byte);
    } else if (inSysEx_) {
        WriteSysEx(byte);
    } else {
        HandleData(byte);
    }
}

void CMidiInputAssembler::HandleStatus(std::uint8_t status)
{
    if (inSysEx_) {
        // Any status but real-time ends a SysEx, terminated or not.
        GiveBackFilling();
        inSysEx_ = false;
    }
    status_ = status;
    needed_ = DataBytesOf(status);
    have_ = 0;
    if (needed_ == 0) {
        sink_.OnShortMessage(status);
        status_ = 0;
    }
}

void CMidiInputAssembler::HandleData(std::uint8_t data)
{
    if (status_ == 0)
        return;  // data without a status: nothing to attach it to
    data_[have_++] = data;
    if (have_ < needed_)
        return;
    // 90 3C 40 gives 0x403C90. The status stays, so a following 3E 40 gives 0x403E90 without a new
    // status byte.
    std::uint32_t packed = status_ | (std::uint32_t{data_[0]} << 8);
    if (needed_ == 2)
        packed |= std::uint32_t{data_[1]} << 16;
    sink_.OnShortMessage(packed);
    have_ = 0;
    if (status_ >= 0xF0)
        status_ = 0;  // only channel messages have running status
}

void CMidiInputAssembler::WriteSysEx(std::uint8_t byte)
{
    ++seen_;
    if (!HasRoom()) {
        ++dropped_;
        return;
    }
    MidiHeader* header = blocks_.front();
    header->lpData[header->dwBytesRecorded++] = byte;
    if (header->dwBytesRecorded >= header->dwBufferLength)
        GiveBackFront();
}

void CMidiInputAssembler::GiveBackFilling()
{
    if (!blocks_.empty() && blocks_.front()->dwBytesRecorded > 0)
        GiveBackFront();
}

void CMidiInputAssembler::GiveBackFront()
{
    MidiHeader* header = blocks_.front();
    blocks_.pop_front();
    header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
    sink_.OnBlockDone(header);
}

void CMidiInputAssembler::Reset()
{
    while (!blocks_.empty())
        GiveBackFront();
    dropped_ += WaitingBytes();
    backlog_.clear();
    backlogHead_ = 0;
    // Until the next AddBlock, SysEx bytes that find no block are dropped and counted rather than
    // kept in the backlog.
    receiving_ = false;
    inSysEx_ = false;
    status_ = 0;
    have_ = 0;
}
