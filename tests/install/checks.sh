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

# On an X display (DISPLAY), for the window tests.
# window_of <title>: the id of a shown top-level window of exactly that title. Every window of
# the title is looked at: GTK may keep an unmapped one of the same title before it in the tree.
window_of() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | awk -v title="\"$1\":" 'index($0, title) { print $1 }'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      printf '%s\n' "$id"
      return 0
    fi
  done
  return 1
}
shown() { window_of "$1" >/dev/null; }
gone() { ! window_of "$1" >/dev/null; }
wait_for() {  # wait_for <seconds> <command...>
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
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
