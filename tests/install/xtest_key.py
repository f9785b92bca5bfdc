#!/usr/bin/env python3
"""Presses and releases one key on the X display of $DISPLAY through the XTEST extension, after
giving the keyboard focus to a window (there is no window manager to do it).
Usage: xtest_key.py <keysym, e.g. Escape> <window id, e.g. 0x1c00007>"""
import ctypes
import sys

KEYSYMS = {"Escape": 0xFF1B, "Return": 0xFF0D}


def main():
    keysym = KEYSYMS[sys.argv[1]]
    window = int(sys.argv[2], 0)
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    revert_to_parent = 2
    xlib.XSetInputFocus(display, window, revert_to_parent, 0)
    xlib.XSync(display, 0)
    code = xlib.XKeysymToKeycode(display, keysym)
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 20)
    xlib.XFlush(display)
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)


main()
