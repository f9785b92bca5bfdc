// Message numbers of the engine and of the MIDI driver events.
#pragma once

#include <cstdint>

#ifndef WM_USER  // on Windows, <windows.h>'s own, of the same value (engine/platform/win32/SystemNames.h)
constexpr unsigned WM_USER = 0x0400;
#endif

// The engine to its owner. lParam carries the running byte count.
constexpr unsigned WM_BYTESSENT = WM_USER + 1;
constexpr unsigned WM_BYTESRECEIVED = WM_USER + 2;
// The engine to its owner: a transfer has ended (finished, failed or stopped). wParam is 1.
// lParam: what may be wrong with the data that went through, bits of the TRANSFER_ values (0:
// nothing known); the user has been told already.
constexpr unsigned WM_TRANSFERDONE = WM_USER + 3;
// The system skipped processing cycles during the transfer: data may be damaged or missing.
constexpr std::intptr_t TRANSFER_MISSED_CYCLES = 1;
// Bytes of the file belonged to no message (no status byte before them) and were not sent.
constexpr std::intptr_t TRANSFER_BYTES_NOT_SENT = 2;
// The engine to its owner: the file of a send has opened; lParam is its length in bytes, read
// by the file's worker (the owner never asks the file system itself).
constexpr unsigned WM_SENDLENGTH = WM_USER + 4;
// The system's own MIDI input dropped received bytes before they reached the engine (a kernel
// buffer that overflowed): the file lacks them.
constexpr std::intptr_t TRANSFER_INPUT_OVERRUN = 4;
// The program reading the output had no room for what came, so the system threw away what
// waited for it: it may have missed part of the send.
constexpr std::intptr_t TRANSFER_RECEIVER_OVERFLOW = 8;
// The input device reported messages it found invalid or incomplete: the file may lack data
// or hold it damaged.
constexpr std::intptr_t TRANSFER_DEVICE_ERRORS = 16;
// The engine to itself: queue one fresh input block.
constexpr unsigned WM_QUEUEINBLOCK = WM_USER;

// MIDI driver events; wParam is the port handle.
constexpr unsigned MM_MIM_DATA = 0x3C3;      // lParam: short message, status + data1 * 256 + data2 * 65536
constexpr unsigned MM_MIM_LONGDATA = 0x3C4;  // lParam: the MidiHeader* of an input block given back
constexpr unsigned MM_MOM_DONE = 0x3C9;      // lParam: the MidiHeader* of an output block finished with
