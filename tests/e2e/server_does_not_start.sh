#!/usr/bin/env bash
# The JACK end-to-end binary when the private servers of its cases do not start: its jackd and
# pipewire are stand-ins that exit at once. Run inside scripts/with-jackd or scripts/with-pipewire
# (whose own server is real). Every case that starts a server of its own must fail or skip with
# its reason, none may pass, and the binary must run to its end: a crash (a signal) or a missing
# summary fails this test.
#
#   server_does_not_start.sh JACK_E2E_TEST
set -u

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 JACK_E2E_TEST" >&2
    exit 2
fi
binary=$1
stand_ins="$(mktemp -d "${TMPDIR:-/tmp}/server-does-not-start.XXXXXX")" || {
    echo "$0: could not make a folder in ${TMPDIR:-/tmp}" >&2
    exit 1
}
trap 'rm -rf "$stand_ins"' EXIT
for server in jackd pipewire; do
    printf '#!/bin/sh\necho "%s stand-in: this server does not start" >&2\nexit 1\n' "$server" \
        >"$stand_ins/$server"
    chmod +x "$stand_ins/$server"
done

filter='Jack/DriverContract.*:JackServerLossTest.*:JackMissedCycleTest.*'
cases=$("$binary" --gtest_filter="$filter" --gtest_list_tests | grep -c '^  ')
output=$(PATH="$stand_ins:$PATH" "$binary" --gtest_color=no --gtest_filter="$filter" 2>&1)
status=$?
printf '%s\n' "$output"

failed=0
fail() {
    echo "$0: $*" >&2
    failed=1
}
[ "$cases" -gt 0 ] || fail "no case matches $filter"
[ "$status" -eq 1 ] || fail "the binary ended with status $status (1 expected: cases failed, none crashed)"
grep -q "^\[==========\] $cases tests\? from .* ran\." <<<"$output" ||
    fail "the binary did not run all $cases cases to its summary"
passed=$(grep -c '^\[       OK \]' <<<"$output")
[ "$passed" -eq 0 ] || fail "$passed cases passed without their server"
# A case's result line ends with its time; the summary's list below it does not.
ended=$(grep -cE '^\[  (FAILED  |SKIPPED )\] .* \([0-9]+ ms\)$' <<<"$output")
[ "$ended" -eq "$cases" ] || fail "$ended of $cases cases failed or skipped"
grep -q "did not start" <<<"$output" || fail "no case named the server that did not start"
exit "$failed"
