#!/usr/bin/env bash
# make install and make uninstall of a build folder, into a scratch prefix: the installed
# widget, once started, comes back at login by its installed path; uninstall removes every
# file install wrote and that widget's login entries, leaves other entries and the photos,
# and says where the photos are.
# Usage: install_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?build folder}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

fail() { echo "FAIL: $*"; exit 1; }
scratch=$(mktemp -d /tmp/lumaroo-install.XXXXXX)
widget=""
cleanup() {
  [ -n "$widget" ] && kill "$widget" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
problems=()
problem() { problems+=("$*"); echo "  problem: $*"; }

prefix="$scratch/prefix with space"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
unset LUMAROO_HOME
mkdir -p "$HOME"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "cmake --install failed"; }
installed=$(find "$prefix" -type f | wc -l)
[ -x "$prefix/bin/lumaroo-widget" ] || fail "no $prefix/bin/lumaroo-widget"

# Started once, the installed widget writes its login entry.
QT_QPA_PLATFORM=offscreen "$prefix/bin/lumaroo-widget" --instance second >"$scratch/widget.log" 2>&1 &
widget=$!
autostart="$XDG_CONFIG_HOME/autostart"
entry="$autostart/org.lumaroo.LumarooWidget-second.desktop"
for _ in $(seq 1 300); do
  [ -s "$entry" ] && break
  kill -0 "$widget" 2>/dev/null || break
  sleep 0.1
done
if [ -s "$entry" ]; then
  grep -qxF "TryExec=$prefix/bin/lumaroo-widget" "$entry" \
    && grep -qxF "Exec=\"$prefix/bin/lumaroo-widget\" --instance second" "$entry" \
    || problem "the installed widget's login entry does not name it: $(cat "$entry")"
else
  problem "the installed widget wrote no login entry: $(cat "$scratch/widget.log")"
fi
"$prefix/bin/lumaroo-widget" close --instance second >/dev/null 2>&1
for _ in $(seq 1 100); do kill -0 "$widget" 2>/dev/null || break; sleep 0.1; done
kill "$widget" 2>/dev/null; wait "$widget" 2>/dev/null; widget=""
[ -s "$entry" ] || problem "stopping the widget took its login entry"

# A widget of another install, and a photo stored meanwhile.
cat >"$autostart/org.lumaroo.LumarooWidget.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Lumaroo Widget
TryExec=/usr/bin/lumaroo-widget
Exec=/usr/bin/lumaroo-widget
DESKTOP
convert -size 64x64 xc:orange "$scratch/photo.png"
QT_QPA_PLATFORM=offscreen "$prefix/bin/lumaroo" import "$scratch/photo.png" >"$scratch/import.log" 2>&1 \
  || problem "the installed lumaroo does not import: $(cat "$scratch/import.log")"
store="$XDG_DATA_HOME/lumaroo"
[ -d "$store" ] || problem "no photos stored in $store"

"$source_dir/scripts/uninstall" "$prefix" "$build/install_manifest.txt" >"$scratch/uninstall.log" 2>&1 \
  || problem "uninstall failed: $(cat "$scratch/uninstall.log")"
left=$(find "$prefix" -type f 2>/dev/null)
[ -z "$left" ] || problem "uninstall left $(wc -l <<<"$left") of $installed files: $(head -n 3 <<<"$left" | tr '\n' ' ')"
[ ! -e "$entry" ] || problem "uninstall left the widget's login entry"
[ -e "$autostart/org.lumaroo.LumarooWidget.desktop" ] || problem "uninstall removed another install's login entry"
[ -d "$store" ] && [ -n "$(ls -A "$store")" ] || problem "uninstall removed the photos"
grep -qF "Your photos and captions stay in $store." "$scratch/uninstall.log" \
  && grep -qF "rm -rf $(printf %q "$store")" "$scratch/uninstall.log" \
  || problem "uninstall does not say where the photos stay and how to remove them: $(cat "$scratch/uninstall.log")"

[ ${#problems[@]} -eq 0 ] || fail "${#problems[@]} problem(s)"
echo "ok: $installed files installed and removed; $(head -n 1 "$scratch/uninstall.log")"
