#include "app/headless/CSendCheck.h"

#include "app/headless/CHeadlessRunner.h"
#include "app/headless/CRemovedAtEnd.h"
#include "engine/CMidi.h"
#include "settings/CSettings.h"
#include "summary/CMessageComparison.h"
#include "summary/CSysExFileCheck.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

namespace {

// A name in folder that no file has yet.
std::filesystem::path NewFileIn(const std::filesystem::path& folder)
{
    std::random_device seed;
    std::mt19937_64 random(seed() ^
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::error_code error;
    for (;;) {
        std::filesystem::path path = folder / ("varnholt-verify-" + std::to_string(random()) + ".syx");
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
            return path;
    }
}

// The complete messages of the file at path, in order; nothing after err was told why not.
// Memory grows with the file: a bank dump, which an instrument answers with, is small.
std::optional<std::vector<CMessageComparison::Message>> ReadMessages(const std::string& path, std::ostream& err)
{
    std::vector<CMessageComparison::Message> messages;
    // On the file worker's thread; this one only waits until it is done.
    auto each = [&messages](const SysExSummary::Message&, const std::vector<std::uint8_t>& bytes) {
        messages.push_back(bytes);
        return true;
    };
    const CSysExFileCheck check(path, {}, {}, false, each, true);
    while (!check.Wait(CMidi::kFileAnswerTime)) {}
    if (!check.Summary()) {
        err << "varnholt: " << check.FailureText() << '\n';
        return std::nullopt;
    }
    return messages;
}

}  // namespace

CSendCheck::CSendCheck(CMidiDriver& driver, std::string settingsPath, std::string tempFolder, std::ostream& out,
                       std::ostream& err, bool progress)
    : driver_(driver),
      settingsPath_(std::move(settingsPath)),
      tempFolder_(std::move(tempFolder)),
      out_(out),
      err_(err),
      progress_(progress)
{
}

int CSendCheck::Run(const CommandLine& commandLine)
{
    const std::string& name = commandLine.verify.value_or(std::string());
    {
        // Known before anything is sent: a restore without a way to check it is not started.
        const CSettings settings(settingsPath_);
        std::string names;
        bool found = false;
        for (const CSettings::Command& command : settings.ReadCommands()) {
            found = found || command.name == name;
            names += (names.empty() ? "'" : ", '") + command.name + "'";
        }
        if (!found) {
            err_ << "varnholt: --verify '" << name << "' is not a stored command ("
                 << (names.empty() ? "there are none" : "they are " + names) << ")\n";
            return CommandLine::kExitBadOption;
        }
    }

    if (tempFolder_.empty()) {
        err_ << "varnholt: --verify: there is no temporary folder to receive the answer into\n";
        return CommandLine::kExitCannotStart;
    }

    {
        CHeadlessRunner sender(driver_, settingsPath_, out_, err_, progress_);
        if (const int status = sender.Send(commandLine); status != CommandLine::kExitNormal)
            return status;
    }

    const std::filesystem::path answerPath = NewFileIn(std::filesystem::path(tempFolder_));
    const CRemovedAtEnd removed(answerPath);
    CommandLine receive = commandLine;
    receive.action = CommandLine::Action::Receive;
    receive.modePath = answerPath.string();
    receive.request = name;
    {
        // The answer's summary is not the result; what the receive has to say goes to err.
        std::ostringstream summary;
        CHeadlessRunner receiver(driver_, settingsPath_, summary, err_, progress_);
        if (const int status = receiver.Receive(receive); status != CommandLine::kExitNormal)
            return status;
    }

    const std::optional<std::vector<CMessageComparison::Message>> sent = ReadMessages(commandLine.modePath, err_);
    const std::optional<std::vector<CMessageComparison::Message>> answer = ReadMessages(receive.modePath, err_);
    if (!sent || !answer)
        return CommandLine::kExitCannotStart;
    const std::vector<CMessageComparison::Difference> differences = CMessageComparison::Compare(*sent, *answer);
    out_ << (differences.empty() ? std::string(CMessageComparison::kSameText) + "\n"
                                 : CMessageComparison::Text(differences, *sent, *answer))
         << std::flush;
    if (!out_) {
        err_ << "varnholt: the result could not be written to the standard output\n";
        return CommandLine::kExitCannotStart;
    }
    return differences.empty() ? CommandLine::kExitNormal : CommandLine::kExitCannotStart;
}
