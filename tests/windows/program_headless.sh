#!/usr/bin/env bash
# The Windows program's modes without a window under wine, as a script or a console runs them:
# --list, --receive of the virtual instrument's bank into a file with a name beyond ASCII,
# --check and --send of it, the exit statuses, and the one line a failure gives on stderr.
# Usage: program_headless.sh <varnholt.exe>     (in the wine prefix of WINEPREFIX, or a private one)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../install/checks.sh"

exe=$(realpath "$1")
# Without wine's ALSA driver: it would look for this machine's sound cards and sequencer, which
# it does not have, and libasound says so on the program's stderr. WinMM then lists no device, as
# here with the driver, and the virtual instrument is the ports. windows_winmm_vm runs with it.
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml,winealsa.drv="
wine_run=("$here/../../scripts/with-wine" "$exe")
mkdir -p "$work/files"
# Windows paths of the test's files (wine's Z: drive is this machine's root).
bank="Z:${work//\//\\}\\files\\B$(printf '\xc3\xa4')nk.syx"

run "${wine_run[@]}" --list
expect_equal "--list: exit status" 0 "$status"
check "--list: the virtual instrument is an input" grep -qE $'^in [0-9]+ Varnholt Virtual Instrument\r?$' <<<"$out"
check "--list: the virtual instrument is an output" grep -qE $'^out [0-9]+ Varnholt Virtual Instrument\r?$' <<<"$out"

run "${wine_run[@]}" --receive "$bank" --in "Virtual Instrument" --out virtual --request 'F0 7D 10 11 F7'
expect_equal "--receive --request 'F0 7D 10 11 F7': exit status" 0 "$status"
expect_equal "--receive: nothing on stderr" "" "$err"
received="$work/files/B$(printf '\xc3\xa4')nk.syx"
expect_equal "--receive: the bank is 2104 bytes, under its name beyond ASCII" 2104 "$(stat -c %s "$received" 2>/dev/null)"
expect_equal "--receive: eight messages, each F0 7D 10 12 ... F7" 8 \
  "$(xxd -p -c 263 "$received" 2>/dev/null | grep -cE '^f07d1012.*f7$')"

run "${wine_run[@]}" --send "$bank" --out "Varnholt Virtual Instrument"
expect_equal "--send: exit status" 0 "$status"
expect_equal "--send: nothing on stderr" "" "$err"

run "${wine_run[@]}" --send "Z:${work//\//\\}\\files\\missing.syx" --out virtual
expect_equal "--send of a missing file: exit status" 1 "$status"
check "--send of a missing file: one line saying so" grep -qF "varnholt: File could not be opened: 2" <<<"$err"
expect_equal "--send of a missing file: nothing on stdout" "" "$out"

run "${wine_run[@]}" --list --send a.syx
expect_equal "two modes: exit status" 2 "$status"
check "two modes: stderr says so" grep -qF "options '--list' and '--send' cannot be used together" <<<"$err"

finish
