// Included first into every file of the Windows build (cmake/Windows.cmake). <windows.h>
// defines, as macros, a few names that the engine declares itself with the same values; the
// values are checked here against the engine's.
// - WM_USER: the engine's messages count from the system's (Messages.h then skips its own).
// - MB_OK, MB_ICONHAND, MB_ICONEXCLAMATION: the engine's are the enumerators of the typed
//   MessageBoxType of CUserMessages.h, which every override and call site uses, so these
//   macros are withdrawn and the engine's take their place in every file, with or without
//   <windows.h>. The system's aliases (MB_ICONERROR, MB_ICONWARNING) then name the engine's.
//   <windows.h> is not read again later (its include guards), so the macros do not come back.
// - The multimedia names (MMSYSERR_*, MIDIERR_*, MHDR_*, HMIDIIN, HMIDIOUT) stay out:
//   WIN32_LEAN_AND_MEAN keeps mmsystem.h away from everything but the WinMM backend's calls.
#pragma once

#include <windows.h>

static_assert(MB_OK == 0x00 && MB_ICONHAND == 0x10 && MB_ICONEXCLAMATION == 0x30,
              "the message box styles of CUserMessages.h are the system's");
static_assert(WM_USER == 0x0400, "the engine's message numbers start at the system's WM_USER");
#undef MB_OK
#undef MB_ICONHAND
#undef MB_ICONEXCLAMATION

#ifdef MMSYSERR_NOERROR
#error "mmsystem.h came in with <windows.h>: build with WIN32_LEAN_AND_MEAN"
#endif
