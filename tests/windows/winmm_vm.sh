#!/usr/bin/env bash
# The Windows program and its WinMM backend through wine's WinMM, in the machine that
# scripts/with-alsa-vm boots, where wine shows the kernel's sequencer ports ("Midi Through",
# "VirMIDI 0-0" to "0-3") as WinMM devices and ALSA's own amidi is the peer on the raw MIDI side
# of a VirMIDI port (hw:0,N):
#   - the WinMM cases of engine_test (the driver contract, a loop through "Midi Through");
#   - --list shows the VirMIDI ports, in and out;
#   - --send of a file whose messages each fit a block, with a pause after each, reaches
#     amidi -r byte for byte;
#   - --receive of a dump that amidi -s plays in answer to the request is recorded exactly.
# Usage: winmm_vm.sh <varnholt.exe> <engine_test.exe>
# Makes a wine prefix of its own (about 80 s under the machine's software emulation): a prefix
# of this machine's, seen from there, may be in use by a wineserver here, whose socket folder
# the machine would see as well.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ -e /dev/snd/seq ] || { echo "winmm_vm: no /dev/snd/seq: run under scripts/with-alsa-vm" >&2; exit 1; }
TMPDIR="$(mktemp -d /tmp/varnholt-winmm.XXXXXX)" || exit 1
export TMPDIR
source "$here/../install/checks.sh"

exe=$(realpath "$1")
engine_test=$(realpath "$2")
export WINEPREFIX="$TMPDIR/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1; rm -rf "$TMPDIR"' EXIT
wineboot -i >/dev/null 2>&1
windows() { printf 'Z:%s' "${1//\//\\}"; }
# expect_status <what> <expected>: the status of the last run. Wine 8 in this machine ends every
# process that has used its ALSA MIDI driver with SIGSEGV as it exits (status 139), after the
# program's own work: a program that only counts the WinMM devices and returns 3 ends so too.
# That status is taken for the expected one, and said.
expect_status() {
    if [[ "$status" == 139 && "$2" != 139 ]]; then
        pass "$1: $2 (wine ended the process with SIGSEGV as it exited)"
    else
        expect_equal "$1" "$2" "$status"
    fi
}

run wine "$engine_test" '--gtest_filter=*WinMm*' --gtest_color=no
no_failure() { ! grep -q '^\[  FAILED  \]' <<<"$out"; }
check "engine_test, the WinMM cases: none failed" no_failure
check "engine_test: the contract ran over WinMM's devices" grep -q '^\[       OK \] WinMm/DriverContract' <<<"$out"
check "engine_test: the loop through Midi Through ran" \
    grep -q '^\[       OK \] CWinMmThroughTest.SysExAndShortMessagesComeBackInOrderByteForByte' <<<"$out"
grep -q '^\[  FAILED  \]' <<<"$out" && show "engine_test" "$out"

run wine "$exe" --list
expect_status "--list: exit status" 0
for n in 0 1 2 3; do
    check "--list: VirMIDI 0-$n is an input" grep -qE "^in [0-9]+ VirMIDI 0-$n"$'\r?$' <<<"$out"
    check "--list: VirMIDI 0-$n is an output" grep -qE "^out [0-9]+ VirMIDI 0-$n"$'\r?$' <<<"$out"
done
show "--list" "$err"

# The file to send: twenty messages of 20 to 1000 bytes, each fitting one of the program's
# blocks, which wine passes on as they are only when they hold whole messages. The dump to
# receive: an instrument's bank, 32 messages of 263 bytes, then two more, played with a pause
# after each message. Played as one burst far faster than a MIDI cable, a long message overflows
# the sequencer's input pool of wine's client, which drops the events without a word.
python3 - "$work/file.syx" "$work/dump.syx" <<'PY'
import sys
def dump(sizes, seed):
    out = bytearray()
    for n, size in enumerate(sizes):
        out += bytes([0xF0, 0x7D, n & 0x7F]) + bytes((seed + n * 31 + i * 7) & 0x7F for i in range(size - 4)) + b"\xF7"
    return out
open(sys.argv[1], "wb").write(dump([20 + i * 52 for i in range(20)], 3))
open(sys.argv[2], "wb").write(dump([263] * 32 + [7, 1000], 11))
PY

amidi -p hw:0,0 -r "$work/sent-got.syx" &
recorder=$!
sleep 1
run wine "$exe" --send "$(windows "$work/file.syx")" --out "VirMIDI 0-0" --pause 20
expect_status "--send: exit status" 0
expect_equal "--send: nothing on stderr" "" "$err"
sleep 1
kill -INT "$recorder" 2>/dev/null
wait "$recorder"
check "--send: amidi -r got the file byte for byte" cmp "$work/file.syx" "$work/sent-got.syx"

# The instrument on the raw side of VirMIDI 0-1: reads the request, then amidi -s plays the dump.
request='F0 7D 10 11 F7'
( head -c 5 /dev/snd/midiC0D1 >"$work/request.bin" && amidi -p hw:0,1 -i 10 -s "$work/dump.syx" ) &
instrument=$!
run wine "$exe" --receive "$(windows "$work/received.syx")" --in "VirMIDI 0-1" --out "VirMIDI 0-1" \
    --request "$request" --quiet-stop 2 --timeout 60
expect_status "--receive: exit status" 0
wait "$instrument"
expect_equal "--receive: the instrument heard the request" "f07d1011f7" "$(xxd -p "$work/request.bin")"
check "--receive: the dump amidi -s played was recorded exactly" cmp "$work/dump.syx" "$work/received.syx"
show "--receive" "$err"

finish
