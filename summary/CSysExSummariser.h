// Builds a SysExSummary from a stream of MIDI bytes that arrives in pieces of any size, so that a
// file of any length is summarised in bounded memory: of a System Exclusive message only its
// first kKeptBytes are held, and its checksum is worked out from a running sum.
#pragma once

#include "summary/CSysExDecoder.h"
#include "summary/SysExSummary.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CSysExSummariser {
public:
    // The bytes of a message held to tell its format; a longer message is checked from its sum.
    static constexpr std::size_t kKeptBytes = CSysExDecoder::kKeptBytes;

    // listMessages: the summary lists every message (SysExSummary::list), which takes memory
    // that grows with the number of messages; without it the memory is bounded.
    // each: called with every complete message as it ends, inside Add, before it is listed; it
    // may add to the message (a file's time).
    using MessageSink = std::function<void(SysExSummary::Message&)>;
    explicit CSysExSummariser(bool listMessages = false, MessageSink each = {})
        : listMessages_(listMessages), each_(std::move(each))
    {
    }

    // The next size bytes of the stream.
    void Add(const std::uint8_t* data, std::size_t size);
    // The next byte added stands at offset: for a stream whose bytes lie apart in its file (the
    // packets of a Standard MIDI File), so that offsets are the file's.
    void MoveTo(std::size_t offset) { offset_ = offset; }
    // Keeps the whole of the message being read, for each to take (memory then grows with the
    // longest message).
    void KeepMessageBytes() { keepBytes_ = true; }
    // Inside each: the message's bytes, F0 to F7, real-time bytes left out; empty unless kept.
    const std::vector<std::uint8_t>& MessageBytes() const { return bytes_; }
    // The summary of everything added; the summariser is empty after it.
    SysExSummary Finish();

private:
    void Take(std::uint8_t byte, std::size_t offset);
    void Keep(std::uint8_t byte);
    void TakeShortData(std::size_t offset);
    void Stray(std::size_t offset);
    void StartMessage(std::size_t offset);
    void EndComplete();
    void EndUnterminated(std::size_t end, bool atEnd, std::uint8_t cutBy);

    bool listMessages_ = false;
    MessageSink each_;
    bool keepBytes_ = false;
    std::vector<std::uint8_t> bytes_;
    SysExSummary summary_;
    std::size_t offset_ = 0;  // of the next byte in the stream
    bool inSysEx_ = false;
    std::size_t sysExOffset_ = 0;
    CSysExDecoder decoder_;    // the message being read, F0 first, real-time bytes left out
    std::uint8_t status_ = 0;  // of the short message being read; 0: none
    std::uint8_t needed_ = 0;
    std::uint8_t have_ = 0;
};
