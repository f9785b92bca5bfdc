/*
 * Cuts an outgoing byte stream into events: SysEx pieces of at most maxPiece_ bytes, complete
 * short messages and single real-time bytes. The message state lasts from one Feed to the next, so
 * a message may be spread over several calls. SysEx bytes gathered in piece_ are flushed before
 * Feed returns.
 */
#include "engine/mididriver/CMidiOutputSplitter.h"

#include "engine/mididriver/MidiBytes.h"

#include <algorithm>

using midibytes::DataBytesOf;

// At least 1: with 0, AddRunToPiece would take nothing each time round and never end.
CMidiOutputSplitter::CMidiOutputSplitter(std::size_t maxSysExPiece) : maxPiece_(std::max<std::size_t>(maxSysExPiece, 1))
{
    piece_.reserve(maxPiece_);
}

void CMidiOutputSplitter::SetMaxSysExPiece(std::size_t maxSysExPiece)
{
    maxPiece_ = std::max<std::size_t>(maxSysExPiece, 1);
}

void CMidiOutputSplitter::Feed(const std::uint8_t* bytes, std::size_t count, const Emit& emit)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte >= 0xF8) {
            FlushPiece(emit);  // keeps the order of the bytes
            emit(&byte, 1, EventKind::RealTime);
        } else if (byte == 0xF0) {
            FlushPiece(emit);
            inSysEx_ = true;
            needed_ = have_ = 0;
            message_[0] = 0;
            piece_.push_back(byte);
        } else if (byte == 0xF7) {
            if (inSysEx_) {
                // A full piece goes out first, so the F7 may travel alone: with a limit of 4, F0
                // 01 02 03 F7 becomes F0 01 02 03 and then F7.
                AddToPiece(byte, emit);
                FlushPiece(emit);
                inSysEx_ = false;
            } else {
                emit(&byte, 1, EventKind::Short);  // a stray end of SysEx goes out as it is
            }
        } else if (byte >= 0x80) {
            FlushPiece(emit);
            inSysEx_ = false;
            message_[0] = byte;
            needed_ = DataBytesOf(byte);
            have_ = 0;
            if (needed_ == 0) {
                emit(message_, 1, EventKind::Short);
                message_[0] = 0;
            }
        } else if (inSysEx_) {
            // The data bytes up to the next status byte go into the piece together.
            const std::uint8_t* const run = bytes + i;
            const std::uint8_t* const end =
                std::find_if(run + 1, bytes + count, [](std::uint8_t b) { return b >= 0x80; });
            AddRunToPiece(run, static_cast<std::size_t>(end - run), emit);
            // One less than the run, as the loop's own ++i adds the last step.
            i += static_cast<std::size_t>(end - run) - 1;
        } else if (message_[0] != 0) {
            message_[1 + have_++] = byte;
            if (have_ == needed_) {
                emit(message_, 1 + needed_, EventKind::Short);
                // The status stays for running status: 90 3C 40 3E 40 emits 90 3C 40, then 90 3E
                // 40.
                have_ = 0;
                if (message_[0] >= 0xF0)
                    message_[0] = 0;  // system common messages have no running status
            }
        } else {
            ++stray_;
        }
    }
    // inSysEx_ stays set, so the next call's data bytes continue the same SysEx in a new piece.
    FlushPiece(emit);
}

void CMidiOutputSplitter::AddToPiece(std::uint8_t byte, const Emit& emit)
{
    if (piece_.size() >= maxPiece_)
        FlushPiece(emit);
    piece_.push_back(byte);
}

void CMidiOutputSplitter::AddRunToPiece(const std::uint8_t* run, std::size_t count, const Emit& emit)
{
    while (count > 0) {
        if (piece_.size() >= maxPiece_)
            FlushPiece(emit);
        const std::size_t take = std::min(count, maxPiece_ - piece_.size());
        piece_.insert(piece_.end(), run, run + take);
        run += take;
        count -= take;
    }
}

void CMidiOutputSplitter::FlushPiece(const Emit& emit)
{
    if (piece_.empty())
        return;
    // The pointer leads into piece_, which is cleared next, so emit must use or copy the bytes
    // before it returns.
    emit(piece_.data(), piece_.size(), EventKind::SysEx);
    piece_.clear();
}

void CMidiOutputSplitter::Reset()
{
    // Discards gathered bytes without emitting them; the count in stray_ is kept.
    piece_.clear();
    inSysEx_ = false;
    message_[0] = 0;
    needed_ = have_ = 0;
}
