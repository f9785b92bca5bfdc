#include "summary/CSysExFileCheck.h"

#include "engine/CMidi.h"
#include "summary/CSysExSummariser.h"

#include <vector>

CSysExFileCheck::CSysExFileCheck(std::string path, std::function<void()> ready, const CFileWorker::Opener& opener,
                                 bool listMessages)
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
    worker_.Queue([shared = shared_, listMessages](CFile& file) {
        CSysExSummariser summariser(listMessages);
        std::vector<std::uint8_t> piece(kReadPiece);
        for (;;) {
            if (shared->cancelled)
                return;
            const std::size_t n = file.Read(piece.data(), piece.size());
            summariser.Add(piece.data(), n);
            shared->bytesRead += n;
            if (n < piece.size())
                break;
        }
        shared->summary = summariser.Finish();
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
    if (!Done() || !shared_->read)
        return std::nullopt;
    return shared_->summary;
}

std::string CSysExFileCheck::FailureText() const
{
    const std::optional<CFileException> error = worker_.Error();
    if (!error)
        return {};
    if (!worker_.State().opened)
        return CMidi::OpenFailureText(Path(), *error);
    return "Error reading from File " + std::to_string(error->m_cause) + " " + error->Detail();
}
