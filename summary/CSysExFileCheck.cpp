/*
 * Queues one job on a file worker that reads a file into a summariser, straight for raw bytes or
 * through CSmfReader for a Standard MIDI File. The job and the owner meet only in the Shared
 * block, which the worker's lambdas hold as well, so a read still under way can outlive the check.
 * The job stores its results there and sets read last; Summary and FailureText take them only
 * after that.
 */
#include "summary/CSysExFileCheck.h"

#include "engine/CMidi.h"
#include "summary/CSmfReader.h"
#include "summary/CSysExSummariser.h"

#include <vector>

CSysExFileCheck::CSysExFileCheck(std::string path, std::function<void()> ready, const CFileWorker::Opener& opener,
                                 bool listMessages, MessageSink each, bool withBytes)
    : shared_(MakeShared(std::move(ready))),
      worker_(
          std::move(path), CFile::modeRead,
          [shared = shared_](const CFileWorker::Progress& progress) {
              // Under the worker's lock, so never after the destructor has returned.
              if (IsDone(progress, *shared) && !shared->told.exchange(true) && shared->ready)
                  shared->ready();
          },
          opener)
{
    worker_.Queue([shared = shared_, listMessages, each = std::move(each), withBytes](CFile& file) {
        bool stopped = false;
        std::optional<CSmfReader> smf;
        // The sink needs the summariser it is passed to, so it goes through this pointer, set
        // before the first byte is added.
        CSysExSummariser* self = nullptr;
        CSysExSummariser summariser(listMessages, [&](SysExSummary::Message& message) {
            if (smf) {
                message.ticks = smf->StartTicks();
                message.seconds = smf->StartSeconds();
            }
            // After a refusal the rest of the piece may still complete messages; stopped keeps
            // them from the sink.
            if (each && !stopped && !each(message, self->MessageBytes())) {
                stopped = true;
                shared->cancelled = true;
            }
        });
        self = &summariser;
        if (withBytes)
            summariser.KeepMessageBytes();
        std::vector<std::uint8_t> piece(kReadPiece);
        std::size_t n = file.Read(piece.data(), piece.size());
        // By its content, not its name: a recording may be saved under any name, and is raw bytes.
        if (CSmfReader::LooksLikeSmf(piece.data(), n)) {
            try {
                smf.emplace(file, shared->bytesRead);
                smf->Feed(summariser, shared->cancelled);
            } catch (const CSmfReader::Malformed& malformed) {
                shared->malformed =
                    "\"" + file.GetFilePath() + "\" is not a Standard MIDI File that can be read: " + malformed.what();
            }
        } else {
            for (;;) {
                if (shared->cancelled)
                    break;
                summariser.Add(piece.data(), n);
                shared->bytesRead += n;
                // A short read means the end of the file: 65546 bytes come as 65536 and 10, and
                // exactly 65536 as 65536 and 0.
                if (n < piece.size())
                    break;
                n = file.Read(piece.data(), piece.size());
            }
        }
        if (stopped && shared->malformed.empty())
            shared->malformed = "the listing of \"" + file.GetFilePath() + "\" was stopped";
        // Cancelled by the destructor: read stays false, so this end does not count as done. A
        // sink's stop goes on instead, to be reported through malformed.
        if (shared->cancelled && !stopped)
            return;
        shared->summary = summariser.Finish();
        // Finish counts up to the last offset fed, which in a MIDI file need not be its end.
        if (smf)
            shared->summary.totalBytes = static_cast<std::size_t>(smf->FileLength());
        shared->read = true;
    });
    worker_.Close();
}

std::shared_ptr<CSysExFileCheck::Shared> CSysExFileCheck::MakeShared(std::function<void()> ready)
{
    // Given before the worker starts, which may call it at once.
    auto shared = std::make_shared<Shared>();
    shared->ready = std::move(ready);
    return shared;
}

CSysExFileCheck::~CSysExFileCheck()
{
    shared_->cancelled = true;
}

bool CSysExFileCheck::IsDone(const CFileWorker::Progress& progress, const Shared& shared)
{
    // Idle alone is not enough, as a cancelled job also leaves the worker idle; a failure counts
    // by itself, since it may keep read from being set.
    return progress.failed || (progress.idle && shared.read);
}

bool CSysExFileCheck::Done() const
{
    return IsDone(worker_.State(), *shared_);
}

bool CSysExFileCheck::Wait(std::chrono::milliseconds timeout) const
{
    // The worker is idle once its read and close are over, or it has failed.
    return worker_.WaitIdle(timeout) && Done();
}

std::optional<SysExSummary> CSysExFileCheck::Summary() const
{
    if (!Done() || !shared_->read || !shared_->malformed.empty())
        return std::nullopt;
    return shared_->summary;
}

std::string CSysExFileCheck::FailureText() const
{
    const std::optional<CFileException> error = worker_.Error();
    if (!error)
        return Done() && shared_->read ? shared_->malformed : std::string();
    if (!worker_.State().opened)
        return CMidi::OpenFailureText(Path(), *error);
    return "Error reading from File " + std::to_string(error->m_cause) + " " + error->Detail();
}
