#!/usr/bin/env bash
# Builds the Debian package with cpack -G DEB into a fresh folder and checks it: the control
# fields and dependencies (dpkg-deb --info), the files (dpkg-deb --contents, against what
# cmake --install puts under /usr), apt's view of its dependencies, and an install into a
# throw-away root whose program runs.
# Usage: package_deb.sh <build folder> <version>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

build=$1
version=$2
architecture=$(dpkg --print-architecture)
deb=$work/packages/varnholt_${version}_${architecture}.deb

if ! (cd "$build" && cpack -G DEB -B "$work/packages") >"$work/cpack.log" 2>&1; then
  fail "cpack -G DEB in $build"
  cat "$work/cpack.log"
  finish
fi
pass "cpack -G DEB"
check "the package is ${deb##*/}" test -f "$deb"
[[ -f $deb ]] || finish

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
printf '      dpkg-deb --info:\n%s\n' "$(dpkg-deb --info "$deb" | sed 's/^/      /')"
expect_equal "Package" varnholt "$(field Package)"
expect_equal "Version" "$version" "$(field Version)"
expect_equal "Architecture" "$architecture" "$(field Architecture)"
expect_equal "Section" sound "$(field Section)"
check "Maintainer is a name and a mail address" grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' <<<"$(field Maintainer)"
description=$(field Description)
check "Description has a summary line and a long description" \
  test -n "$(head -n 1 <<<"$description")" -a "$(wc -l <<<"$description")" -ge 2
check "Description lines fit in 80 columns" test -z "$(awk 'length > 80' <<<"$description")"

# Dependencies, as dpkg-shlibdeps found them: every library the program links, each a package
# that dpkg knows here.
depends=$(field Depends)
mapfile -t depended < <(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/^ *//; s/ *$//' | grep -v '^$')
check "Depends is not empty" test ${#depended[@]} -gt 0
expected_depends=(libwxgtk3.2 libwxbase3.2 libasound2 libstdc++6 libc6)
dpkg-deb -x "$deb" "$work/extracted"
needed=$(readelf -d "$work/extracted/usr/bin/varnholt" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -q '^libjack' <<<"$needed" && expected_depends+=(libjack)
lists() {
  local name
  for name in "${depended[@]}"; do [[ $name == "$1"* ]] && return 0; done
  return 1
}
known() { dpkg-query -W "$1" >/dev/null 2>&1; }
for name in "${expected_depends[@]}"; do
  check "Depends lists $name" lists "$name"
done
for name in "${depended[@]}"; do
  check "Depends: $name is a package dpkg knows" known "$name"
done
run apt-get install --simulate --no-install-recommends "$deb"
check "apt-get install --simulate ./${deb##*/}: dependencies resolve" test "$status" -eq 0
[[ $status -eq 0 ]] || show "apt-get said" "$out$err"

# Files: the same as cmake --install under /usr (with the manual page compressed), root's, and
# only under /usr.
contents=$(dpkg-deb --contents "$deb")
packaged=$(awk '$1 !~ /^d/ { print $6 }' <<<"$contents" | sed 's:^\./:/:' | sort)
DESTDIR=$work/staged cmake --install "$build" --prefix /usr >/dev/null
staged=$(cd "$work/staged" && find . -type f |
         sed 's:^\.::; s:\(/share/man/man[1-9]/.*\.[1-9]\)$:\1.gz:; s:\(/share/doc/varnholt/changelog\)$:\1.gz:' | sort)
expect_equal "the package holds what cmake --install puts under /usr (man page and changelog compressed)" \
  "$staged" "$packaged"
for file in /usr/bin/varnholt /usr/share/applications/varnholt.desktop \
            /usr/share/mime/packages/varnholt-mime.xml /usr/share/metainfo/org.varnholt.varnholt.metainfo.xml \
            /usr/share/icons/hicolor/48x48/apps/varnholt.png /usr/share/icons/hicolor/scalable/apps/varnholt.svg \
            /usr/share/man/man1/varnholt.1.gz /usr/share/doc/varnholt/copyright \
            /usr/share/doc/varnholt/changelog.gz /usr/share/lintian/overrides/varnholt; do
  check "packaged: $file" grep -qxF "$file" <<<"$packaged"
done
check "every entry belongs to root/root" test -z "$(awk '$2 != "root/root"' <<<"$contents")"
check "every entry is under /usr" test -z "$(awk '$6 !~ /^\.\/usr\//' <<<"$contents")"
check "the program is -rwxr-xr-x" grep -qE '^-rwxr-xr-x .* \./usr/bin/varnholt$' <<<"$contents"
check "the other files are -rw-r--r--" \
  test -z "$(awk '$1 ~ /^-/ && $6 != "./usr/bin/varnholt" && $1 != "-rw-r--r--"' <<<"$contents")"

# Installed into a throw-away root: dpkg records it, and the program and its page work.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
force=(--force-depends)
[[ $(id -u) -eq 0 ]] || force+=(--force-not-root --force-bad-path)
run dpkg --root="$root" --log=/dev/null "${force[@]}" -i "$deb"
check "dpkg --root <throw-away root> -i" test "$status" -eq 0
[[ $status -eq 0 ]] || show "dpkg said" "$out$err"
expect_equal "dpkg records it installed" "install ok installed" \
  "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' varnholt 2>&1)"
run "$root/usr/bin/varnholt" --version
expect_equal "the installed program: --version" "Varnholt V$version" "$out"
check "the installed program is stripped" grep -q ', stripped' <<<"$(file -b "$root/usr/bin/varnholt")"
run env LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/varnholt.1.gz"
check "man --warnings -l on the compressed page" test "$status" -eq 0 -a -z "$err" -a -n "$out"

finish
