/*
 * Collects chosen messages as a reader hands them over one by one, and puts them into a byte
 * vector, one file, or a file each. The factories fill a State and a shared Outcome; TakeSink
 * moves the State into a callback that does the writing, and Result reads the Outcome the callback
 * filled. The sink answers false to report a failure. No lock guards the Outcome, so Result must
 * wait until the sink has finished.
 */
#include "summary/CMessagePick.h"

#include "engine/platform/CFile.h"
#include "engine/platform/CFileException.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

// The sink's: the files it writes and what it has done; the outcome is shared with the owner.
struct CMessagePick::State {
    Into into = Into::Memory;
    // Ordered, so the last element is the highest number: its arrival is what completes the single
    // file.
    std::set<std::size_t> numbers;
    std::string path;  // the file, or the folder
    std::string stem;
    bool replace = false;
    std::set<std::string> used;
    std::unique_ptr<CFile> file;  // Into::File, from the first picked message to the last
    std::uint64_t length = 0;
    bool failed = false;
    std::shared_ptr<Outcome> outcome;
};

namespace {

std::string Failure(const CFileException& e)
{
    return std::to_string(e.m_cause) + " (" + e.Detail() + ")";
}

}  // namespace

// The outcome has two owners, this object and the state, so it outlives the sink that fills it.
CMessagePick::CMessagePick(Into into, std::set<std::size_t> numbers, std::string path, std::string stem, bool replace)
    : into_(into), wanted_(numbers.size()), state_(std::make_shared<State>()), outcome_(std::make_shared<Outcome>())
{
    state_->into = into;
    state_->numbers = std::move(numbers);
    state_->path = std::move(path);
    state_->stem = std::move(stem);
    state_->replace = replace;
    state_->outcome = outcome_;
}

CMessagePick CMessagePick::IntoMemory(std::set<std::size_t> numbers)
{
    return CMessagePick(Into::Memory, std::move(numbers), {}, {}, false);
}

CMessagePick CMessagePick::IntoFile(std::set<std::size_t> numbers, std::string path)
{
    return CMessagePick(Into::File, std::move(numbers), std::move(path), {}, false);
}

CMessagePick CMessagePick::IntoFolder(std::set<std::size_t> numbers, std::string folder, std::string stem, bool replace)
{
    return CMessagePick(Into::Folder, std::move(numbers), std::move(folder), std::move(stem), replace);
}

std::string CMessagePick::SplitName(const SysExSummary::Message& message, const std::string& stem,
                                    std::set<std::string>& used)
{
    std::string name;
    if (message.names.size() == 1) {
        for (const char ch : message.names.front()) {
            // Unsigned, as a plain char may be negative: a byte of 80 or above would otherwise
            // count as below 20 and become '_'.
            const auto byte = static_cast<unsigned char>(ch);
            name += byte < 0x20 || std::string_view("/\\:*?\"<>|").find(ch) != std::string_view::npos ? '_' : ch;
        }
        // Blanks and dots go from the front but only blanks from the end: " .Bass/1 " becomes
        // "Bass_1". A name of nothing but blanks and dots ends empty and takes the stem instead.
        const std::size_t first = name.find_first_not_of(" .");
        const std::size_t last = name.find_last_not_of(' ');
        name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    }
    // Room for '-', the 20 digits of the largest 64-bit number and the ending zero. The width of 3
    // is a minimum: 7 gives "-007", 1234 gives "-1234".
    char number[24];
    std::snprintf(number, sizeof number, "-%03zu", message.number);
    if (name.empty())
        name = stem + number;
    else if (used.count(name))
        name += number;
    used.insert(name);
    return name;
}

bool CMessagePick::WriteSplitFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool replace)
{
    if (replace) {
        CFile file(path, CFile::modeWrite | CFile::modeReplace);
        file.Write(bytes.data(), bytes.size());
        file.Commit(bytes.size());
        file.Close();
        return true;
    }
    // Created here or not at all: a file that appeared since the user chose the folder is
    // never overwritten.
    std::optional<CFile> file;
    try {
        file.emplace(path, CFile::modeWrite | CFile::modeCreateNew);
    } catch (const CFileException& e) {
        // Only a name already taken is an answer; any other failure to open goes on to the caller.
        if (e.m_lOsError == EEXIST)
            return false;
        throw;
    }
    try {
        file->Write(bytes.data(), bytes.size());
        file->Close();
    } catch (const CFileException&) {
        // The part written is this call's own file: it goes, so that no half message is left.
        file.reset();
        // The file is let go first, since Windows may refuse to remove an open one. An error of
        // the removal is dropped, so that the caller gets the write's own exception.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
    return true;
}

CSysExFileCheck::MessageSink CMessagePick::TakeSink()
{
    // The sink owns the state: its files are closed where it goes, on the worker's thread.
    return [state = std::move(state_)](const SysExSummary::Message& message, const std::vector<std::uint8_t>& bytes) {
        if (!state->numbers.count(message.number))
            return true;
        Outcome& out = *state->outcome;
        if (state->failed)
            return false;
        switch (state->into) {
        case Into::Memory:
            out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
            break;
        case Into::File:
            try {
                if (!state->file)
                    state->file = std::make_unique<CFile>(state->path, CFile::modeWrite | CFile::modeReplace);
                state->file->Write(bytes.data(), bytes.size());
                state->length += bytes.size();
                // The highest number commits the total: messages of 10 and 20 bytes commit 30. If
                // it never comes, the file goes uncommitted with the state.
                if (message.number == *state->numbers.rbegin()) {
                    state->file->Commit(state->length);
                    state->file->Close();
                    state->file.reset();
                    out.written.push_back(state->path);
                }
            } catch (const CFileException& e) {
                out.error = "\"" + state->path + "\" could not be written: " + Failure(e);
                state->failed = true;
                state->file.reset();
                return false;
            }
            break;
        case Into::Folder: {
            // SplitName notes the name as used before the write, so a later message of that name
            // gets its number even when this file is not written.
            const std::string path =
                (std::filesystem::path(state->path) / (SplitName(message, state->stem, state->used) + ".syx")).string();
            try {
                if (!WriteSplitFile(path, bytes, state->replace)) {
                    out.existing.emplace_back(message.number, path);
                    break;
                }
                out.written.push_back(path);
            } catch (const CFileException& e) {
                out.error = "Message " + std::to_string(message.number) + " was not written: " + Failure(e);
                state->failed = true;
                return false;
            }
            break;
        }
        }
        ++out.picked;
        return true;
    };
}

// Const, yet it may set the error in the shared outcome. An error from the sink is kept.
const CMessagePick::Outcome& CMessagePick::Result() const
{
    Outcome& out = *outcome_;
    if (out.error.empty() && out.picked + out.existing.size() < wanted_)
        out.error = "The file no longer holds the " + std::to_string(wanted_) +
                    " messages chosen: it has changed since it was read. " +
                    (into_ == Into::Folder ? "The others were not written." : "Nothing was written.");
    return out;
}
