#!/usr/bin/env bash
# Double-clicking a .syx file in a desktop session, as the installed files make it happen: the
# build installed into a fresh prefix with its MIME type and desktop entry registered, then
# `gio open` (the GNOME way) and `xdg-open` (the generic way) on a file. The entry's Exec line
# must start the window with --open, which asks before anything is sent: the program is still
# running with its question on screen when a plain send would long have ended, and Escape (No)
# leaves the window open. Run under scripts/with-xvfb.
# Usage: desktop_open.sh <build folder>   (DISPLAY set to a running X server)
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/checks.sh"

build=$1
display=${DISPLAY:-}
check "an X server to run on (DISPLAY=$display)" test -n "$display"
[[ -n $display ]] || finish

prefix=$work/prefix
share=$prefix/share
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  fail "cmake --install $build --prefix $prefix"
  cat "$work/install.log"
  finish
fi
env XDG_DATA_DIRS="$share" update-mime-database "$share/mime" >/dev/null 2>&1
env XDG_DATA_DIRS="$share" update-desktop-database "$share/applications" >/dev/null 2>&1

mkdir -p "$work/config" "$work/home" "$work/files"
printf '[SETUP]\nMIDIIN=Varnholt Virtual Instrument\nMIDIOUT=Varnholt Virtual Instrument\n' >"$work/config/varnholt.INI"
printf '\xf0\x7d\x10\x01\x02\xf7\xf0\x7d\x10\x03\xf7' >"$work/files/bank.syx"
desktop_env=(env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$work/home" DISPLAY="$display"
             XDG_DATA_DIRS="$share" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/config"
             XDG_CONFIG_DIRS="$work/config" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GDK_BACKEND=x11)

program_pid() {
  pgrep -n -f -- "varnholt --open $work/files/bank.syx" || true
}
program_started() { [[ -n $(program_pid) ]]; }
ended() { ! kill -0 "$1" 2>/dev/null; }

for opener in "gio open" "xdg-open"; do
  read -ra command <<<"$opener"
  # gio hands the file on and returns; xdg-open without a desktop session waits for the program.
  "${desktop_env[@]}" "${command[@]}" "$work/files/bank.syx" >"$work/opener.out" 2>&1 &
  opener_pid=$!
  pid=
  wait_for 20 program_started && pid=$(program_pid)
  check "$opener: runs 'varnholt --open <file>' from the desktop entry" test -n "$pid"
  [[ -n $pid ]] || continue
  check "$opener: the window is shown" wait_for 20 shown "Varnholt V1.0"
  check "$opener: the question is shown" wait_for 20 shown "Varnholt"
  sleep 2
  check "$opener: still running, waiting for the answer" kill -0 "$pid"
  if question=$(window_of "Varnholt"); then
    python3 "$here/xtest_key.py" Escape "$question"
    check "$opener: Escape answers No and the question goes" wait_for 10 gone "Varnholt"
    sleep 1
    check "$opener: after No the window stays open" shown "Varnholt V1.0"
    check "$opener: after No the program still runs" kill -0 "$pid"
  fi
  kill -TERM "$pid" 2>/dev/null
  wait_for 10 ended "$pid" || kill -KILL "$pid" 2>/dev/null
  # xdg-open's status is the program's, which was stopped here; gio's is its own.
  wait "$opener_pid"
  opener_status=$?
  if [[ $opener == gio* ]]; then
    check "$opener bank.syx: handed the file on without an error" test "$opener_status" -eq 0
    show "$opener said" "$(<"$work/opener.out")"
  fi
done

finish
