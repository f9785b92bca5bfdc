// A send's read-ahead of its file: the piece being cut into chunks, and the next one, which the
// file's worker reads while the piece goes out.
//
// Threading: the reading thread's alone (the sender's, or the UI thread's with no sender);
// Reset is called by whoever opens the file, with the engine's lock held, before reading starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CFileWorker;

class CReadAhead {
public:
    // Bytes the file is read ahead by, in one piece.
    static constexpr std::size_t kPieceSize = std::size_t{64} * 1024;

    // Why a Read ended short of count before the end of the file.
    enum class Stop {
        None,       // it did not: the bytes are all there, or the file has ended
        NoAnswer,   // await gave up (Stop, or the UI thread's bound)
        ReadError,  // the worker reports an error (file.Error())
    };

    // A new file: nothing read yet.
    void Reset();
    // Copies up to count bytes of file to buffer and gives the count (short at the end of the
    // file). await(file) waits for the worker to be idle and is false when it gave up; stop
    // says why a read ended early, in which case the count is not to be used.
    std::size_t Read(CFileWorker& file, std::uint8_t* buffer, std::size_t count,
                     const std::function<bool(const CFileWorker&)>& await, Stop& stop);

private:
    void QueueNext(CFileWorker& file);

    std::vector<std::uint8_t> piece_;
    std::size_t offset_ = 0;
    std::shared_ptr<std::vector<std::uint8_t>> next_ = std::make_shared<std::vector<std::uint8_t>>();
    bool nextQueued_ = false;
    bool atEnd_ = false;
};
