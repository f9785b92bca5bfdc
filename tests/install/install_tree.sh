#!/usr/bin/env bash
# Installs the build into a fresh prefix with cmake --install and checks the installed files with
# the desktop's own tools: desktop-file-validate, appstreamcli, man, update-mime-database,
# update-desktop-database and xdg-mime.
# Usage: install_tree.sh <build folder> <source folder> <version>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

build=$1
source_dir=$2
version=$3
prefix=$work/opt/varnholt
share=$prefix/share

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  fail "cmake --install $build --prefix $prefix"
  cat "$work/install.log"
  finish
fi
pass "cmake --install into $prefix"

# Every file in its place.
program=$prefix/bin/varnholt
desktop=$share/applications/varnholt.desktop
mime_package=$share/mime/packages/varnholt-mime.xml
metainfo=$share/metainfo/org.varnholt.varnholt.metainfo.xml
page=$share/man/man1/varnholt.1
check "the program is bin/varnholt and executable" test -x "$program"
for file in "$desktop" "$mime_package" "$metainfo" "$page"; do
  check "installed: ${file#"$prefix"/}" test -s "$file"
done

# The program runs from the prefix and finds no library in the build folder.
run "$program" --version
expect_equal "installed program: --version" "Varnholt V$version" "$out"
runpath=$(readelf -d "$program" | grep -E 'R(UN)?PATH' || true)
check "no RPATH or RUNPATH into the build folder" test -z "$(grep -F "$build" <<<"$runpath")"

# Icons: every icon of the source tree installed, each PNG as large as its folder says.
expected_icons=$(cd "$source_dir/res/icons" && find hicolor -type f | sort)
installed_icons=$(cd "$share/icons" && find hicolor -type f | sort)
expect_equal "share/icons holds the icons of res/icons" "$expected_icons" "$installed_icons"
check "a 48x48 PNG and a scalable SVG icon" \
  test -s "$share/icons/hicolor/48x48/apps/varnholt.png" -a -s "$share/icons/hicolor/scalable/apps/varnholt.svg"
while read -r icon; do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  [[ $size == scalable ]] && continue
  pixels=$(file -b "$share/icons/$icon" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')
  expect_equal "icon $icon is $size pixels" "$size" "$pixels"
done <<<"$installed_icons"

# Desktop entry: valid, and what it names is installed.
run desktop-file-validate "$desktop"
check "desktop-file-validate: no error, no warning" test "$status" -eq 0 -a -z "$out$err"
show "desktop-file-validate said" "$out$err"
entry() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
exec_program=$(entry Exec | cut -d ' ' -f 1)
check "Exec= names the installed program ($exec_program)" test -x "$prefix/bin/$exec_program"
icon_name=$(entry Icon)
check "Icon= names an installed icon ($icon_name)" \
  test -n "$(find "$share/icons/hicolor" -name "$icon_name.png" -o -name "$icon_name.svg")"

# Metainfo: valid without the network, warnings included, and what it names is installed.
run appstreamcli validate --no-net --strict "$metainfo"
check "appstreamcli validate --no-net --strict" test "$status" -eq 0
show "appstreamcli said" "$out$err"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
check "the metainfo's launchable is the installed desktop entry ($launchable)" \
  test -n "$launchable" -a -f "$share/applications/$launchable"
binary=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo")
check "the metainfo's binary is the installed program ($binary)" test -n "$binary" -a -x "$prefix/bin/$binary"

# Manual page: formats without a warning and describes every option of --help.
run env LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page"
check "man --warnings -l: formatted, no warning" test "$status" -eq 0 -a -z "$err"
show "man said" "$err"
manual=$out
run "$program" --help
options=$(sed -n 's/^  \(--[a-z-]*\).*/\1/p' <<<"$out")
check "--help lists options" test -n "$options"
for option in $options; do
  check "the manual page describes $option" grep -qF -- "$option" <<<"$manual"
done

# MIME type: the installed package alone makes .syx files application/x-sysex, and the desktop
# entry is the application for them. xdg-mime is asked the generic way (mimetype, from
# File::MimeInfo) and the GNOME way (gio), in a clean environment so that the caller's desktop
# does not decide.
run env XDG_DATA_DIRS="$share" update-mime-database "$share/mime"
check "update-mime-database $share/mime" test "$status" -eq 0 -a -f "$share/mime/application/x-sysex.xml"
show "update-mime-database said" "$err"
run env XDG_DATA_DIRS="$share" update-desktop-database "$share/applications"
check "update-desktop-database $share/applications" test "$status" -eq 0 -a -f "$share/applications/mimeinfo.cache"
show "update-desktop-database said" "$out$err"

samples=$work/samples
mkdir -p "$samples" "$work/empty"
printf '\xf0\x7d\x10\x01\xf7' >"$samples/patch.syx"
printf '\xf0\x7d\x10\x02\xf7' >"$samples/BANK.SYX"
desktops=()
command -v mimetype >/dev/null && desktops+=(generic)
command -v gio >/dev/null && desktops+=(GNOME)
check "xdg-mime has a way to read the MIME database (mimetype or gio)" test ${#desktops[@]} -gt 0
for desktop_name in "${desktops[@]}"; do
  clean_env=(env -i PATH="$PATH" HOME="$work/empty" XDG_DATA_DIRS="$share" XDG_DATA_HOME="$work/empty"
           XDG_CONFIG_HOME="$work/empty" XDG_CONFIG_DIRS="$work/empty")
  [[ $desktop_name == GNOME ]] && clean_env+=(XDG_CURRENT_DESKTOP=GNOME)
  for sample in patch.syx BANK.SYX; do
    run "${clean_env[@]}" xdg-mime query filetype "$samples/$sample"
    expect_equal "xdg-mime query filetype $sample ($desktop_name)" application/x-sysex "$out"
  done
  run "${clean_env[@]}" xdg-mime query default application/x-sysex
  expect_equal "xdg-mime query default application/x-sysex ($desktop_name)" varnholt.desktop "$out"
done

finish
