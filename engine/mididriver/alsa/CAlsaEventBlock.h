// The sequencer events that one output block (or one short message) turns into, in sending
// order, with the bytes of variable-length events kept here and each event's size on the MIDI
// wire. Not thread-safe.
#pragma once

#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class CAlsaEventBlock {
public:
    // Appends a fixed-length event that stands for wireBytes bytes of MIDI.
    void AddFixed(const snd_seq_event_t& event, std::uint32_t wireBytes);
    // Appends a variable-length event carrying a copy of bytes (one byte on the wire each).
    void AddVariable(const snd_seq_event_t& event, const std::uint8_t* bytes, std::size_t count);
    void Clear();

    std::size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    // The event, a variable one pointing into this block: valid while the block is unchanged.
    snd_seq_event_t Event(std::size_t index) const;
    // The bytes of a variable-length event; empty for a fixed one.
    std::vector<std::uint8_t> Data(std::size_t index) const;
    std::uint32_t WireBytes(std::size_t index) const { return entries_[index].wireBytes; }
    // Wire bytes of the events before this one.
    std::uint64_t OffsetOf(std::size_t index) const { return entries_[index].offset; }
    std::uint64_t TotalWireBytes() const { return total_; }

private:
    struct Entry {
        snd_seq_event_t event;
        std::size_t dataOffset;
        std::uint32_t dataLength;
        std::uint32_t wireBytes;
        std::uint64_t offset;
    };
    std::vector<Entry> entries_;
    std::vector<std::uint8_t> data_;
    std::uint64_t total_ = 0;
};
