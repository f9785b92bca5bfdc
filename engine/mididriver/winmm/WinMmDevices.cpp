/*
 * Asks WinMM how many MIDI devices there are and what they are called, keeping nothing between
 * calls. The wide capability calls are named outright, so the names arrive as UTF-16 whatever the
 * build's character set.
 */
#include "engine/mididriver/winmm/WinMmDevices.h"

#include "engine/platform/win32/WideText.h"

#include <windows.h>

#include <mmsystem.h>

#include <cwchar>

namespace winmmdevices {

namespace {

// szPname is a fixed array that a long name fills without a terminating zero.
template <std::size_t N>
std::string NameOf(const WCHAR (&name)[N])
{
    // wcsnlen stops at N, so a name without a zero is taken whole and nothing past the array is
    // read.
    return widetext::ToUtf8(std::wstring_view(name, wcsnlen(name, N)));
}

}  // namespace

unsigned InputCount()
{
    return midiInGetNumDevs();
}

unsigned OutputCount()
{
    return midiOutGetNumDevs();
}

std::optional<std::string> InputName(unsigned deviceId)
{
    MIDIINCAPSW caps{};
    if (midiInGetDevCapsW(deviceId, &caps, sizeof caps) != MMSYSERR_NOERROR)
        return std::nullopt;
    return NameOf(caps.szPname);
}

std::optional<std::string> OutputName(unsigned deviceId)
{
    MIDIOUTCAPSW caps{};
    if (midiOutGetDevCapsW(deviceId, &caps, sizeof caps) != MMSYSERR_NOERROR)
        return std::nullopt;
    return NameOf(caps.szPname);
}

}  // namespace winmmdevices
