#include "app/headless/CHeadlessRunner.h"

#include "app/headless/CRemovedAtEnd.h"
#include "app/headless/PortChoice.h"
#include "engine/CIdentityQuery.h"
#include "engine/mididriver/CMidiDriver.h"
#include "engine/mididriver/MidiPortNames.h"
#include "engine/platform/CFile.h"
#include "engine/platform/CFileException.h"
#include "engine/platform/CStopSignals.h"
#include "engine/platform/Messages.h"
#include "hextext/HexText.h"
#include "settings/CSettings.h"
#include "settings/CableRateSetting.h"
#include "summary/CMessagePick.h"
#include "summary/CSmfReader.h"
#include "summary/CSysExFileCheck.h"
#include "summary/IdentityReplyText.h"
#include "summary/SysExMessageList.h"
#include "summary/SysExSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>

namespace {

constexpr auto kPumpSlice = std::chrono::milliseconds(20);

std::vector<std::string> PortNames(CMidiDriver& driver, bool input)
{
    return input ? InputPortNames(driver) : OutputPortNames(driver);
}

// The summary of the file at path, read by a file worker in pieces. A file that does not answer
// (a network folder that hangs: no byte read for kFileAnswerTime) is waited for as long as it
// takes, and err says so once. Nothing after the failure was written to err.
// each: called on the file worker's thread with every message as it is read (see
// CSysExFileCheck::MessageSink).
std::optional<SysExSummary> ReadSummary(const std::string& path, std::ostream& err,
                                        CSysExFileCheck::MessageSink each = {})
{
    const CSysExFileCheck check(path, {}, {}, false, std::move(each));
    std::uint64_t before = 0;
    bool told = false;
    while (!check.Wait(CMidi::kFileAnswerTime)) {
        const std::uint64_t read = check.BytesRead();
        if (read == before && !told) {
            err << "varnholt: \"" << path << "\" does not answer (a network folder that hangs, say); waiting for it\n"
                << std::flush;
            told = true;
        }
        before = read;
    }
    std::optional<SysExSummary> summary = check.Summary();
    if (!summary)
        err << "varnholt: " << check.FailureText() << '\n';
    return summary;
}

// A name for a send's picked messages in the system's folder for temporary files, which is local,
// that no other send has.
std::string SendFileName()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "varnholt-send-%08x%08x.syx", random(), random());
    return ((error ? std::filesystem::path(".") : folder) / name).string();
}

// Writes a mode's result to out; false, once err has said so, when it could not be written whole
// (a full disk, a closed pipe).
bool WriteResult(std::ostream& out, std::ostream& err, const std::string& text)
{
    out << text << std::flush;
    if (out)
        return true;
    err << "varnholt: the result could not be written to the standard output\n";
    return false;
}

}  // namespace

CHeadlessRunner::CHeadlessRunner(CMidiDriver& driver, std::string settingsPath, std::ostream& out, std::ostream& err,
                                 bool progress)
    : driver_(driver),
      settingsPath_(std::move(settingsPath)),
      out_(out),
      err_(err),
      progress_(err, progress),
      messages_(err, [this] { progress_.End(); })
{
}

CHeadlessRunner::~CHeadlessRunner()
{
    EndEngine();
}

void CHeadlessRunner::EndEngine()
{
    engine_.reset();
    dispatcher_.Purge(this);
}

int CHeadlessRunner::List()
{
    for (const bool input : {true, false}) {
        const std::vector<std::string> names = PortNames(driver_, input);
        for (unsigned id = 0; id < names.size(); ++id)
            out_ << (input ? "in " : "out ") << id << ' ' << names[id] << '\n';
    }
    // On stderr: a script reads the ports alone from stdout.
    TellListNotes();
    return WriteResult(out_, err_, std::string()) ? CommandLine::kExitNormal : CommandLine::kExitCannotStart;
}

void CHeadlessRunner::TellListNotes()
{
    for (const std::string& note : driver_.ListNotes())
        err_ << "varnholt: " << note << '\n';
}

std::optional<unsigned> CHeadlessRunner::ChooseDevice(const std::optional<std::string>& wanted, int saved,
                                                      const std::string& savedName, bool input)
{
    const std::vector<std::string> names = PortNames(driver_, input);
    const char* const kind = input ? "input" : "output";
    if (wanted) {
        const PortChoice choice = ChoosePort(*wanted, names, kind);
        if (!choice.deviceId) {
            err_ << "varnholt: " << choice.error << '\n';
            TellListNotes();
        }
        return choice.deviceId;
    }
    // As the window finds it: by its saved name where the file has one, else by its number.
    std::optional<unsigned> found;
    if (!savedName.empty())
        found = FindPortByName(names, savedName, static_cast<unsigned>(saved));
    else if (saved >= 0 && static_cast<std::size_t>(saved) < names.size())
        found = static_cast<unsigned>(saved);
    if (found)
        return found;
    std::vector<unsigned> ids(names.size());
    for (unsigned id = 0; id < ids.size(); ++id)
        ids[id] = id;
    err_ << "varnholt: the saved MIDI " << kind << " ("
         << (savedName.empty() ? std::to_string(saved) : "'" + savedName + "'") << ") is not there; name one with --"
         << (input ? "in" : "out") << ". The " << kind << "s are: " << ListPorts(names, ids) << '\n';
    TellListNotes();
    return std::nullopt;
}

void CHeadlessRunner::ShowSettingsError(const CSettings& settings)
{
    // As in the window: the defaults apply, and the user is told.
    if (const std::string error = settings.LoadError(); !error.empty())
        err_ << "varnholt: " << error << '\n';
}

void CHeadlessRunner::MakeEngine(const CSettings& settings, unsigned inputDevice, unsigned outputDevice)
{
    const CSettings::MidiSetup setup = settings.ReadSetup();
    done_ = false;
    bytes_ = 0;
    systemLoss_ = 0;
    engine_ = std::make_unique<CMidi>(this, dispatcher_, messages_, driver_, inputDevice, outputDevice, setup.blockSize,
                                      setup.blockCount);
}

bool CHeadlessRunner::RunTransfer(bool stopOnSignal)
{
    // The messages that only say how a received file's writing in the background goes report no
    // failure.
    const std::size_t messagesBefore = messages_.Count();
    const auto failures = [&] { return messages_.Count() - messagesBefore - engine_->FileNotices(); };
    while (!done_ && failures() == 0 && !(stopOnSignal && CStopSignals::Caught())) {
        dispatcher_.PumpFor(kPumpSlice);
        progress_.Tick();
    }
    const bool clean = failures() == 0;
    // After a failure the transfer may still hold a port or the file: stop it as the user would,
    // and show what the stop itself reports.
    if (!done_)
        engine_->StopTransfer();
    // A received file that did not close in time is still being written: the program ends only
    // once it is complete (or has failed), so that a script never gets a file cut short.
    while (engine_->IsFileFinishing())
        dispatcher_.PumpFor(kPumpSlice);
    dispatcher_.Pump();
    progress_.End();
    const bool cleanToTheEnd = clean && failures() == 0;
    keptBytes_ = engine_->KeptBytes();
    systemLoss_ = engine_->LastReceiveSystemLoss();
    EndEngine();
    return cleanToTheEnd;
}

int CHeadlessRunner::Send(const CommandLine& commandLine)
{
    const CSettings settings(settingsPath_);
    ShowSettingsError(settings);
    const CSettings::MidiSetup setup = settings.ReadSetup();
    const std::optional<unsigned> output = ChooseDevice(commandLine.outPort, setup.midiOut, setup.midiOutName, false);
    if (!output)
        return CommandLine::kExitCannotStart;

    bool pacedByDefault = false;
    if (commandLine.cableRate == true && !driver_.OutCableRateDefault(*output, pacedByDefault)) {
        std::string name;
        driver_.OutGetDevName(*output, name);
        err_ << "varnholt: --cable-rate on: the output '" << name
             << "' cannot be paced at the MIDI cable's rate (ALSA sequencer ports can)\n";
        return CommandLine::kExitCannotStart;
    }

    // Some of the file's messages, or a MIDI file's SysEx events, are sent from a file of their
    // own, made whole before the send begins: a file that cannot be read whole sends nothing.
    // A signal then ends the send as Stop does, so that the file goes too.
    std::string sendPath = commandLine.modePath;
    std::optional<CStopSignals> signals;
    std::optional<CRemovedAtEnd> picked;
    if (!commandLine.sendMessages.empty() || CSmfReader::HasMidiFileName(commandLine.modePath)) {
        signals.emplace();
        sendPath = SendFileName();
        picked.emplace(sendPath);
        if (!PickMessages(commandLine, sendPath, err_))
            return CommandLine::kExitCannotStart;
        if (const int signal = CStopSignals::Caught())
            return CStopSignals::ExitStatus(signal);
    }

    MakeEngine(settings, static_cast<unsigned>(setup.midiIn), *output);
    // The length comes with WM_SENDLENGTH, once the engine's file worker has opened the file.
    progress_.Start("Sent", std::nullopt);
    // As the window sends: at the rate kept for the port in MIDI Setup, unless --cable-rate says.
    std::optional<bool> cableRate = commandLine.cableRate;
    if (!cableRate) {
        std::string name;
        if (driver_.OutGetDevName(*output, name) == MMSYSERR_NOERROR)
            cableRate = KeptCableRate(settings, name);
    }
    engine_->SetCableRate(cableRate);
    engine_->SetFileName(sendPath);
    // As the window sends: with the saved pause, unless --pause names another.
    if (!commandLine.pauseMs)
        if (const std::string tooLong = CMidi::SavedPauseText(setup.messagePause); !tooLong.empty())
            err_ << "varnholt: " << tooLong << '\n';
    engine_->SetMessagePause(std::chrono::milliseconds(commandLine.pauseMs.value_or(setup.messagePause)));
    engine_->StartSend();
    const bool clean = RunTransfer(signals.has_value());
    if (const int signal = signals ? CStopSignals::Caught() : 0)
        return CStopSignals::ExitStatus(signal);
    return clean ? CommandLine::kExitNormal : CommandLine::kExitCannotStart;
}

bool CHeadlessRunner::PickMessages(const CommandLine& commandLine, const std::string& target, std::ostream& err)
{
    const std::string& path = commandLine.modePath;
    const std::optional<SysExSummary> summary = ReadSummary(path, err);
    if (!summary)
        return false;
    std::set<std::size_t> numbers;
    if (commandLine.sendMessages.empty()) {
        for (std::size_t number = 1; number <= summary->messages; ++number)
            numbers.insert(number);
    }
    for (const auto& [first, last] : commandLine.sendMessages) {
        if (last > summary->messages) {
            err << "varnholt: --messages: message " << std::max(first, summary->messages + 1) << " is not in \"" << path
                << "\", which holds " << summary->messages << (summary->messages == 1 ? " message" : " messages")
                << "; nothing was sent\n";
            return false;
        }
        for (std::size_t number = first; number <= last; ++number)
            numbers.insert(number);
    }
    if (numbers.empty()) {
        err << "varnholt: \"" << path << "\" holds no complete System Exclusive message; nothing was sent\n";
        return false;
    }
    CMessagePick pick = CMessagePick::IntoFile(std::move(numbers), target);
    {
        const CSysExFileCheck check(path, {}, {}, false, pick.TakeSink(), true);
        while (!check.Wait(CMidi::kFileAnswerTime)) {}
        if (!check.Summary() && pick.Result().error.empty()) {
            err << "varnholt: " << check.FailureText() << "; nothing was sent\n";
            return false;
        }
    }
    if (const std::string& error = pick.Result().error; !error.empty()) {
        err << "varnholt: " << error << '\n';
        return false;
    }
    return true;
}

int CHeadlessRunner::Receive(const CommandLine& commandLine)
{
    const CSettings settings(settingsPath_);
    ShowSettingsError(settings);
    const CSettings::MidiSetup setup = settings.ReadSetup();

    // The request: a stored command of that name, else hex text.
    std::vector<std::uint8_t> request;
    ReceiveEnding ending;
    if (commandLine.request) {
        ending.requestName = *commandLine.request;
        std::optional<std::string> text;
        std::string names;
        for (const CSettings::Command& command : settings.ReadCommands()) {
            if (command.name == *commandLine.request && !text)
                text = command.command;
            names += (names.empty() ? "'" : ", '") + command.name + "'";
        }
        if (!text)
            text = NormalisedHexText(*commandLine.request);  // as the command editor suggests it
        if (!text) {
            err_ << "varnholt: --request '" << *commandLine.request
                 << "' is neither hex bytes (such as 'F0 7D 10 11 F7') nor a stored command ("
                 << (names.empty() ? "there are none" : "they are " + names) << ")\n";
            return CommandLine::kExitBadOption;
        }
        request = HexTextToBytes(*text);
    }

    const std::optional<unsigned> input = ChooseDevice(commandLine.inPort, setup.midiIn, setup.midiInName, true);
    if (!input)
        return CommandLine::kExitCannotStart;
    // The output matters only for a request; a saved one that is gone is no reason to fail then.
    unsigned outputDevice = static_cast<unsigned>(setup.midiOut);
    if (!request.empty() || commandLine.outPort) {
        const std::optional<unsigned> output =
            ChooseDevice(commandLine.outPort, setup.midiOut, setup.midiOutName, false);
        if (!output)
            return CommandLine::kExitCannotStart;
        outputDevice = *output;
    }

    // Without a request the user starts the dump on the instrument, which may take a while:
    // then only --timeout gives up.
    const auto milliseconds = [](double seconds) { return std::chrono::milliseconds(std::llround(seconds * 1000.0)); };
    ending.quiet = milliseconds(commandLine.quietStopSeconds);
    if (commandLine.timeoutSeconds)
        ending.noAnswer = milliseconds(*commandLine.timeoutSeconds);
    else if (!request.empty())
        ending.noAnswer = milliseconds(CommandLine::kDefaultAnswerSeconds);
    // A message that never ends would hold off the quiet stop for ever; a script must end.
    ending.stalled = milliseconds(commandLine.timeoutSeconds.value_or(CommandLine::kDefaultAnswerSeconds));

    MakeEngine(settings, *input, outputDevice);
    progress_.Start("Received", std::nullopt);
    engine_->SetFileName(commandLine.modePath);
    // A signal ends the receive as Stop does: what is complete is kept and summarised.
    const CStopSignals signals;
    engine_->StartReceive(request, ending);
    const bool clean = RunTransfer(true);
    const int signal = CStopSignals::Caught();
    const int failed = signal ? CStopSignals::ExitStatus(signal) : CommandLine::kExitCannotStart;
    // A receive whose input dropped bytes has said so, and its summary shows what arrived.
    if (!clean && !signal && systemLoss_ == 0)
        return failed;
    if (keptBytes_ == 0) {
        if (bytes_ == 0)
            err_ << "varnholt: " << SysExSummary::kNothingReceivedText << " '" << commandLine.modePath
                 << "' was not written\n";
        else
            err_ << "varnholt: no complete System Exclusive message was received; '" << commandLine.modePath
                 << "' was not written\n";
        return failed;
    }

    std::optional<SysExSummary> summary = ReadSummary(commandLine.modePath, err_);
    if (!summary)
        return failed;
    summary->bytesLostOnInput = systemLoss_;
    if (!WriteResult(out_, err_, SysExSummaryText(*summary, SysExSummary::kNothingReceivedText)))
        return failed;
    if (signal)
        return failed;
    return clean ? CommandLine::kExitNormal : CommandLine::kExitCannotStart;
}

int CHeadlessRunner::Check(const CommandLine& commandLine, std::ostream& out, std::ostream& err)
{
    using CheckOutput = CommandLine::CheckOutput;
    const std::vector<std::string>& paths = commandLine.checkPaths;
    const bool several = paths.size() > 1;
    bool allClean = true;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        // --messages and --json write each message as it is read, from the file worker's thread
        // (this one only waits, and writes to err alone), so that no list grows with the file.
        bool outFailed = false;
        bool jsonOpen = false;
        std::size_t written = 0;
        CSysExFileCheck::MessageSink each;
        if (commandLine.checkOutput != CheckOutput::Summary)
            each = [&](const SysExSummary::Message& message, const std::vector<std::uint8_t>&) {
                std::string text;
                if (commandLine.checkOutput == CheckOutput::Messages) {
                    text = (several ? path + '\t' : std::string()) + SysExMessageLine(message);
                } else {
                    if (!jsonOpen)
                        text = SysExJsonHead(path);
                    jsonOpen = true;
                    text += SysExJsonMessage(message, written == 0);
                }
                ++written;
                out << text;
                outFailed = !out;
                return !outFailed;
            };
        const std::optional<SysExSummary> summary = ReadSummary(path, err, std::move(each));
        if (outFailed) {
            err << "varnholt: the result could not be written to the standard output\n";
            return CommandLine::kExitCannotStart;
        }
        if (!summary) {
            // A JSON document begun before a read failed still ends as one.
            if (jsonOpen && !WriteResult(out, err, "],\"failed\":true}\n"))
                return CommandLine::kExitCannotStart;
            allClean = false;
            continue;
        }
        std::string text;
        switch (commandLine.checkOutput) {
        case CheckOutput::Summary:
            // Several files: each summary under its path, a blank line between them.
            if (several)
                text = (i == 0 ? "" : "\n") + path + ":\n";
            text += SysExSummaryText(*summary);
            break;
        case CheckOutput::Messages:
            break;
        case CheckOutput::Json:
            text = (jsonOpen ? std::string() : SysExJsonHead(path)) + SysExJsonTail(*summary);
            break;
        }
        if (!WriteResult(out, err, text))
            return CommandLine::kExitCannotStart;
        allClean = allClean && summary->Clean() && summary->messages > 0;
    }
    return allClean ? CommandLine::kExitNormal : CommandLine::kExitCannotStart;
}

int CHeadlessRunner::Split(const CommandLine& commandLine, std::ostream& out, std::ostream& err)
{
    const std::filesystem::path folder = std::filesystem::path(commandLine.intoPath);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        err << "varnholt: --into \"" << commandLine.intoPath << "\" is not a folder\n";
        return CommandLine::kExitCannotStart;
    }
    const std::string stem = std::filesystem::path(commandLine.modePath).stem().string();
    std::set<std::string> used;
    bool allWritten = true;
    bool outFailed = false;
    // On the file worker's thread; this one only waits, and writes to err alone until it ends.
    auto each = [&](const SysExSummary::Message& message, const std::vector<std::uint8_t>& bytes) {
        const std::string path =
            (folder / std::filesystem::path(CMessagePick::SplitName(message, stem, used) + ".syx")).string();
        std::string said;
        try {
            if (CMessagePick::WriteSplitFile(path, bytes, false)) {
                out << path << '\n';
                outFailed = outFailed || !out;
                return true;
            }
            said =
                "varnholt: \"" + path + "\" exists; message " + std::to_string(message.number) + " was not written\n";
        } catch (const CFileException& e) {
            said = "varnholt: message " + std::to_string(message.number) +
                   " was not written: " + std::to_string(e.m_cause) + " " + e.Detail() + "\n";
        }
        err << said;
        allWritten = false;
        return true;
    };
    const CSysExFileCheck check(commandLine.modePath, {}, {}, false, each, true);
    std::uint64_t before = 0;
    bool told = false;
    while (!check.Wait(CMidi::kFileAnswerTime)) {
        if (check.BytesRead() == before && !told) {
            err << "varnholt: \"" << commandLine.modePath << "\" does not answer; waiting for it\n" << std::flush;
            told = true;
        }
        before = check.BytesRead();
    }
    const std::optional<SysExSummary> summary = check.Summary();
    if (!summary) {
        err << "varnholt: " << check.FailureText() << '\n';
        return CommandLine::kExitCannotStart;
    }
    if (summary->messages == 0) {
        err << "varnholt: \"" << commandLine.modePath << "\" holds no complete System Exclusive message\n";
        return CommandLine::kExitCannotStart;
    }
    out << std::flush;
    if (outFailed || !out) {
        err << "varnholt: the result could not be written to the standard output\n";
        return CommandLine::kExitCannotStart;
    }
    return allWritten ? CommandLine::kExitNormal : CommandLine::kExitCannotStart;
}

int CHeadlessRunner::Join(const CommandLine& commandLine, std::ostream& out, std::ostream& err)
{
    const std::string& target = commandLine.modePath;
    std::error_code error;
    if (!commandLine.force &&
        std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(target), error))) {
        err << "varnholt: \"" << target << "\" exists; give --force to replace it\n";
        return CommandLine::kExitCannotStart;
    }
    std::unique_ptr<CFile> file;
    try {
        file = std::make_unique<CFile>(target, CFile::modeWrite | CFile::modeReplace);
    } catch (const CFileException& e) {
        err << "varnholt: " << CMidi::OpenFailureText(target, e) << '\n';
        return CommandLine::kExitCannotStart;
    }
    std::uint64_t written = 0;
    std::size_t messages = 0;
    std::optional<CFileException> writeError;
    bool leftOut = false;
    for (const std::string& path : commandLine.joinPaths) {
        // On the file worker's thread; this one only waits, and the file is its alone meanwhile.
        auto each = [&](const SysExSummary::Message&, const std::vector<std::uint8_t>& bytes) {
            try {
                file->Write(bytes.data(), bytes.size());
            } catch (const CFileException& e) {
                writeError = e;
                return false;
            }
            written += bytes.size();
            ++messages;
            return true;
        };
        std::optional<SysExSummary> summary;
        {
            const CSysExFileCheck check(path, {}, {}, false, each, true);
            while (!check.Wait(CMidi::kFileAnswerTime)) {}
            if (writeError) {
                err << "varnholt: \"" << target << "\" could not be written: " << writeError->m_cause << ' '
                    << writeError->Detail() << "; it was left as it was\n";
                return CommandLine::kExitCannotStart;
            }
            summary = check.Summary();
            if (!summary) {
                err << "varnholt: " << check.FailureText() << "; \"" << target << "\" was left as it was\n";
                return CommandLine::kExitCannotStart;
            }
        }
        // Of a MIDI file, only its SysEx events count: its other events are no bytes left out.
        if (summary->unterminatedCount || summary->strayBytes || summary->realTimeInSysEx || summary->shortMessages) {
            err << "varnholt: \"" << path
                << "\" holds bytes that are not part of a complete System Exclusive message (see --check); "
                   "they were left out\n";
            leftOut = true;
        }
    }
    try {
        file->Commit(written);
        file->Close();
    } catch (const CFileException& e) {
        err << "varnholt: \"" << target << "\" could not be written: " << e.m_cause << ' ' << e.Detail() << '\n';
        return CommandLine::kExitCannotStart;
    }
    if (written == 0) {
        err << "varnholt: no complete System Exclusive message was found; \"" << target << "\" was not written\n";
        return CommandLine::kExitCannotStart;
    }
    if (!WriteResult(out, err,
                     target + ": " + std::to_string(messages) + " messages, " + std::to_string(written) + " bytes\n"))
        return CommandLine::kExitCannotStart;
    return leftOut ? CommandLine::kExitCannotStart : CommandLine::kExitNormal;
}

int CHeadlessRunner::Identify(const CommandLine& commandLine)
{
    const CSettings settings(settingsPath_);
    ShowSettingsError(settings);
    const CSettings::MidiSetup setup = settings.ReadSetup();
    const std::optional<unsigned> input = ChooseDevice(commandLine.inPort, setup.midiIn, setup.midiInName, true);
    if (!input)
        return CommandLine::kExitCannotStart;
    const std::optional<unsigned> output = ChooseDevice(commandLine.outPort, setup.midiOut, setup.midiOutName, false);
    if (!output)
        return CommandLine::kExitCannotStart;

    CIdentityQuery query(driver_, dispatcher_);
    std::optional<CIdentityQuery::Outcome> outcome;
    const std::string failed = query.Start(*input, *output, CIdentityQuery::kWait,
                                           [&outcome](CIdentityQuery::Outcome result) { outcome = std::move(result); });
    if (!failed.empty()) {
        err_ << "varnholt: " << failed << '\n';
        return CommandLine::kExitCannotStart;
    }
    while (!outcome)
        dispatcher_.PumpFor(kPumpSlice);
    if (!outcome->error.empty())
        err_ << "varnholt: " << outcome->error << '\n';
    if (outcome->replies.empty()) {
        err_ << "varnholt: " << kNoIdentityReplyText << '\n';
        // A server that stopped answering meanwhile is a likelier reason: the lists taken anew say so.
        PortNames(driver_, true);
        TellListNotes();
        return CommandLine::kExitCannotStart;
    }
    if (outcome->dropped)
        err_ << "varnholt: " << outcome->dropped << " more answers came and are not shown\n";
    if (!WriteResult(out_, err_, IdentityRepliesText(outcome->replies)))
        return CommandLine::kExitCannotStart;
    return outcome->error.empty() ? CommandLine::kExitNormal : CommandLine::kExitCannotStart;
}

std::intptr_t CHeadlessRunner::HandleMessage(unsigned message, std::uintptr_t, std::intptr_t lParam)
{
    switch (message) {
    case WM_BYTESSENT:
    case WM_BYTESRECEIVED: {
        bytes_ = static_cast<std::uint64_t>(lParam < 0 ? 0 : lParam);
        progress_.Update(bytes_);
        return 0;
    }
    case WM_SENDLENGTH:
        progress_.Start("Sent", static_cast<std::uint64_t>(lParam < 0 ? 0 : lParam));
        return 0;
    case WM_TRANSFERDONE:
        done_ = true;
        return 0;
    default:
        return 0;
    }
}
