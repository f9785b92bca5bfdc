/*
 * Keeps the events in one vector and the bytes of the variable-length ones in another, each entry
 * holding an offset into the bytes rather than a pointer. Event() sets the pointer only when an
 * event is read, so appending may reallocate the bytes freely.
 */
#include "engine/mididriver/alsa/CAlsaEventBlock.h"

void CAlsaEventBlock::AddFixed(const snd_seq_event_t& event, std::uint32_t wireBytes)
{
    // The total before the addition is this event's offset: after events of 3 and 256 wire bytes,
    // the next one gets offset 259.
    entries_.push_back(Entry{event, 0, 0, wireBytes, total_});
    total_ += wireBytes;
}

void CAlsaEventBlock::AddVariable(const snd_seq_event_t& event, const std::uint8_t* bytes, std::size_t count)
{
    const std::size_t at = data_.size();
    data_.insert(data_.end(), bytes, bytes + count);
    const auto length = static_cast<std::uint32_t>(count);
    entries_.push_back(Entry{event, at, length, length, total_});
    total_ += length;
}

void CAlsaEventBlock::Clear()
{
    entries_.clear();
    data_.clear();
    total_ = 0;
}

snd_seq_event_t CAlsaEventBlock::Event(std::size_t index) const
{
    const Entry& entry = entries_[index];
    snd_seq_event_t event = entry.event;
    if (snd_seq_ev_is_variable(&event)) {
        // The data may have moved since the event was added: point it at where it is now.
        event.data.ext.len = entry.dataLength;
        event.data.ext.ptr = const_cast<std::uint8_t*>(data_.data() + entry.dataOffset);
    }
    return event;
}

std::vector<std::uint8_t> CAlsaEventBlock::Data(std::size_t index) const
{
    const Entry& entry = entries_[index];
    const auto begin = data_.begin() + static_cast<std::ptrdiff_t>(entry.dataOffset);
    return std::vector<std::uint8_t>(begin, begin + entry.dataLength);
}
