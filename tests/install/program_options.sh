#!/usr/bin/env bash
# The program's command line, as a user or a script meets it: --help, --version and a bad option
# need no display, and without a display the program ends with one line and status 1.
# Usage: program_options.sh <program> <version>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

program=$(realpath "$1")
version=$2
mkdir -p "$work/config" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# No display of any kind: no X, no Wayland socket in the runtime folder.
headless=(env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home")

lines() { wc -l <"$work/$1"; }

# --help: usage, the settings file of this user, the exit statuses.
run "${headless[@]}" XDG_CONFIG_HOME="$work/config" "$program" --help
expect_equal "--help: exit status" 0 "$status"
expect_equal "--help: first line" "Usage: varnholt [--help] [--version] [--] [FILE...]" "$(head -n 1 <<<"$out")"
check "--help: names the settings file under XDG_CONFIG_HOME" grep -qxF "Settings: $work/config/varnholt.INI" <<<"$out"
check "--help: exit status 0 normal end" grep -qE '^ +0 +normal end' <<<"$out"
check "--help: exit status 1 cannot start" grep -qE '^ +1 +cannot start' <<<"$out"
check "--help: exit status 2 bad option" grep -qE '^ +2 +bad option' <<<"$out"
expect_equal "--help: nothing on stderr" "" "$err"
run "${headless[@]}" "$program" --help
check "--help: without XDG_CONFIG_HOME, the settings are in ~/.config" \
  grep -qxF "Settings: $work/home/.config/varnholt.INI" <<<"$out"
check "--help writes no settings" test -z "$(find "$work/config" "$work/home" -mindepth 1)"

# --version.
run "${headless[@]}" "$program" --version
expect_equal "--version: exit status" 0 "$status"
expect_equal "--version: output" "Varnholt V$version" "$out"
expect_equal "--version: one line" 1 "$(lines run.out)"
expect_equal "--version: nothing on stderr" "" "$err"

# Bad options: one line on stderr, status 2, wherever the option stands before "--".
for arguments in "-x" "--verbose" "dump.syx -x" "-x -- dump.syx"; do
  read -ra argv <<<"$arguments"
  run "${headless[@]}" "$program" "${argv[@]}"
  option=${argv[0]}
  [[ $option == -* ]] || option=${argv[1]}
  expect_equal "varnholt $arguments: exit status" 2 "$status"
  expect_equal "varnholt $arguments: stderr" \
    "varnholt: unknown option '$option' (try 'varnholt --help')" "$err"
  expect_equal "varnholt $arguments: nothing on stdout" "" "$out"
done

# No display: one line on stderr, status 1, nothing else, with or without a file to send.
for arguments in "" "dump.syx" "-- -dump.syx"; do
  read -ra argv <<<"$arguments"
  run "${headless[@]}" "$program" "${argv[@]}"
  expect_equal "no display, varnholt $arguments: exit status" 1 "$status"
  expect_equal "no display, varnholt $arguments: stderr" "varnholt: cannot open a display (is DISPLAY set?)" "$err"
  expect_equal "no display, varnholt $arguments: one line" 1 "$(lines run.err)"
  expect_equal "no display, varnholt $arguments: nothing on stdout" "" "$out"
done

# An X display that nobody serves: the same.
number=150
while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
for display in "DISPLAY=:$number" "--display=:$number"; do
  if [[ $display == DISPLAY=* ]]; then
    run "${headless[@]}" "$display" "$program"
  else
    run "${headless[@]}" "$program" "$display"
  fi
  expect_equal "unserved display ($display): exit status" 1 "$status"
  expect_equal "unserved display ($display): stderr" "varnholt: cannot open a display (is DISPLAY set?)" "$err"
  expect_equal "unserved display ($display): nothing on stdout" "" "$out"
done

finish
