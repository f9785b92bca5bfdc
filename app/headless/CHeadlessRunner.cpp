#include "app/headless/CHeadlessRunner.h"

#include "app/headless/PortChoice.h"
#include "app/settings/CSettings.h"
#include "commands/HexText.h"
#include "commands/SysExSummary.h"
#include "engine/mididriver/CMidiDriver.h"
#include "engine/mididriver/MidiPortNames.h"
#include "engine/platform/CFile.h"
#include "engine/platform/CFileException.h"
#include "engine/platform/CStopSignals.h"
#include "engine/platform/Messages.h"

#include <cctype>
#include <sstream>

namespace {

constexpr auto kPumpSlice = std::chrono::milliseconds(20);

std::vector<std::string> PortNames(CMidiDriver& driver, bool input)
{
    return input ? InputPortNames(driver) : OutputPortNames(driver);
}

// Hex text as a script writes it: byte pairs of hex digits, apart or separated by blanks.
// The pairs in the form the hex text reader takes ("F0 7D"), or nullopt for any other text.
std::optional<std::string> NormalisedHex(std::string_view text)
{
    std::string digits;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (c != ' ' && c != '\t')
            return std::nullopt;
    }
    if (digits.empty() || digits.size() % 2 != 0)
        return std::nullopt;
    // Each pair must stand apart or together, not split by a blank ("F 07D").
    std::istringstream words{std::string(text)};
    for (std::string word; words >> word;)
        if (word.size() % 2 != 0)
            return std::nullopt;
    std::string pairs;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (i > 0)
            pairs += ' ';
        pairs += digits.substr(i, 2);
    }
    return pairs;
}

// Through the platform's files, which take the UTF-8 path on every system (a C++ stream takes a
// Windows path in the ANSI code page), and refuse what is not a regular file.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path)
{
    try {
        CFile file(path, CFile::modeRead);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetLength()));
        bytes.resize(file.Read(bytes.data(), bytes.size()));
        return bytes;
    } catch (const CFileException&) {
        return std::nullopt;
    }
}

// The length of the file for the progress line; none when it cannot be had (the send says why).
std::optional<std::uint64_t> FileLength(const std::string& path)
{
    try {
        return CFile(path, CFile::modeRead).GetLength();
    } catch (const CFileException&) {
        return std::nullopt;
    }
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
    out_.flush();
    return out_ ? CommandLine::kExitNormal : CommandLine::kExitCannotStart;
}

std::optional<unsigned> CHeadlessRunner::ChooseDevice(const std::optional<std::string>& wanted, int saved,
                                                      const std::string& savedName, bool input)
{
    const std::vector<std::string> names = PortNames(driver_, input);
    const char* const kind = input ? "input" : "output";
    if (wanted) {
        const PortChoice choice = ChoosePort(*wanted, names, kind);
        if (!choice.deviceId)
            err_ << "varnholt: " << choice.error << '\n';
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
    engine_ = std::make_unique<CMidi>(this, dispatcher_, messages_, driver_, inputDevice, outputDevice, setup.blockSize,
                                      setup.blockCount);
}

bool CHeadlessRunner::RunTransfer(bool stopOnSignal)
{
    const std::size_t messagesBefore = messages_.Count();
    while (!done_ && messages_.Count() == messagesBefore && !(stopOnSignal && CStopSignals::Caught()))
        dispatcher_.PumpFor(kPumpSlice);
    const bool clean = messages_.Count() == messagesBefore;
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
    const bool cleanToTheEnd = clean && messages_.Count() == messagesBefore;
    keptBytes_ = engine_->KeptBytes();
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

    MakeEngine(settings, static_cast<unsigned>(setup.midiIn), *output);
    progress_.Start("Sent", FileLength(commandLine.modePath));
    engine_->SetFileName(commandLine.modePath);
    // As the window sends: with the saved pause, unless --pause names another.
    engine_->SetMessagePause(std::chrono::milliseconds(commandLine.pauseMs.value_or(setup.messagePause)));
    engine_->StartSend();
    return RunTransfer() ? CommandLine::kExitNormal : CommandLine::kExitCannotStart;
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
            text = NormalisedHex(*commandLine.request);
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
    const auto milliseconds = [](double seconds) {
        return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0 + 0.5));
    };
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
    if (!clean && !signal)
        return failed;
    if (keptBytes_ == 0) {
        err_ << "varnholt: no complete System Exclusive message was received; '" << commandLine.modePath
             << "' was not written\n";
        return failed;
    }

    const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(commandLine.modePath);
    if (!bytes) {
        err_ << "varnholt: the received file '" << commandLine.modePath << "' cannot be read back\n";
        return failed;
    }
    const SysExSummary summary = SummariseSysEx(bytes->data(), bytes->size());
    out_ << SysExSummaryText(summary) << std::flush;
    return signal ? failed : CommandLine::kExitNormal;
}

int CHeadlessRunner::Check(const std::string& path, std::ostream& out, std::ostream& err)
{
    const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(path);
    if (!bytes) {
        err << "varnholt: cannot read '" << path << "'\n";
        return CommandLine::kExitCannotStart;
    }
    const SysExSummary summary = SummariseSysEx(bytes->data(), bytes->size());
    out << SysExSummaryText(summary) << std::flush;
    return summary.Clean() && summary.messages > 0 ? CommandLine::kExitNormal : CommandLine::kExitCannotStart;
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
    case WM_TRANSFERDONE:
        done_ = true;
        return 0;
    default:
        return 0;
    }
}
