// The System Exclusive events of a Standard MIDI File (format 0 or 1), fed to a summariser in
// time order across the tracks as the stream they stand for: an F0 event's bytes with its F0, a
// continuation packet's (F7 after an F0 packet that did not end with F7) and an escape packet's
// (F7 outside a message: bytes sent as they are) without the F7 that marks the event. Channel
// messages and meta events are read past; a tempo meta event sets the seconds that follow.
//
// Memory: a buffer per track, of at most kBufferBudget bytes in all, and the chunk table; the
// file is read where each track stands (Seek), never whole.
//
// Threading: one thread, the one that owns file. Throws CFileException as the file does, and
// Malformed when the file is not one we can read, before anything was fed.
#pragma once

#include "engine/platform/CFile.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class CSysExSummariser;

class CSmfReader {
public:
    static constexpr std::size_t kBufferBudget = std::size_t{4} * 1024 * 1024;

    // Where the file stops being one we can read.
    struct Malformed : std::runtime_error {
        Malformed(std::uint64_t offset, std::size_t track, const std::string& what);
        std::uint64_t offset;  // of the byte or chunk at fault
        std::size_t track;     // 1-based among the MTrk chunks; 0: the header or a chunk's frame
    };

    // Whether path's name is a Standard MIDI File's (.mid, .midi or .smf, in any case): the name a
    // send goes by, since it reads no byte before the send begins.
    static bool HasMidiFileName(const std::string& path);
    // True when the first bytes of a file (at least 4 of them) are a Standard MIDI File's.
    static bool LooksLikeSmf(const std::uint8_t* data, std::size_t size);

    // Reads the header and every track through once, so that a malformed file is refused whole.
    // progress: the bytes read from file so far, both passes counted (it may pass the file's
    // length); for a caller that tells a file that hangs from one that is being read.
    CSmfReader(CFile& file, std::atomic<std::uint64_t>& progress);

    // Feeds every SysEx event to summariser, whose offsets are then the file's; stops early when
    // cancelled turns true. The summary's totalBytes is then the caller's to set (FileLength).
    void Feed(CSysExSummariser& summariser, const std::atomic<bool>& cancelled);

    std::uint64_t FileLength() const { return length_; }
    // While Feed runs: when the message being read began (its F0's packet).
    std::uint64_t StartTicks() const { return startTicks_; }
    std::optional<double> StartSeconds() const { return startSeconds_; }

private:
    struct Event {
        std::uint64_t tick = 0;
        std::uint64_t offset = 0;  // of its status byte (or first data byte under running status)
        std::uint8_t status = 0;
        std::uint8_t metaType = 0;
        std::uint64_t dataAt = 0;  // SysEx and meta events: where their bytes begin
        std::uint64_t length = 0;
        bool continuation = false;  // an F7 packet that goes on an F0 packet's message
        std::uint32_t tempo = 0;    // a tempo meta event: microseconds a quarter note
    };
    struct Track {
        std::size_t number = 0;
        std::uint64_t start = 0, end = 0, pos = 0;
        std::vector<std::uint8_t> buffer;
        std::uint64_t bufferAt = 0;
        std::size_t bufferLength = 0;
        std::uint8_t running = 0;
        bool open = false;  // an F0 packet without its F7 came last
        bool ended = false;
        std::uint64_t tick = 0;
        Event next;
    };

    void ReadHeader();
    void Reset(Track& track, std::size_t bufferSize);
    std::uint8_t Byte(Track& track);
    std::uint8_t ByteAt(Track& track, std::uint64_t offset);
    std::uint64_t Number(Track& track);
    // The next event into track.next; false at the track's end.
    bool ReadEvent(Track& track);
    std::optional<double> Seconds(std::uint64_t tick) const;
    void FeedData(CSysExSummariser& summariser, Track& track, std::uint64_t at, std::uint64_t length);

    CFile& file_;
    std::atomic<std::uint64_t>& progress_;
    std::uint64_t length_ = 0;
    std::uint16_t format_ = 0;
    std::uint16_t division_ = 0;
    std::vector<Track> tracks_;
    // The tempo in force since tempoTick_, and the seconds at that tick.
    std::uint32_t tempo_ = 500000;
    std::uint64_t tempoTick_ = 0;
    double tempoSeconds_ = 0;
    std::uint64_t startTicks_ = 0;
    std::optional<double> startSeconds_;
};
