#!/usr/bin/env bash
# Sending from a script: with the virtual instrument as the saved output, the program sends the
# file named after "--" (a name with a leading dash and a space) and ends by itself with status 0.
# A send that fails (a file that is not there, a folder given to --open) shows its message and
# the program, once the user has ended it, exits with status 1.
# The display is given with --display only, so the option has to reach GTK. Run under scripts/with-xvfb.
# Usage: program_send.sh <program>   (DISPLAY set to a running X server)
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/checks.sh"

program=$(realpath "$1")
display=${DISPLAY:-}
check "an X server to run on (DISPLAY=$display)" test -n "$display"
[[ -n $display ]] || finish

mkdir -p "$work/config" "$work/files"
printf '[SETUP]\nMIDIIN=Varnholt Virtual Instrument\nMIDIOUT=Varnholt Virtual Instrument\n' \
  >"$work/config/varnholt.INI"
printf '\xf0\x7d\x10\x01\x02\x03\xf7' >"$work/files/-my patch.syx"
run_env=(env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1)

# Without a file, or when the send cannot start, the window stays open: an end by itself within
# the time limit means the file arrived and its send ended.
cd "$work/files"
run timeout 60 "${run_env[@]}" "$program" --display "$display" -- -my patch.syx
expect_equal "varnholt --display $display -- -my patch.syx: ends by itself with status 0" 0 "$status"
show "stderr" "$err"

run timeout 60 "${run_env[@]}" "$program" "--display=$display" -- "$work/files/-my patch.syx"
expect_equal "varnholt --display=$display -- <absolute path>: ends by itself with status 0" 0 "$status"
show "stderr" "$err"

# failed_send <what> <arguments...>: the message box of the failure is answered with Return, the
# window that stays is ended with Escape, and the program's status must be 1.
mkdir "$work/files/folder.syx"
failed_send() {
  local what=$1
  shift
  timeout 60 "${run_env[@]}" "$program" --display "$display" "$@" >"$work/run.out" 2>"$work/run.err" &
  local pid=$!
  check "$what: its message is shown" wait_for 20 shown "Varnholt"
  if box=$(window_of "Varnholt"); then
    python3 "$here/xtest_key.py" Return "$box"
    check "$what: Return closes the message" wait_for 10 gone "Varnholt"
  fi
  if main=$(window_of "Varnholt V1.0"); then
    python3 "$here/xtest_key.py" Escape "$main"
  fi
  wait "$pid"
  expect_equal "$what: exit status" 1 "$?"
  show "stderr" "$(<"$work/run.err")"
}
failed_send "varnholt <a file that is not there>" "$work/files/missing.syx"
failed_send "varnholt --open <a folder>" --open "$work/files/folder.syx"

finish
