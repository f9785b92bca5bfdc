#!/usr/bin/env bash
# Sending from a script: with the virtual instrument as the saved output, the program sends the
# file named after "--" (a name with a leading dash and a space) and ends by itself with status 0.
# The display is given with --display only, so the option has to reach GTK. Run under scripts/with-xvfb.
# Usage: program_send.sh <program>   (DISPLAY set to a running X server)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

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

finish
