// What a buffer of raw MIDI bytes holds: its System Exclusive messages by manufacturer, the
// checksum verdicts of the formats we know, and what is wrong with the stream. Pure byte logic,
// no GUI toolkit: the Check dialog, the end of a receive and the command line all print it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct SysExSummary {
    // A manufacturer ID: one byte, or three (00 xx xx). Empty for a message too short to have one.
    using ManufacturerId = std::vector<std::uint8_t>;

    struct Maker {
        std::size_t messages = 0;
        std::map<std::size_t, std::size_t> sizes;  // message size in bytes (F0 to F7) -> how many
    };

    enum class Verdict { Right, Wrong, Malformed };

    // One complete SysEx message as decoded: where it is, whose it is and what it holds.
    struct Message {
        std::size_t number = 0;  // 1-based among the complete messages
        std::size_t offset = 0;  // of its F0 in the stream
        std::size_t size = 0;    // F0 to F7, real-time bytes left out
        ManufacturerId manufacturer;
        std::optional<std::uint8_t> device;  // the device ID byte (Yamaha: the device number) where the format has one
        std::string format;                  // "Roland data set"; empty when the format is not known
        std::string detail;                  // what the format's header says: "model 42, address 40 00 7F"
        std::optional<Verdict> verdict;      // none for a format without a checksum or a length to check
        std::uint8_t found = 0;              // Wrong: the checksum byte in the message
        std::uint8_t expected = 0;           // Wrong: what the covered bytes need
        std::string reason;                  // Malformed: what does not fit
        std::vector<std::string> names;      // the patch names the message carries, in its order
        // Of a message read from a Standard MIDI File: when its first packet comes, in ticks from
        // the file's start, and in seconds where the header's division and the tempo tell them.
        std::optional<std::uint64_t> ticks;
        std::optional<double> seconds;
    };

    // The verdict on one message of a checksummed format.
    struct Check {
        std::size_t message = 0;  // 1-based number among the complete messages
        std::size_t offset = 0;   // of its F0 in the buffer
        std::string format;
        Verdict verdict = Verdict::Right;
        std::uint8_t found = 0;     // the checksum byte in the message (Wrong only)
        std::uint8_t expected = 0;  // what the bytes before it add up to (Wrong only)
        std::string reason;         // what does not fit (Malformed only)
    };

    // A SysEx that did not end with its F7.
    struct Unterminated {
        std::size_t offset = 0;  // of its F0
        std::size_t end = 0;     // offset of the status byte that cut it, or the buffer's size
        bool atEnd = false;      // the buffer ended inside it; otherwise a status byte cut it
        std::uint8_t cutBy = 0;  // that status byte
    };

    // At most this many problems of each kind are kept with their details; the counts go on.
    static constexpr std::size_t kDetailLimit = 100;
    // What the summary of no bytes at all says, of a file and of a recording.
    static constexpr const char* kEmptyFileText = "The file holds nothing.";
    static constexpr const char* kNothingReceivedText = "Nothing was received.";

    std::size_t totalBytes = 0;
    std::size_t messages = 0;       // complete SysEx messages, F0 to F7
    std::size_t shortMessages = 0;  // channel and system common messages outside SysEx
    std::map<ManufacturerId, Maker> makers;
    // Every complete message in stream order, when the summariser was asked to list them.
    std::vector<Message> list;

    std::size_t checksRight = 0;
    std::size_t checksWrong = 0;   // wrong checksums and malformed messages of a known format
    std::vector<Check> badChecks;  // the first kDetailLimit that are not right

    std::size_t unterminatedCount = 0;
    std::vector<Unterminated> unterminated;  // the first kDetailLimit

    // Data bytes with no status before them, and F7 or undefined status bytes outside a SysEx.
    std::size_t strayBytes = 0;
    std::size_t firstStrayOffset = 0;
    // Real-time bytes (F8..FF) between an F0 and its end; they are not counted in message sizes.
    std::size_t realTimeInSysEx = 0;
    std::size_t firstRealTimeOffset = 0;

    // Not from the file: bytes the receive that recorded it lost before they reached the file
    // (the system's MIDI input dropped them). Set by the caller.
    std::uint64_t bytesLostOnInput = 0;

    // True when every message is complete, every known checksum is right, no byte stands
    // outside a message or between the bytes of a SysEx, and no byte was lost on the way.
    bool Clean() const
    {
        return checksWrong == 0 && unterminatedCount == 0 && strayBytes == 0 && realTimeInSysEx == 0 &&
               bytesLostOnInput == 0;
    }
};

SysExSummary SummariseSysEx(const std::uint8_t* data, std::size_t size);

// The summary as lines of plain text, each ending in '\n'; of no bytes at all, the one line
// emptyText (kEmptyFileText or kNothingReceivedText).
std::string SysExSummaryText(const SysExSummary& summary, const char* emptyText = SysExSummary::kEmptyFileText);
