// Included first into every file of the Windows build (cmake/Windows.cmake). <windows.h>
// defines, as macros, a few names that the engine declares itself with the same values: the
// message box styles of CUserMessages.h and WM_USER of Messages.h. The system's values are
// checked against the engine's here and the macros then withdrawn, so that every file, with or
// without <windows.h>, sees the engine's typed constants. <windows.h> is not included again
// later (its include guards), so the macros do not come back. The multimedia names
// (MMSYSERR_*, MIDIERR_*, MHDR_*, HMIDIIN, HMIDIOUT) stay out: WIN32_LEAN_AND_MEAN keeps
// mmsystem.h away from everything but the WinMM backend's system calls.
#pragma once

#include <windows.h>

static_assert(MB_OK == 0x00 && MB_ICONHAND == 0x10 && MB_ICONEXCLAMATION == 0x30,
              "the message box styles of CUserMessages.h are the system's");
static_assert(WM_USER == 0x0400, "the engine's message numbers start at the system's WM_USER");
#undef MB_OK
#undef MB_ICONHAND
#undef MB_ICONEXCLAMATION
#undef WM_USER

#ifdef MMSYSERR_NOERROR
#error "mmsystem.h came in with <windows.h>: build with WIN32_LEAN_AND_MEAN"
#endif
