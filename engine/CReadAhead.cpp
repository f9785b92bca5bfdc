/*
 * Feeds Read from two buffers: piece_, which the reading thread copies out, and next_, which the
 * worker fills. They are swapped only once await reports the worker idle, so neither thread
 * touches the other's buffer.
 */
#include "engine/CReadAhead.h"

#include "engine/platform/CFile.h"
#include "engine/platform/CFileWorker.h"

#include <algorithm>

void CReadAhead::Reset()
{
    piece_.clear();
    offset_ = 0;
    next_ = std::make_shared<std::vector<std::uint8_t>>();
    nextQueued_ = false;
    atEnd_ = false;
}

void CReadAhead::QueueNext(CFileWorker& file)
{
    nextQueued_ = true;
    // The task holds its own reference to the buffer, so one still queued when Reset replaces
    // next_ writes into the old vector.
    file.Queue([piece = next_](CFile& f) {
        piece->resize(kPieceSize);
        piece->resize(f.Read(piece->data(), piece->size()));
    });
}

std::size_t CReadAhead::Read(CFileWorker& file, std::uint8_t* buffer, std::size_t count,
                             const std::function<bool(const CFileWorker&)>& await, Stop& stop)
{
    stop = Stop::None;
    std::size_t done = 0;
    while (done < count) {
        if (offset_ < piece_.size()) {
            const std::size_t n = std::min(count - done, piece_.size() - offset_);
            std::copy_n(piece_.begin() + static_cast<std::ptrdiff_t>(offset_), n, buffer + done);
            offset_ += n;
            done += n;
            continue;
        }
        if (atEnd_)
            break;
        if (!nextQueued_)
            QueueNext(file);
        if (!await(file)) {
            stop = Stop::NoAnswer;
            return done;
        }
        if (file.Error()) {
            stop = Stop::ReadError;
            return done;
        }
        piece_.swap(*next_);
        offset_ = 0;
        nextQueued_ = false;
        // A short piece marks the end. A file of exactly 65536 bytes gives one full piece, then an
        // empty one that ends it.
        atEnd_ = piece_.size() < kPieceSize;
        if (!atEnd_)
            QueueNext(file);  // read while this piece goes out
    }
    return done;
}
