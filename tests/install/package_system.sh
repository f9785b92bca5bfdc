#!/usr/bin/env bash
# The Debian package as a user's system meets it: lintian finds nothing to report, and the package
# installs with apt-get into a fresh Debian 12 root (debootstrap, then chroot), its program runs
# there (--version, --list) and it purges without leaving a file behind.
#
# The fresh root is cached in <cache folder> as a tarball, with apt's package lists and the
# packages apt fetched, so that a rerun downloads only what the mirror changed. Needs root (for
# chroot), debootstrap, lintian and the Debian mirror; exits 77 (skipped) without root.
# Usage: package_system.sh <build folder> <version> <cache folder>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

build=$1
version=$2
cache=$3
suite=bookworm
mirror=${VARNHOLT_DEBIAN_MIRROR:-http://deb.debian.org/debian}
architecture=$(dpkg --print-architecture)
deb_name=varnholt_${version}_${architecture}.deb
deb=$work/packages/$deb_name
started=$SECONDS

if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: chroot needs root"
  exit 77
fi

if ! (cd "$build" && cpack -G DEB -B "$work/packages") >"$work/cpack.log" 2>&1; then
  fail "cpack -G DEB in $build"
  cat "$work/cpack.log"
  finish
fi
pass "cpack -G DEB"

# lintian: not one tag, informational ones included; the tags that stay are overridden in the
# package, each with its reason.
# Its own temporary files (it leaves some behind) go into the test's folder, which goes at the end.
mkdir -p "$work/lintian-tmp"
run env TMPDIR="$work/lintian-tmp" lintian --fail-on error,warning,info --display-info "$deb"
check "lintian --display-info: no tag" test "$status" -eq 0 -a -z "$(grep -E '^[EWIPX]: ' <<<"$out$err")"
show "lintian said" "$out"
check "lintian: every override is used" test -z "$(grep -F 'unused-override' <<<"$out$err")"

# The fresh root: from the cached tarball, or made by debootstrap and then cached.
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
root_tarball=$cache/$suite-$architecture-root.tar
root=$work/root
if [[ ! -s $root_tarball ]]; then
  run debootstrap --variant=minbase --arch="$architecture" "$suite" "$work/new-root" "$mirror"
  check "debootstrap $suite into a fresh folder" test "$status" -eq 0
  if [[ $status -ne 0 ]]; then
    show "debootstrap said" "$(tail -n 20 "$work/run.out")$err"
    finish
  fi
  rm -rf "$work/new-root/var/cache/apt/archives/"*.deb
  tar -C "$work/new-root" -cf "$root_tarball.part" . && mv "$root_tarball.part" "$root_tarball"
  rm -rf "$work/new-root"
  printf '      made the root in %d s\n' $((SECONDS - started))
fi
mkdir -p "$root"
check "the root unpacks from $root_tarball" tar -C "$root" -xf "$root_tarball"
mkdir -p "$cache/archives" "$cache/lists"
cp "$cache/archives/"*.deb "$root/var/cache/apt/archives/" 2>/dev/null
cp -r "$cache/lists/." "$root/var/lib/apt/lists/" 2>/dev/null
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/$deb_name"

# in_root <command...>: runs it in the root, with a /proc of its own that ends with it.
in_root() {
  unshare --mount --pid --fork --mount-proc="$root/proc" \
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
install_package() {
  run in_root apt-get install -y -q --no-install-recommends "/tmp/$deb_name"
}

# Lists from an earlier run may name packages the mirror has replaced since: then fresh lists.
[[ -n $(ls "$root/var/lib/apt/lists" 2>/dev/null | grep -v -e lock -e partial) ]] && install_package || status=1
if [[ $status -ne 0 ]]; then
  run in_root apt-get update -q
  check "apt-get update in the root" test "$status" -eq 0
  [[ $status -eq 0 ]] || show "apt-get said" "$out$err"
  install_package
fi
check "apt-get install ./$deb_name in the root" test "$status" -eq 0
[[ $status -eq 0 ]] || show "apt-get said" "$(tail -n 20 <<<"$out")$err"
# What apt fetched and its lists stay for the next run.
cp -u "$root/var/cache/apt/archives/"*.deb "$cache/archives/" 2>/dev/null
rm -rf "$cache/lists" && cp -r "$root/var/lib/apt/lists" "$cache/lists"
rm -f "$cache/lists/lock"
flock -u 9

expect_equal "dpkg records it installed" "install ok installed" \
  "$(in_root dpkg-query -W -f='${Status}' varnholt 2>&1)"
run in_root varnholt --version
expect_equal "varnholt --version in the root" "Varnholt V$version" "$out"
run in_root env XDG_CONFIG_HOME=/tmp/config varnholt --list
expect_equal "varnholt --list in the root: exit status" 0 "$status"
check "varnholt --list in the root: the virtual instrument is an input and an output" \
  test "$(grep -cE '^(in|out) [0-9]+ Varnholt Virtual Instrument$' <<<"$out")" -eq 2
expect_equal "varnholt --list in the root: nothing on stderr" "" "$err"
run in_root varnholt
expect_equal "varnholt without a display in the root: exit status 1" 1 "$status"
check "the package's files are in the root" test -s "$root/usr/share/doc/varnholt/copyright" \
  -a -s "$root/usr/share/applications/varnholt.desktop"

# Purged: no file of the package is left, and dpkg has forgotten it.
mapfile -t owned < <(in_root dpkg-query -L varnholt)
check "dpkg lists the package's files" test ${#owned[@]} -gt 5
run in_root apt-get purge -y -q varnholt
check "apt-get purge varnholt in the root" test "$status" -eq 0
[[ $status -eq 0 ]] || show "apt-get said" "$out$err"
left=()
for path in "${owned[@]}"; do
  [[ -e $root$path && ! -d $root$path ]] && left+=("$path")
done
check "purged: no file of the package is left (${left[*]:-none})" test ${#left[@]} -eq 0
check "purged: dpkg no longer has it installed" \
  test -z "$(in_root dpkg-query -W -f='${Status}' varnholt 2>/dev/null | grep -v 'not-installed')"

printf '      the stage took %d s\n' $((SECONDS - started))
finish
