#include "engine/mididriver/CMidiInputAssembler.h"

#include "engine/mididriver/MidiBytes.h"

#include <algorithm>
#include <cstring>

using midibytes::DataBytesOf;

void CMidiInputAssembler::AddBlock(MidiHeader* header)
{
    header->dwBytesRecorded = 0;
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    blocks_.push_back(header);
}

void CMidiInputAssembler::Feed(const std::uint8_t* bytes, std::size_t count)
{
    std::size_t i = 0;
    while (i < count) {
        if (!inSysEx_ || bytes[i] >= 0x80) {
            Feed(bytes[i++]);
            continue;
        }
        // The body of a SysEx: a run of data bytes goes into the blocks by the block's room.
        std::size_t run = 1;
        while (i + run < count && bytes[i + run] < 0x80)
            ++run;
        seen_ += run;
        while (run > 0) {
            while (!blocks_.empty() && blocks_.front()->dwBufferLength == 0)
                GiveBackFront();
            if (blocks_.empty()) {
                dropped_ += run;
                i += run;
                break;
            }
            MidiHeader* header = blocks_.front();
            const std::size_t room = header->dwBufferLength - header->dwBytesRecorded;
            const std::size_t n = std::min(run, room);
            std::memcpy(header->lpData + header->dwBytesRecorded, bytes + i, n);
            header->dwBytesRecorded += static_cast<std::uint32_t>(n);
            if (header->dwBytesRecorded >= header->dwBufferLength)
                GiveBackFront();
            i += n;
            run -= n;
        }
    }
}

void CMidiInputAssembler::Feed(std::uint8_t byte)
{
    if (byte >= 0xF8) {
        // Real-time bytes may come anywhere, even inside a SysEx, and never change its state.
        sink_.OnShortMessage(byte);
    } else if (byte == 0xF0) {
        if (inSysEx_)
            GiveBackFilling();  // an unterminated SysEx ends where the next one begins
        inSysEx_ = true;
        status_ = 0;
        WriteSysEx(byte);
    } else if (byte == 0xF7) {
        if (inSysEx_) {
            WriteSysEx(byte);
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
    while (!blocks_.empty() && blocks_.front()->dwBufferLength == 0)
        GiveBackFront();
    if (blocks_.empty()) {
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
    inSysEx_ = false;
    status_ = 0;
    have_ = 0;
}
