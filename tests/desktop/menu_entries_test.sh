#!/usr/bin/env bash
# make run's menu entries for a build folder (scripts/build-menu-entries): written where none
# is installed, valid, naming the build's programs and the editor's X11 class; an installed
# entry or one the person wrote is left alone; another build folder's is replaced; a build
# path an Exec line cannot hold as it is gets none.
# Usage: menu_entries_test.sh SOURCE_DIR
set -uo pipefail
src=${1:?source folder}
scratch=$(mktemp -d /tmp/lumaroo-menu.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fails=0
check() { # NAME yes|no WHAT
  if [ "$2" = yes ]; then echo "ok   $1: $3"; else echo "FAIL $1: $3"; fails=$((fails + 1)); fi
}
run() { # DATA_HOME DATA_DIRS BUILD
  XDG_DATA_HOME=$1 XDG_DATA_DIRS=$2 "$src/scripts/build-menu-entries" "$3"
}
mkdir -p "$scratch/build" "$scratch/other-build" "$scratch/system/applications" "$scratch/with space"
apps=$scratch/home/applications
editor=$apps/org.lumaroo.Lumaroo.desktop widget=$apps/org.lumaroo.LumarooWidget.desktop

run "$scratch/home" "$scratch/system" "$scratch/build"
[ -f "$editor" ] && [ -f "$widget" ] && check fresh yes "both entries written" || check fresh no "entries: $(ls "$apps" 2>&1)"
grep -qxF "Exec=\"$scratch/build/Lumaroo/lumaroo\"" "$editor" && grep -qxF "TryExec=$scratch/build/Lumaroo/lumaroo" "$editor" &&
  check programs yes "the editor's entry runs this build's editor" || check programs no "$(cat "$editor")"
grep -qxF "Exec=\"$scratch/build/LumarooGroupExtension/lumaroo-widget\"" "$widget" &&
  check widget yes "the widget's entry runs this build's widget" || check widget no "$(cat "$widget")"
# The editor's X11 windows (GNOME's Wayland session) are matched by their class.
grep -qxF "StartupWMClass=Lumaroo" "$editor" && ! grep -q "^StartupWMClass" "$widget" &&
  check class yes "the editor's entry claims class Lumaroo, the widget's none" || check class no "$(grep -h StartupWMClass "$editor" "$widget")"
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$editor" "$widget" 2>&1) && check valid yes "desktop-file-validate passes" ||
    check valid no "$out"
fi

run "$scratch/home" "$scratch/system" "$scratch/other-build"
grep -qxF "TryExec=$scratch/other-build/Lumaroo/lumaroo" "$editor" &&
  check rebuilt yes "another build folder's run replaces the entries" || check rebuilt no "$(grep TryExec "$editor")"

printf '[Desktop Entry]\nType=Application\nName=My Lumaroo\nExec=/opt/mine\n' >"$widget"
run "$scratch/home" "$scratch/system" "$scratch/build"
grep -qxF "Name=My Lumaroo" "$widget" && check own yes "the person's own entry stays" || check own no "$(cat "$widget")"

rm -rf "$apps"
cp "$src/data/org.lumaroo.Lumaroo.desktop.in" "$scratch/system/applications/org.lumaroo.Lumaroo.desktop"
run "$scratch/home" "$scratch/system" "$scratch/build"
[ ! -f "$editor" ] && [ -f "$widget" ] && check installed yes "an installed editor entry is not shadowed; the widget's is written" ||
  check installed no "entries: $(ls "$apps" 2>&1)"

rm -rf "$apps"
run "$scratch/home" "$scratch/nothing" "$scratch/with space"
[ ! -e "$apps" ] && check space yes "no entries for a build path with a space" || check space no "entries: $(ls "$apps" 2>&1)"

[ "$fails" -eq 0 ] || { echo "FAIL: $fails check(s)"; exit 1; }
echo PASS
