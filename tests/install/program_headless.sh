#!/usr/bin/env bash
# The modes without a window, as a script runs them: no display of any kind, the virtual
# instrument as the MIDI port. --list, --receive of the instrument's bank, --send, the errors of
# bad arguments and of ports that match none or several, and the progress line, which only a
# terminal gets.
# Usage: program_headless.sh <program>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

program=$(realpath "$1")
mkdir -p "$work/config" "$work/home" "$work/runtime" "$work/files"
chmod 700 "$work/runtime"
headless=(env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
          XDG_CONFIG_HOME="$work/config")
files=$work/files

# --list: the virtual instrument, as input and as output, with its number.
run "${headless[@]}" "$program" --list
expect_equal "--list: exit status" 0 "$status"
check "--list: the virtual instrument is an input" grep -qE '^in [0-9]+ Varnholt Virtual Instrument$' <<<"$out"
check "--list: the virtual instrument is an output" grep -qE '^out [0-9]+ Varnholt Virtual Instrument$' <<<"$out"
check "--list: every line is 'in' or 'out', a number and a name" test -z "$(grep -vE '^(in|out) [0-9]+ .+$' <<<"$out")"
expect_equal "--list: nothing on stderr" "" "$err"

# --receive with the instrument's bank request: the 2104-byte bank, eight messages.
run "${headless[@]}" "$program" --receive "$files/bank.syx" --in "Virtual Instrument" --out virtual \
  --request 'F0 7D 10 11 F7'
expect_equal "--receive --request 'F0 7D 10 11 F7': exit status" 0 "$status"
expect_equal "--receive: nothing on stderr when it is not a terminal" "" "$err"
expect_equal "--receive: the bank is 2104 bytes" 2104 "$(stat -c %s "$files/bank.syx" 2>/dev/null)"
expect_equal "--receive: eight messages, each F0 7D 10 12 ... F7" 8 \
  "$(xxd -p -c 263 "$files/bank.syx" | grep -cE '^f07d1012.*f7$')"

# --check of what was received: the summary, every checksum right.
run "${headless[@]}" "$program" --check "$files/bank.syx"
expect_equal "--check: exit status" 0 "$status"
expect_equal "--check: the first line" "2104 bytes, 8 System Exclusive messages." "$(head -n 1 <<<"$out")"
check "--check: no problems found" grep -qxF "No problems found." <<<"$out"

# --send of what was received.
run "${headless[@]}" "$program" --send "$files/bank.syx" --out "Varnholt Virtual Instrument"
expect_equal "--send: exit status" 0 "$status"
expect_equal "--send: nothing on stderr" "" "$err"

# --send --messages: the messages picked go out through a temporary file, which goes at the end,
# whether the send went through, was refused, or was ended by a signal.
mkdir -p "$work/tmp"
run "${headless[@]}" TMPDIR="$work/tmp" "$program" --send "$files/bank.syx" --messages 2,4-5 --out virtual
expect_equal "--send --messages: exit status" 0 "$status"
expect_equal "--send --messages: nothing on stderr" "" "$err"
expect_equal "--send --messages: no temporary file is left" "" "$(ls -A "$work/tmp")"
run "${headless[@]}" TMPDIR="$work/tmp" "$program" --send "$files/bank.syx" --messages 7-9 --out virtual
expect_equal "--send --messages beyond the file: exit status" 1 "$status"
expect_equal "--send --messages beyond the file: the number is named" \
  "varnholt: --messages: message 9 is not in \"$files/bank.syx\", which holds 8 messages; nothing was sent" "$err"
expect_equal "--send --messages beyond the file: no temporary file is left" "" "$(ls -A "$work/tmp")"
"${headless[@]}" TMPDIR="$work/tmp" "$program" --send "$files/bank.syx" --messages 1-8 --pause 2000 --out virtual \
  >"$work/run.out" 2>"$work/run.err" &
sender=$!
for _ in $(seq 100); do
  [[ -n "$(ls -A "$work/tmp")" ]] && break
  sleep 0.05
done
check "--send --messages: the temporary file is there during the send" test -n "$(ls -A "$work/tmp")"
kill -INT "$sender"
wait "$sender"
expect_equal "--send --messages ended by SIGINT: exit status" 130 "$?"
expect_equal "--send --messages ended by SIGINT: no temporary file is left" "" "$(ls -A "$work/tmp")"

# On a terminal, a progress line on stderr: script(1) gives the program one.
run "${headless[@]}" script -qec "'$program' --send '$files/bank.syx' --out virtual" /dev/null
expect_equal "--send on a terminal: exit status" 0 "$status"
check "--send on a terminal: the progress line ends at 100%" grep -qF "Sent 2104 of 2104 bytes, 100%" <<<"$out"

# Failures: one line on stderr naming what is wrong, nothing on stdout.
printf '\xf0\x7d\x01\xf7' >"$files/one.syx"
expect_fails() {
  local what=$1 expected_status=$2 pattern=$3
  shift 3
  run "${headless[@]}" "$program" "$@"
  expect_equal "$what: exit status" "$expected_status" "$status"
  expect_equal "$what: one line on stderr" 1 "$(wc -l <"$work/run.err")"
  check "$what: stderr says '$pattern'" grep -qF -- "$pattern" <<<"$err"
  expect_equal "$what: nothing on stdout" "" "$out"
}
expect_fails "a port that matches none" 1 "no MIDI output matches 'Roland'; the outputs are: " \
  --send "$files/one.syx" --out Roland
expect_fails "a port number that is not there" 1 "there is no MIDI input 999; the inputs are: " \
  --receive "$files/x.syx" --in 999
expect_fails "a file that is not there" 1 "varnholt: File could not be opened: 2" \
  --send "$files/missing.syx" --out virtual
expect_fails "a request that is neither hex nor a command" 2 "--request 'Bank A' is neither hex bytes" \
  --receive "$files/x.syx" --request "Bank A"
expect_fails "--send without its file" 2 "option '--send' needs a value" --send
expect_fails "two modes" 2 "options '--list' and '--send' cannot be used together" --list --send a.syx
expect_fails "an option of another mode" 2 "option '--in' needs --receive" --send a.syx --in 1
expect_fails "a bad number" 2 "option '--quiet-stop' needs a number of seconds from 0.001 to 86400, not 'soon'" \
  --receive a.syx --quiet-stop soon
expect_fails "a time that rounds to 0 ms" 2 "option '--timeout' needs a number of seconds from 0.001 to 86400, not '0.0004'" \
  --receive a.syx --timeout 0.0004
expect_fails "a pause that overflows" 2 "option '--pause' needs a whole number of milliseconds from 0 to 60000, not '10000000000000'" \
  --send a.syx --pause 10000000000000

# --check of what is no regular file: refused at once, named, never read (a FIFO with no writer
# would wait for ever, /dev/zero would grow until memory runs out).
mkfifo "$files/pipe.syx"
mkdir "$files/folder.syx"
expect_fails "--check of a folder" 1 \
  "varnholt: File could not be opened: 5 ($files/folder.syx: Is a directory)" --check "$files/folder.syx"
for special in "$files/pipe.syx" /dev/zero; do
  run "${headless[@]}" timeout 5 "$program" --check "$special"
  expect_equal "--check $special: exit status" 1 "$status"
  expect_equal "--check $special: named as no regular file" \
    "varnholt: File could not be opened: \"$special\" is not a regular file (a pipe or a device, say), whose data may never end or come." \
    "$err"
done
: >"$files/empty.syx"
run "${headless[@]}" "$program" --check "$files/empty.syx"
expect_equal "--check of an empty file: exit status" 1 "$status"
expect_equal "--check of an empty file: says so" "The file holds nothing." "$out"

# A result that cannot be written is no success.
"${headless[@]}" "$program" --list >/dev/full 2>"$work/run.err"
expect_equal "--list >/dev/full: exit status" 1 "$?"
check "--list >/dev/full: says why" grep -qF "varnholt: the result could not be written to the standard output" "$work/run.err"
"${headless[@]}" "$program" --check "$files/bank.syx" >/dev/full 2>"$work/run.err"
expect_equal "--check >/dev/full: exit status" 1 "$?"
check "--check >/dev/full: says why" grep -qF "varnholt: the result could not be written to the standard output" "$work/run.err"
"${headless[@]}" "$program" --receive "$files/again.syx" --in "Virtual Instrument" --out virtual \
  --request 'F0 7D 10 11 F7' >/dev/full 2>"$work/run.err"
expect_equal "--receive >/dev/full: exit status" 1 "$?"
check "--receive >/dev/full: says why" grep -qF "varnholt: the result could not be written to the standard output" "$work/run.err"
expect_equal "--receive >/dev/full: the bank is kept" 2104 "$(stat -c %s "$files/again.syx" 2>/dev/null)"
check "no settings were written" test -z "$(find "$work/config" -mindepth 1)"

finish
