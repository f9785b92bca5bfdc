#include "summary/CSysExJoin.h"

#include "summary/CSysExFileCheck.h"

#include <chrono>
#include <optional>

using namespace std::chrono_literals;

namespace {

std::string Failure(const CFileException& e)
{
    return std::to_string(e.m_cause) + " (" + e.Detail() + ")";
}

}  // namespace

CSysExJoin::CSysExJoin(std::vector<std::string> sources, const std::string& target, std::function<void()> ready,
                       const CFileWorker::Opener& opener)
    : shared_(std::make_shared<Shared>()),
      worker_(target, CFile::modeWrite | CFile::modeReplace, [shared = shared_](const CFileWorker::Progress& progress) {
          // Under the worker's lock, so never after the destructor has returned.
          if (progress.closed && progress.idle && !shared->told.exchange(true) && shared->ready)
              shared->ready();
      })
{
    shared_->ready = std::move(ready);
    worker_.Queue([shared = shared_, sources = std::move(sources), target, opener](CFile& file) {
        Outcome& out = shared->outcome;
        std::optional<CFileException> writeError;
        for (const std::string& source : sources) {
            const auto each = [&](const SysExSummary::Message&, const std::vector<std::uint8_t>& bytes) {
                if (shared->cancelled)
                    return false;
                try {
                    file.Write(bytes.data(), bytes.size());
                } catch (const CFileException& e) {
                    writeError = e;
                    return false;
                }
                out.bytes += bytes.size();
                ++out.messages;
                return true;
            };
            std::optional<SysExSummary> summary;
            {
                const CSysExFileCheck check(source, {}, opener, false, each, true);
                // This is the worker's thread: it may wait. The sink writes to file until the check
                // is done, so that is waited for even after the owner's end, which the sink sees.
                while (!check.Wait(100ms)) {}
                if (writeError) {
                    out.error =
                        "\"" + target + "\" could not be written: " + Failure(*writeError) + "; it was left as it was.";
                    return;
                }
                if (shared->cancelled)
                    return;
                summary = check.Summary();
                if (!summary) {
                    out.error = check.FailureText() + "; \"" + target + "\" was left as it was.";
                    return;
                }
            }
            // Of a MIDI file, only its SysEx events count: its other events are no bytes left out.
            if (summary->unterminatedCount || summary->strayBytes || summary->realTimeInSysEx || summary->shortMessages)
                out.leftOut.push_back(source);
        }
        if (out.bytes == 0) {
            out.error = "No complete System Exclusive message was found; \"" + target + "\" was not written.";
            return;
        }
        try {
            file.Commit(out.bytes);
        } catch (const CFileException& e) {
            out.error = "\"" + target + "\" could not be written: " + Failure(e) + "; it was left as it was.";
        }
    });
    worker_.Close();
}

CSysExJoin::~CSysExJoin()
{
    shared_->cancelled = true;
}

bool CSysExJoin::Done() const
{
    const CFileWorker::Progress progress = worker_.State();
    return progress.closed && progress.idle;
}

const CSysExJoin::Outcome& CSysExJoin::Result() const
{
    Outcome& out = shared_->outcome;
    // A target that could not be opened or closed.
    if (out.error.empty())
        if (const std::optional<CFileException> error = worker_.Error())
            out.error = "\"" + worker_.Path() + "\" could not be written: " + Failure(*error) + ".";
    return out;
}
