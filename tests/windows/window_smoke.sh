#!/usr/bin/env bash
# The Windows program's main window under wine, on the X server of $DISPLAY (scripts/with-xvfb):
# the window appears within 60 s, a screenshot of it is written, and Escape, which ends the main
# window as its Exit button does, ends the program with status 0 within 10 s.
#   window_smoke.sh VARNHOLT.EXE SCREENSHOT.PNG
# Runs in the wine prefix of WINEPREFIX (scripts/with-wine makes a private one when unset).
set -u
exe=$1
shot=$2
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
title="Varnholt V1.0"
fail() {
    echo "window_smoke: $*" >&2
    [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
    exit 1
}
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run under scripts/with-xvfb"

"$root/scripts/with-wine" "$exe" &
pid=$!
window=""
for _ in $(seq 600); do
    window=$(xwininfo -name "$title" 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\) .*/\1/p')
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    sleep 0.1
done
[ -n "$window" ] || fail "no window named '$title' within 60 s"
# The window is there once mapped; its controls are drawn a moment later.
sleep 2
import -window "$window" "$shot" || fail "no screenshot of $window"
python3 "$root/tests/install/xtest_key.py" Escape "$window" || fail "could not press Escape"
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    fail "the program did not end within 10 s of Escape"
fi
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "window_smoke: the window appeared, $shot written, Escape ended the program"
