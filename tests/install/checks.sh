# Shared by the install tests (sourced): each check prints what it checked and whether it held;
# finish ends the script with status 1 when any failed.
failures=0

pass() { printf 'ok:   %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

# check <what> <command...>: the command's status decides.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# expect_equal <what> <expected> <actual>
expect_equal() {
  if [[ "$3" == "$2" ]]; then
    pass "$1"
  else
    fail "$1"
    printf '      expected: %q\n      actual:   %q\n' "$2" "$3"
  fi
}

# run <command...>: runs it with its output kept in $out, $err and its status in $status.
run() {
  "$@" >"$work/run.out" 2>"$work/run.err"
  status=$?
  out=$(<"$work/run.out")
  err=$(<"$work/run.err")
}

# show <title> <text>: the text, indented, when it is not empty.
show() {
  [[ -n "$2" ]] && printf '      %s:\n%s\n' "$1" "$(sed 's/^/        /' <<<"$2")"
  return 0
}

finish() {
  if ((failures > 0)); then
    printf '%d check(s) failed\n' "$failures"
    exit 1
  fi
  printf 'all checks passed\n'
  exit 0
}

work=$(mktemp -d "${TMPDIR:-/tmp}/varnholt-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
