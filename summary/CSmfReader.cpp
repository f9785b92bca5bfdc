// The layout read here is the Standard MIDI File's as the MIDI Manufacturers Association
// publishes it: an MThd chunk (format, track count, division), then MTrk chunks of events, each
// after a variable-length delta time; unknown chunks are skipped.
#include "summary/CSmfReader.h"

#include "summary/CSysExSummariser.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <queue>
#include <utility>

namespace {

constexpr std::size_t kMinBuffer = 256;
constexpr std::size_t kMaxBuffer = std::size_t{64} * 1024;
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kEndOfTrack = 0x2F;
constexpr std::uint8_t kTempo = 0x51;

std::string Hex(std::uint8_t byte)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// Takes up to four bytes, the most that 32 bits hold: 01 E0 gives 480.
std::uint32_t BigEndian(const std::uint8_t* bytes, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// Data bytes after a channel status.
std::size_t DataBytes(std::uint8_t status)
{
    // The low four bits are the channel. Program change (C0) and channel pressure (D0) carry one
    // data byte, the other channel messages two.
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

}  // namespace

CSmfReader::Malformed::Malformed(std::uint64_t offset_, std::size_t track_, const std::string& what)
    : std::runtime_error((track_ ? "track " + std::to_string(track_) + ", " : std::string()) + "offset " +
                         std::to_string(offset_) + ": " + what),
      offset(offset_),
      track(track_)
{
}

bool CSmfReader::HasMidiFileName(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& ch : extension)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return extension == ".mid" || extension == ".midi" || extension == ".smf";
}

bool CSmfReader::LooksLikeSmf(const std::uint8_t* data, std::size_t size)
{
    return size >= 4 && data[0] == 'M' && data[1] == 'T' && data[2] == 'h' && data[3] == 'd';
}

// Checks the chunks, then runs each track through ReadEvent and drops the events, so a malformed
// file throws here, before Feed can be called. The buffers are let go track by track, so only one
// is held at a time.
CSmfReader::CSmfReader(CFile& file, std::atomic<std::uint64_t>& progress) : file_(file), progress_(progress)
{
    ReadHeader();
    // Each track read through alone, with the largest buffer, so that a fault is found before
    // any byte is fed.
    for (Track& track : tracks_) {
        Reset(track, kMaxBuffer);
        while (ReadEvent(track)) {}
        track.buffer = {};
    }
}

void CSmfReader::ReadHeader()
{
    length_ = file_.GetLength();
    std::uint8_t header[14] = {};
    file_.Seek(0);
    const std::size_t got = file_.Read(header, sizeof header);
    if (got < 8 || !LooksLikeSmf(header, got))
        throw Malformed(0, 0, "the file does not begin with an MThd chunk");
    const std::uint32_t headerLength = BigEndian(header + 4, 4);
    // A longer header is accepted and its extra bytes are skipped, as the first chunk is sought at
    // 8 + headerLength.
    if (headerLength < 6 || got < sizeof header || 8 + std::uint64_t{headerLength} > length_)
        throw Malformed(0, 0, "the MThd chunk is shorter than its 6 bytes of format, tracks and division");
    format_ = static_cast<std::uint16_t>(BigEndian(header + 8, 2));
    const std::uint16_t announced = static_cast<std::uint16_t>(BigEndian(header + 10, 2));
    division_ = static_cast<std::uint16_t>(BigEndian(header + 12, 2));
    if (format_ == 2)
        throw Malformed(8, 0, "format 2 (independent patterns) is not read; only formats 0 and 1 are");
    if (format_ > 2)
        throw Malformed(8, 0, "format " + std::to_string(format_) + " is not a Standard MIDI File format");

    std::uint64_t at = 8 + std::uint64_t{headerLength};
    while (at < length_) {
        std::uint8_t chunk[8] = {};
        if (at + 8 > length_)
            throw Malformed(at, 0, "a chunk's header is cut short by the end of the file");
        file_.Seek(at);
        if (file_.Read(chunk, sizeof chunk) != sizeof chunk)
            throw Malformed(at, 0, "a chunk's header is cut short by the end of the file");
        // A 32-bit size added in 64 bits does not wrap, so the test against the file's length
        // holds for FFFFFFFF too.
        const std::uint64_t size = BigEndian(chunk + 4, 4);
        const bool isTrack = chunk[0] == 'M' && chunk[1] == 'T' && chunk[2] == 'r' && chunk[3] == 'k';
        if (at + 8 + size > length_)
            throw Malformed(at, isTrack ? tracks_.size() + 1 : 0,
                            "the chunk's length, " + std::to_string(size) + " bytes, runs past the end of the file");
        if (isTrack) {
            Track track;
            track.number = tracks_.size() + 1;
            track.start = at + 8;
            track.end = at + 8 + size;
            tracks_.push_back(std::move(track));
        }
        at += 8 + size;
    }
    if (tracks_.size() != announced)
        throw Malformed(length_, 0,
                        "the header announces " + std::to_string(announced) + " tracks, the file holds " +
                            std::to_string(tracks_.size()));
    if (format_ == 0 && announced != 1)
        throw Malformed(10, 0, "a format 0 file holds one track, this one announces " + std::to_string(announced));
}

// The empty window makes the next ByteAt read from the file. Both passes start here, so no
// position, running status or open message is carried from one to the other.
void CSmfReader::Reset(Track& track, std::size_t bufferSize)
{
    track.pos = track.start;
    track.buffer.assign(bufferSize, 0);
    track.bufferAt = 0;
    track.bufferLength = 0;
    track.running = 0;
    track.open = false;
    track.ended = false;
    track.tick = 0;
}

// Keeps one window of the file per track and moves it to start at offset, forwards or backwards,
// when the byte lies outside: with 256 bytes, asking for 1000 loads 1000 to 1255. offset must be
// below track.end, as the subtraction is unsigned. Leaves track.pos alone; the progress counts
// bytes read again as well.
std::uint8_t CSmfReader::ByteAt(Track& track, std::uint64_t offset)
{
    if (offset < track.bufferAt || offset >= track.bufferAt + track.bufferLength) {
        file_.Seek(offset);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(track.buffer.size(), track.end - offset));
        track.bufferAt = offset;
        track.bufferLength = file_.Read(track.buffer.data(), want);
        progress_ += track.bufferLength;
        if (track.bufferLength == 0)
            throw Malformed(offset, track.number, "the file ended while it was read (it is shorter than its chunks)");
    }
    return track.buffer[static_cast<std::size_t>(offset - track.bufferAt)];
}

std::uint8_t CSmfReader::Byte(Track& track)
{
    if (track.pos >= track.end)
        throw Malformed(track.pos, track.number, "the track ends inside an event");
    return ByteAt(track, track.pos++);
}

// Seven bits a byte, highest first, with the top bit set on all but the last: 83 60 gives 3 * 128
// + 96 = 480. Four bytes reach 0FFFFFFF at most.
std::uint64_t CSmfReader::Number(Track& track)
{
    const std::uint64_t at = track.pos;
    std::uint64_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t byte = Byte(track);
        value = value << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            return value;
    }
    throw Malformed(at, track.number, "a variable-length number runs past its four bytes");
}

// Parses the event at track.pos into track.next and leaves pos behind it. Of System Exclusive data
// only the place and length are kept, for FeedData to read later. False means the track is done,
// at its end-of-track event or at the chunk's end; next is then unchanged.
bool CSmfReader::ReadEvent(Track& track)
{
    if (track.ended || track.pos >= track.end)
        return false;
    Event event;
    track.tick += Number(track);
    event.tick = track.tick;
    event.offset = track.pos;
    std::uint8_t status = Byte(track);
    // Running status: a data byte here reuses the last channel status and is stepped back over, to
    // be read again as data. After 90 3C 40, the bytes 00 3E 40 are a delta of 0 and another 90.
    if (status < 0x80) {
        if (!track.running)
            throw Malformed(event.offset, track.number, "data byte " + Hex(status) + " with no status before it");
        status = track.running;
        --track.pos;
    }
    event.status = status;
    if (status < 0xF0) {
        track.running = status;
        for (std::size_t i = 0; i < DataBytes(status); ++i) {
            const std::uint64_t at = track.pos;
            const std::uint8_t data = Byte(track);
            if (data >= 0x80)
                throw Malformed(at, track.number,
                                "status byte " + Hex(data) + " inside channel message " + Hex(status));
        }
    } else if (status == 0xF0 || status == 0xF7 || status == kMeta) {
        // System Exclusive and meta events cancel running status.
        track.running = 0;
        if (status == kMeta)
            event.metaType = Byte(track);
        event.length = Number(track);
        event.dataAt = track.pos;
        // pos is never past end here, so the subtraction cannot wrap; once this holds, ByteAt may
        // be asked for any byte of the event's data.
        if (event.length > track.end - track.pos)
            throw Malformed(event.offset, track.number,
                            "the event's " + std::to_string(event.length) + " bytes run past the track's end");
        track.pos += event.length;
        // May move the window to the end of a long message, so that FeedData has to load its start
        // again. An event without data counts as ending in 0, which leaves a message open.
        const std::uint8_t last = event.length ? ByteAt(track, event.dataAt + event.length - 1) : 0;
        if (status == 0xF0) {
            track.open = last != 0xF7;
        } else if (status == 0xF7) {
            // Taken before open changes, so the packet that closes a message still counts as a
            // continuation. With nothing open, an F7 event is an escape, and passes if it is empty
            // or begins with a status byte.
            event.continuation = track.open;
            if (track.open)
                track.open = last != 0xF7;
            else if (event.length && ByteAt(track, event.dataAt) < 0x80)
                throw Malformed(event.offset, track.number,
                                "a continuation packet (F7) with no System Exclusive begun before it");
        } else if (event.metaType == kEndOfTrack) {
            // Only the next call returns false: the end-of-track event itself is still delivered.
            track.ended = true;
        } else if (event.metaType == kTempo && event.length == 3) {
            // Microseconds per quarter note, high byte first: 07 A1 20 is 500000.
            event.tempo = static_cast<std::uint32_t>(ByteAt(track, event.dataAt)) << 16 |
                          static_cast<std::uint32_t>(ByteAt(track, event.dataAt + 1)) << 8 |
                          ByteAt(track, event.dataAt + 2);
        }
    } else {
        throw Malformed(event.offset, track.number, "status byte " + Hex(status) + " is not an event of a MIDI file");
    }
    track.next = event;
    return true;
}

std::optional<double> CSmfReader::Seconds(std::uint64_t tick) const
{
    // A division of E7 28 is 25 frames of 40 ticks, so 1000 ticks make a second, whatever the
    // tempo.
    if (division_ & 0x8000) {
        // SMPTE: frames a second (negative, 29 for 29.97) and ticks a frame.
        const int frames = -static_cast<std::int8_t>(division_ >> 8);
        const int perFrame = division_ & 0xFF;
        if (frames <= 0 || perFrame == 0)
            return std::nullopt;
        const double rate = frames == 29 ? 30000.0 / 1001.0 : frames;
        return static_cast<double>(tick) / (rate * perFrame);
    }
    if (division_ == 0)
        return std::nullopt;
    // Counts from the last tempo change, so tick must not lie before tempoTick_; Feed's order sees
    // to that. With 480 ticks a quarter and tempo 500000, 960 ticks make 1 second.
    return tempoSeconds_ + static_cast<double>(tick - tempoTick_) * tempo_ / 1e6 / division_;
}

void CSmfReader::FeedData(CSysExSummariser& summariser, Track& track, std::uint64_t at, std::uint64_t length)
{
    // From the track's buffer, refilled as the bytes go.
    summariser.MoveTo(static_cast<std::size_t>(at));
    while (length > 0) {
        // Called for the refill alone; it throws when nothing can be read, so n is at least 1 and
        // the loop ends.
        ByteAt(track, at);
        const auto offset = static_cast<std::size_t>(at - track.bufferAt);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(track.bufferLength - offset, length));
        summariser.Add(track.buffer.data() + offset, n);
        at += n;
        length -= n;
    }
}

// Merges the tracks into one stream by time. The queue holds the next event of each track that
// still has one, and a track is read on only after that event was handled. Tempo changes and
// System Exclusive act; other events just move their track on. A tempo from one track applies to
// them all, which is why time order matters.
void CSmfReader::Feed(CSysExSummariser& summariser, const std::atomic<bool>& cancelled)
{
    // 120 quarter notes a minute, the standard's tempo until a file sets one.
    tempo_ = 500000;
    tempoTick_ = 0;
    tempoSeconds_ = 0;
    // The tracks share the budget equally within the two limits; the inner max avoids dividing by
    // zero when there are no tracks.
    const std::size_t bufferSize =
        std::clamp(kBufferBudget / std::max<std::size_t>(tracks_.size(), 1), kMinBuffer, kMaxBuffer);
    // The next event of every track, earliest first; of events at one tick, the lower track's.
    using Key = std::pair<std::uint64_t, std::size_t>;
    std::priority_queue<Key, std::vector<Key>, std::greater<Key>> queue;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        Reset(tracks_[i], bufferSize);
        if (ReadEvent(tracks_[i]))
            queue.push({tracks_[i].next.tick, i});
    }
    // A cancel is noticed between events, so the data of an event being fed is finished first.
    while (!queue.empty() && !cancelled) {
        const std::size_t i = queue.top().second;
        queue.pop();
        Track& track = tracks_[i];
        // A copy, since ReadEvent below overwrites track.next.
        const Event event = track.next;
        if (event.status == kMeta && event.metaType == kTempo && event.length == 3 && !(division_ & 0x8000)) {
            // The time up to here is worked out with the old tempo, so tempoTick_ and tempo_
            // change afterwards. At 480 ticks a quarter, a change to 250000 at tick 960 sets 1
            // second, and tick 1440 is then 1.25.
            tempoSeconds_ = Seconds(event.tick).value_or(0);
            tempoTick_ = event.tick;
            tempo_ = event.tempo;
        } else if (event.status == 0xF0 || event.status == 0xF7) {
            // A continuation keeps the start time of the packet that began the message.
            if (!event.continuation) {
                startTicks_ = event.tick;
                startSeconds_ = Seconds(event.tick);
            }
            if (event.status == 0xF0) {
                // The F0 is the event's status, not part of its data, so it is fed apart, at its
                // own offset; FeedData then moves past the length bytes between them.
                const std::uint8_t start = 0xF0;
                summariser.MoveTo(static_cast<std::size_t>(event.offset));
                summariser.Add(&start, 1);
            }
            FeedData(summariser, track, event.dataAt, event.length);
        }
        if (ReadEvent(track))
            queue.push({track.next.tick, i});
    }
    for (Track& track : tracks_)
        track.buffer = {};
}
