// What the program sets up in its own process before the toolkit or a mode without a window
// starts; each platform has its own (posix/, win32/ProcessSetup.cpp). Main thread, at start.
#pragma once

#include <string>
#include <vector>

namespace processsetup {

// The program's arguments in UTF-8, as every part of the program takes text. On Windows, main's
// argv is in the ANSI code page, which cannot hold every file name: they come from the
// system's UTF-16 command line instead.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
// The display named by --display, for the toolkit: an X display on Linux.
void UseDisplay(const std::string& name);
// The standard streams of the help, the version, option errors and the modes without a window
// reach the console or the pipe the program was started from.
void ConnectStandardStreams();
// Before the settings at settingsPath are first read: on Windows, when that file does not exist
// yet, the profile the earlier Windows program kept (<executable name>.INI in the Windows
// folder) is copied there, so its ports and request commands stay; that file is not changed.
// Nothing on POSIX systems. False, with the reason, when a copy was due and failed.
bool AdoptEarlierProfile(const std::string& settingsPath, std::string& reason);

}  // namespace processsetup
