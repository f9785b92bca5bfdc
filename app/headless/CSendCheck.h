// --send FILE --verify NAME: the file is sent as --send sends it, then the stored command NAME
// asks the instrument for it back, the answer is received as --receive receives it, into a file
// of its own in a temporary folder, and compared with FILE message by message.
//
// Threading: made, used and destroyed on one thread, which the engine takes as its UI thread.
#pragma once

#include "app/CommandLine.h"

#include <ostream>
#include <string>

class CMidiDriver;

class CSendCheck {
public:
    // driver and the streams outlive the check; settingsPath is read, never written. The answer
    // goes into a new file in tempFolder, which is removed at the end however it ends;
    // empty when the system has none (err says so, and nothing is sent).
    // progress: whether err is a terminal that shows a progress line.
    CSendCheck(CMidiDriver& driver, std::string settingsPath, std::string tempFolder, std::ostream& out,
               std::ostream& err, bool progress);

    // commandLine: a Send with verify set. 0 when the answer holds exactly the messages of the
    // file (out says so); 1 when it differs (out has a line per message that differs, is missing
    // or is extra), or the send or the receive did not end well (err says why); 2 when verify
    // names no stored command (nothing is sent then); 128 + a signal's number after one.
    int Run(const CommandLine& commandLine);

private:
    CMidiDriver& driver_;
    const std::string settingsPath_;
    const std::string tempFolder_;
    std::ostream& out_;
    std::ostream& err_;
    const bool progress_;
};
