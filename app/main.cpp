// The program's entry point. The command line is read before the GUI toolkit starts, so that
// --help, --version, a bad option and the modes without a window need no display; otherwise
// wxWidgets runs the main window.
#include "app/CTransferApp.h"
#include "app/CommandLine.h"
#include "app/ProcessSetup.h"
#include "app/headless/CHeadlessRunner.h"
#include "app/headless/CSendCheck.h"
#include "engine/mididriver/MidiDriverFactory.h"
#include "settings/CIniFile.h"

#include <wx/init.h>
#include <wx/log.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// False when the text could not be written whole (a full disk, a closed stream).
bool Print(std::FILE* stream, const std::string& text)
{
    return std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0;
}

// Starts wxWidgets and GTK, runs the program and ends the toolkit; the program's exit status.
int RunProgram(const char* programName, CommandLine commandLine)
{
    if (commandLine.displayName)
        processsetup::UseDisplay(*commandLine.displayName);
    // GTK gets the program's name only, so it neither takes nor complains about the file's name.
    std::string name = programName ? programName : "varnholt";
    char* toolkitArgv[] = {name.data(), nullptr};
    int toolkitArgc = 1;

    wxApp::SetInstance(new CTransferApp(std::move(commandLine.sendPath), std::move(commandLine.openPath)));
    bool started = false;
    {
        // The only way wxEntryStart fails here is GTK not opening a display, and wx would
        // say so with a time stamp; the program says it in its own words below.
        wxLogNull quiet;
        started = wxEntryStart(toolkitArgc, toolkitArgv);
    }
    if (!started) {
        // wxEntryStart has deleted the application object; the log target it made is left.
        delete wxLog::SetActiveTarget(nullptr);
        Print(stderr, "varnholt: cannot open a display (is DISPLAY set?)\n");
        return CommandLine::kExitCannotStart;
    }

    int status = CommandLine::kExitCannotStart;
    try {
        if (wxTheApp->CallOnInit()) {
            status = wxTheApp->OnRun();
            wxTheApp->OnExit();
        }
    } catch (...) {
        // As wxEntry does: wx reports the exception; the program ends with a failure status.
        status = CommandLine::kExitCannotStart;
        wxTheApp->OnUnhandledException();
    }
    wxEntryCleanup();
    return status;
}

// The modes without a window: the MIDI backends, the same engine, no toolkit at all.
int RunHeadless(const CommandLine& commandLine)
{
    if (commandLine.action == CommandLine::Action::Check)
        return CHeadlessRunner::Check(commandLine, std::cout, std::cerr);
    if (commandLine.action == CommandLine::Action::Split)
        return CHeadlessRunner::Split(commandLine, std::cout, std::cerr);
    if (commandLine.action == CommandLine::Action::Join)
        return CHeadlessRunner::Join(commandLine, std::cout, std::cerr);
    const MidiDrivers drivers = CreateMidiDrivers();
    CHeadlessRunner runner(*drivers.list, CIniFile::DefaultPath("varnholt"), std::cout, std::cerr,
                           ::isatty(STDERR_FILENO) == 1);
    switch (commandLine.action) {
    case CommandLine::Action::List:
        return runner.List();
    case CommandLine::Action::Send:
        if (commandLine.verify) {
            std::error_code error;
            const std::string tempFolder = std::filesystem::temp_directory_path(error).string();
            return CSendCheck(*drivers.list, CIniFile::DefaultPath("varnholt"), tempFolder, std::cout, std::cerr,
                              ::isatty(STDERR_FILENO) == 1)
                .Run(commandLine);
        }
        return runner.Send(commandLine);
    case CommandLine::Action::Receive:
        return runner.Receive(commandLine);
    case CommandLine::Action::Identify:
        return runner.Identify(commandLine);
    default:
        return CommandLine::kExitBadOption;
    }
}

}  // namespace

int main(int argc, char** systemArgv)
{
    std::vector<std::string> arguments = processsetup::Utf8Arguments(argc, systemArgv);
    std::vector<char*> argvStorage;
    argvStorage.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        argvStorage.push_back(argument.data());
    argvStorage.push_back(nullptr);
    char** argv = argvStorage.data();
    CommandLine commandLine = CommandLine::Parse(argc, argv);
    if (commandLine.action != CommandLine::Action::Run)
        processsetup::ConnectStandardStreams();
    if (commandLine.action == CommandLine::Action::Run || commandLine.action == CommandLine::Action::List ||
        commandLine.action == CommandLine::Action::Send || commandLine.action == CommandLine::Action::Receive ||
        commandLine.action == CommandLine::Action::Identify) {
        std::string reason;
        if (!processsetup::AdoptEarlierProfile(CIniFile::DefaultPath("varnholt"), reason))
            Print(stderr, "varnholt: " + reason + "\n");
    }
    switch (commandLine.action) {
    case CommandLine::Action::ShowHelp:
        return Print(stdout, CommandLine::HelpText(CIniFile::DefaultPath("varnholt"))) ? CommandLine::kExitNormal
                                                                                       : CommandLine::kExitCannotStart;
    case CommandLine::Action::ShowVersion:
        return Print(stdout, CommandLine::VersionText()) ? CommandLine::kExitNormal : CommandLine::kExitCannotStart;
    case CommandLine::Action::BadOption:
        Print(stderr, commandLine.ErrorText());
        return CommandLine::kExitBadOption;
    case CommandLine::Action::List:
    case CommandLine::Action::Send:
    case CommandLine::Action::Receive:
    case CommandLine::Action::Check:
    case CommandLine::Action::Split:
    case CommandLine::Action::Join:
    case CommandLine::Action::Identify:
        return RunHeadless(commandLine);
    case CommandLine::Action::Run:
        break;
    }
    return RunProgram(argc > 0 ? argv[0] : nullptr, std::move(commandLine));
}
