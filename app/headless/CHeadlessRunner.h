// The modes without a window: --list, --send, --receive and --check. Each runs the same engine as the
// window does, on a dispatcher that this object pumps on the calling thread, and reports through
// two streams: results on out, messages (and a progress line on a terminal) on err.
//
// Threading: made, used and destroyed on one thread, which the engine takes as its UI thread.
#pragma once

#include "app/CommandLine.h"
#include "app/headless/CConsoleMessages.h"
#include "app/headless/CProgressLine.h"
#include "engine/CMidi.h"
#include "engine/platform/CDispatcher.h"
#include "engine/platform/CMessageTarget.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class CMidiDriver;
class CSettings;

class CHeadlessRunner final : public CMessageTarget {
public:
    // driver and the streams outlive the runner; settingsPath is read by each mode (never written).
    // progress: whether err is a terminal that shows a progress line.
    CHeadlessRunner(CMidiDriver& driver, std::string settingsPath, std::ostream& out, std::ostream& err, bool progress);
    ~CHeadlessRunner() override;
    CHeadlessRunner(const CHeadlessRunner&) = delete;
    CHeadlessRunner& operator=(const CHeadlessRunner&) = delete;

    // Each returns the program's exit status (CommandLine::kExit...).
    // Every input and output, one a line: "in <device id> <name>", then "out <device id> <name>".
    int List();
    // Sends commandLine.modePath to --out (or the saved output); 0 once the last chunk is done.
    // With sendMessages, only those messages; of a Standard MIDI File (by its name), its SysEx
    // events in time order. Both are first read whole into a temporary file, removed at the end:
    // a file that is malformed, or lacks a message asked for, sends nothing.
    int Send(const CommandLine& commandLine);
    // Records into commandLine.modePath from --in (or the saved input) after sending the request
    // to --out (or the saved output), until the input has been quiet for quietStopSeconds after a
    // complete message, or nothing has arrived timeoutSeconds after the start (by default
    // kDefaultAnswerSeconds with a request, no limit without), or the input has been silent that
    // long (by default kDefaultAnswerSeconds) in the middle of a message, or SIGINT, SIGTERM or
    // SIGHUP ends it as Stop does; 0 when the file holds at least one complete message, the
    // receive ended without a message to the user that reports a failure (a file finished late in
    // the background is none), and its summary was written to out; 128 + the signal's number
    // after a signal, with the summary of what was kept. The file is replaced only by complete
    // messages: with none it stays as it was.
    int Receive(const CommandLine& commandLine);
    // Writes the summary of each of commandLine.checkPaths to out, in the form its checkOutput
    // asks for, each file read by a file worker in pieces and waited for however long it takes;
    // a file that cannot be read is named on err and the others are still checked. 0 when every
    // file holds at least one complete message and no problem, and all was written. Needs no
    // MIDI driver.
    static int Check(const CommandLine& commandLine, std::ostream& out, std::ostream& err);
    // Writes each complete message of commandLine.modePath (a .syx or a MIDI file) to a .syx of
    // its own in intoPath, named after its one patch name, else after the file's stem and the
    // message's number ("bank-003.syx"); a name taken twice in one split gets the number too.
    // An existing file is never overwritten: it is named on err and skipped. Each written file
    // is named on out. 0 when every message was written; memory grows with the longest message.
    static int Split(const CommandLine& commandLine, std::ostream& out, std::ostream& err);
    // Writes the complete messages of each of commandLine.joinPaths, in that order, into
    // modePath, through a replacement that takes its place only once every file was read whole:
    // a failure leaves it as it was. An existing modePath is refused unless commandLine.force.
    // Bytes that are not part of a complete message are left out and counted on err (status 1).
    static int Join(const CommandLine& commandLine, std::ostream& out, std::ostream& err);
    // Sends the universal identity request to --out (or the saved output) and writes each answer
    // that reaches --in (or the saved input) within CIdentityQuery::kWait to out, one a line. 0
    // when at least one came; 1 when none did (err says so) or a port failed.
    int Identify(const CommandLine& commandLine);

    // The engine's notifications.
    std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    // The device id of the port wanted names, or the saved port (by savedName when not empty, else by the
    // saved id); nullopt after the reason was written.
    std::optional<unsigned> ChooseDevice(const std::optional<std::string>& wanted, int saved,
                                         const std::string& savedName, bool input);
    // Writes the messages of commandLine.modePath that a send takes (sendMessages, else every
    // complete one) into target; false once err has said why not.
    static bool PickMessages(const CommandLine& commandLine, const std::string& target, std::ostream& err);
    // Writes the driver's lines on backends that did not answer (why ports may be missing) to err.
    void TellListNotes();
    void MakeEngine(const CSettings& settings, unsigned inputDevice, unsigned outputDevice);
    // Pumps until the transfer is done, a message was shown or (with stopOnSignal) a stop
    // signal was caught, then ends the engine. True when the transfer ended without a message.
    bool RunTransfer(bool stopOnSignal = false);
    void ShowSettingsError(const CSettings& settings);
    void EndEngine();

    CMidiDriver& driver_;
    const std::string settingsPath_;
    std::ostream& out_;
    std::ostream& err_;
    CProgressLine progress_;
    CConsoleMessages messages_;
    CDispatcher dispatcher_;
    std::unique_ptr<CMidi> engine_;

    bool done_ = false;
    std::uint64_t bytes_ = 0;
    std::uint64_t keptBytes_ = 0;   // what the last receive put in its file's place
    std::uint64_t systemLoss_ = 0;  // of the last receive, kept when the engine ends
};
