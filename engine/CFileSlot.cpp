#include "engine/CFileSlot.h"

#include "engine/platform/CDispatcher.h"
#include "engine/platform/CFile.h"

#include <system_error>
#include <utility>

CFileSlot::CFileSlot(CDispatcher& dispatcher, CUserMessages& messages, const void* owner, CEvent& fileEvent,
                     std::function<void(std::uint64_t id)> news)
    : dispatcher_(dispatcher), messages_(messages), owner_(owner), fileEvent_(fileEvent), news_(std::move(news))
{
}

void CFileSlot::Show(const std::string& text, MessageBoxType type)
{
    dispatcher_.PostTask(owner_, [this, text, type] { messages_.Show(text, type); });
}

void CFileSlot::ShowNotice(const std::string& text, MessageBoxType type)
{
    dispatcher_.PostTask(owner_, [this, text, type] {
        ++notices_;
        messages_.Show(text, type);
    });
}

std::string CFileSlot::NotAnsweringText(const std::string& path)
{
    return "File could not be opened: \"" + path +
           "\" does not answer (a network folder that hangs, say). Choose a file on another drive.";
}

std::string CFileSlot::OpenFailureText(const std::string& path, const CFileException& error)
{
    if (error.m_busy)
        return "File could not be opened: \"" + path +
               "\" is being received into by another copy of the program. Wait until that receive has ended, "
               "or choose another file.";
    if (error.m_notRegularFile)
        return "File could not be opened: \"" + path +
               "\" is not a regular file (a pipe or a device, say), whose data may never end or come.";
    return "File could not be opened: " + std::to_string(error.m_cause) + " " + error.Detail();
}

int CFileSlot::Open(const std::string& name, Use use, const Await& await, std::uint64_t& length)
{
    std::uint64_t id = 0;
    CFileWorker::Opener opener;
    {
        std::lock_guard guard(lock_);
        // A second writer would cut it short, and a reader would get it half written.
        if (finishing_.Writes(name)) {
            Show("\"" + name + "\" is still being written. Wait until it is complete, or choose another file.",
                 MB_ICONEXCLAMATION);
            return 0;
        }
        id = ++id_;
        opener = opener_;
    }
    // The worker tells the sender of every step, and the UI thread only of what it must act on:
    // a written file's failure and its end, and the end of a copy's reading.
    auto changed = [this, id, use, failureTold = false](const CFileWorker::Progress& progress) mutable {
        fileEvent_.Set();
        const bool failureNews = progress.failed && !failureTold;
        failureTold = failureTold || progress.failed;
        if ((use == Use::Receive && (failureNews || progress.closed)) || (use == Use::Copy && progress.idle))
            dispatcher_.PostTask(owner_, [this, id] { news_(id); });
    };
    std::unique_ptr<CFileWorker> file;
    try {
        // A receive writes a replacement, so that its target stays as it was until something
        // complete has arrived.
        file = std::make_unique<CFileWorker>(
            name, use == Use::Receive ? CFile::modeReplace | CFile::modeWrite : CFile::modeRead, changed, opener);
    } catch (const std::system_error& error) {
        Show("File could not be opened: " + std::to_string(CFileException::genericException) + " (" + name + ": " +
                 error.code().message() + ")",
             MB_ICONHAND);
        return 0;
    }
    // A send's progress wants the file's length; it is read with the open, by the worker.
    auto size = std::make_shared<std::uint64_t>(0);
    if (use == Use::Send)
        file->Queue([size](CFile& f) { *size = f.GetLength(); });
    if (use != Use::Copy) {
        // The copy's job waits for the open itself, and a failure is shown at its end.
        if (!await(*file)) {
            if (dispatcher_.IsUiThread())
                Show(NotAnsweringText(name), MB_ICONHAND);
            return 0;  // on the sender: stopped
        }
        if (const std::optional<CFileException> error = file->Error()) {
            Show(OpenFailureText(name, *error), MB_ICONHAND);
            return 0;
        }
    }
    length = *size;
    std::lock_guard guard(lock_);
    file_ = std::move(file);
    writeError_.Rearm();
    return 1;
}

void CFileSlot::Close(const Receipt& receipt, const Await& await)
{
    std::unique_ptr<CFileWorker> file;
    std::uint64_t id = 0;
    bool errorShown = false;
    std::shared_ptr<std::atomic<std::uint64_t>> kept;
    {
        std::lock_guard guard(lock_);
        file = std::move(file_);
        id = id_;
        errorShown = writeError_.Shown();
        writeError_.Rearm();
        kept = kept_;
    }
    if (!file)
        return;
    const std::uint64_t keep = receipt.keep;
    const std::uint64_t unfinished = receipt.unfinished;
    if (file->ForWriting()) {
        // After every write: the complete messages replace the target, and an unfinished one
        // after them is cut off; with none, the target stays as it was.
        file->Queue([keep, kept](CFile& f) {
            f.Commit(keep);
            kept->store(keep);
        });
    }
    file->Close();
    // A file read has nothing to keep: one that does not close at once is left to its worker,
    // which closes it once its call returns.
    if (!file->ForWriting()) {
        if (dispatcher_.IsUiThread())
            file->WaitIdle(kReadCloseTime);
        else
            await(*file);
        return;
    }
    // A stall says it in its own message, and a file that failed keeps the old one: nothing of
    // this receive was put in place, so its unfinished end is not worth a word.
    const auto showLeftOut = [&] {
        Show("The unfinished message of " + std::to_string(unfinished) + " bytes at the end was left out.",
             MB_ICONEXCLAMATION);
    };
    if (!file->WaitIdle(kAnswerTime)) {
        if (keep > 0 && unfinished > 0 && !receipt.stalled && !errorShown)
            showLeftOut();
        ShowNotice("\"" + file->Path() +
                       "\" is still being written: it does not answer (a network folder that hangs, say). The "
                       "program goes on writing it and says when it is complete; keep the program open until then.",
                   MB_ICONEXCLAMATION);
        std::lock_guard guard(lock_);
        finishing_.Add(CFinishingFiles::File{id, std::move(file), keep});
        return;
    }
    // The last bytes of a received file may only fail here (a full disk, a network folder).
    if (const std::optional<CFileException> error = file->Error(); error && !errorShown)
        Show("Error writing to File " + std::to_string(error->m_cause) + " " + error->Detail(), MB_ICONHAND);
    else if (!error && keep > 0 && unfinished > 0 && !receipt.stalled)
        showLeftOut();
    else if (!error && keep == 0 && unfinished > 0 && !receipt.stalled)
        Show("Nothing complete was received, so \"" + file->Path() + "\" was not written: the unfinished message of " +
                 std::to_string(unfinished) + " bytes was left out.",
             MB_ICONEXCLAMATION);
}

bool CFileSlot::IsOpen() const
{
    std::lock_guard guard(lock_);
    return file_ != nullptr;
}

std::uint64_t CFileSlot::Id() const
{
    std::lock_guard guard(lock_);
    return id_;
}

bool CFileSlot::IsCurrent(std::uint64_t id) const
{
    std::lock_guard guard(lock_);
    return file_ && id == id_;
}

CFileWorker* CFileSlot::Worker() const
{
    std::lock_guard guard(lock_);
    return file_.get();
}

bool CFileSlot::Idle() const
{
    std::lock_guard guard(lock_);
    return file_ && file_->State().idle;
}

bool CFileSlot::ForWriting() const
{
    std::lock_guard guard(lock_);
    return file_ && file_->ForWriting();
}

bool CFileSlot::Queue(CFileWorker::Job job)
{
    std::lock_guard guard(lock_);
    if (!file_)
        return false;
    file_->Queue(std::move(job));
    return true;
}

std::optional<CFileException> CFileSlot::Error() const
{
    std::lock_guard guard(lock_);
    return file_ ? file_->Error() : std::nullopt;
}

bool CFileSlot::WriteFailed()
{
    std::lock_guard guard(lock_);
    const std::optional<CFileException> error = file_ ? file_->Error() : std::nullopt;
    if (error && writeError_.First())
        Show("Error writing to File " + std::to_string(error->m_cause) + " " + error->Detail(), MB_ICONHAND);
    return error.has_value();
}

bool CFileSlot::WriteFailureShown() const
{
    std::lock_guard guard(lock_);
    return writeError_.Shown();
}

bool CFileSlot::ShowReadFailure()
{
    std::lock_guard guard(lock_);
    const std::optional<CFileException> error = file_ ? file_->Error() : std::nullopt;
    if (error && !file_->State().opened)
        Show(OpenFailureText(file_->Path(), *error), MB_ICONHAND);
    else if (error)
        Show("Error reading from File " + std::to_string(error->m_cause) + " " + error->Detail(), MB_ICONHAND);
    return error.has_value();
}

void CFileSlot::TellFinished(std::uint64_t id)
{
    std::optional<CFinishingFiles::File> done;
    {
        std::lock_guard guard(lock_);
        done = finishing_.TakeClosed(id);
    }
    if (!done)
        return;
    if (const std::optional<CFileException> error = done->worker->Error())
        Show("\"" + done->worker->Path() + "\" could not be written to the end: Error writing to File " +
                 std::to_string(error->m_cause) + " " + error->Detail() +
                 ". Receive the dump again into a file on another drive.",
             MB_ICONHAND);
    else if (done->keep == 0)
        Show("\"" + done->worker->Path() + "\" was not written: nothing complete was received.", MB_ICONEXCLAMATION);
    else
        ShowNotice("\"" + done->worker->Path() + "\" is complete now.", MB_OK);
}

bool CFileSlot::IsFinishing() const
{
    std::lock_guard guard(lock_);
    return finishing_.Any();
}

void CFileSlot::AbandonFinishing()
{
    std::lock_guard guard(lock_);
    finishing_.Clear();
}

void CFileSlot::ResetKept()
{
    std::lock_guard guard(lock_);
    kept_ = std::make_shared<std::atomic<std::uint64_t>>(0);
}

std::uint64_t CFileSlot::Kept() const
{
    std::lock_guard guard(lock_);
    return kept_->load();
}

void CFileSlot::SetOpener(CFileWorker::Opener opener)
{
    std::lock_guard guard(lock_);
    opener_ = std::move(opener);
}

CFileWorker::Opener CFileSlot::Opener() const
{
    std::lock_guard guard(lock_);
    return opener_;
}
