#!/usr/bin/env bash
# The Debian package of a build folder: built with CPack, its contents, its control fields,
# the menu entries and metainfo validated, and its Depends resolved by apt on this system.
# Usage: package_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?build folder}" && pwd)

fail() { echo "FAIL: $*"; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli apt-get identify readelf; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps installs it)"
done

scratch=$(mktemp -d /tmp/lumaroo-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; fail "cpack did not build the package"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb="$scratch/out/lumaroo_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$scratch/out"; fail "no lumaroo_${version}_${arch}.deb"; }

problems=()
problem() { problems+=("$*"); echo "  problem: $*"; }

# Contents.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$scratch/contents"
expected=(
  /usr/bin/lumaroo /usr/bin/lumaroo-widget /usr/bin/lumaroo-notify
  /usr/libexec/lumaroo/lumaroo-decode
  /usr/share/applications/org.lumaroo.Lumaroo.desktop
  /usr/share/applications/org.lumaroo.LumarooWidget.desktop
  /usr/share/metainfo/org.lumaroo.Lumaroo.metainfo.xml
)
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/lumaroo.png")
done
for path in "${expected[@]}"; do
  grep -qx "$path" "$scratch/contents" || problem "$path is not in the package"
done
if grep -v '^/usr/' "$scratch/contents" | grep -qv '^/$'; then
  problem "files outside /usr: $(grep -v '^/usr/' "$scratch/contents" | grep -v '^/$' | head -n 3 | tr '\n' ' ')"
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lumaroo ] || problem "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || problem "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || problem "Architecture is '$(field Architecture)'"
depends=$(field Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6network6 libsqlite3-0 \
           libdeflate0; do
  tr ',|' '\n\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$lib" || problem "Depends lacks $lib: $depends"
done
for lib in libwebp7 libvips42; do
  grep -q "$lib" <<<"$(field Recommends)" || problem "Recommends lacks $lib: $(field Recommends)"
done
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || problem "no Maintainer or Description"

# What is installed: entries that validate and start installed programs, sized icons,
# valid metainfo that names the editor's entry.
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for entry in "$root"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" >"$scratch/dfv.log" 2>&1 \
    || problem "$(basename "$entry") does not validate: $(cat "$scratch/dfv.log")"
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  program=${exec_line%% *}
  case "$program" in
    /usr/bin/*) [ -x "$root$program" ] || problem "$(basename "$entry") starts $program, which the package does not install" ;;
    *) problem "$(basename "$entry") starts '$program', not a program in /usr/bin" ;;
  esac
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$root/usr/share/icons/hicolor/256x256/apps/$icon.png" ] || problem "$(basename "$entry") names icon '$icon', which is not installed"
done
for size in "${sizes[@]}"; do
  file="$root/usr/share/icons/hicolor/${size}x${size}/apps/lumaroo.png"
  [ -f "$file" ] || continue
  got=$(identify -format '%wx%h' "$file" 2>/dev/null)
  [ "$got" = "${size}x${size}" ] || problem "the ${size}x${size} icon is $got"
done
metainfo="$root/usr/share/metainfo/org.lumaroo.Lumaroo.metainfo.xml"
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" >"$scratch/as.log" 2>&1 \
    || problem "the metainfo does not validate: $(cat "$scratch/as.log")"
  launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
  [ -f "$root/usr/share/applications/$launchable" ] || problem "the metainfo launches '$launchable', which is not installed"
fi
# Debian's copyright file, and programs linked with full RELRO and immediate binding.
copyright="$root/usr/share/doc/lumaroo/copyright"
if [ -f "$copyright" ]; then
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" \
    && grep -q '^Files: \*' "$copyright" && grep -q '^License: ' "$copyright" \
    || problem "the copyright file is not in Debian's machine-readable format"
else
  problem "no /usr/share/doc/lumaroo/copyright"
fi
for program in bin/lumaroo bin/lumaroo-widget bin/lumaroo-notify libexec/lumaroo/lumaroo-decode; do
  readelf -lW "$root/usr/$program" | grep -q GNU_RELRO || problem "$program has no RELRO segment"
  readelf -dW "$root/usr/$program" | grep -Eq '\((BIND_NOW|FLAGS_1)\).*NOW' \
    || problem "$program is not linked with -z now (lazy binding leaves the GOT writable)"
done
"$root/usr/bin/lumaroo" --version >"$scratch/version.log" 2>&1 \
  || problem "the packaged lumaroo --version fails: $(cat "$scratch/version.log")"

# apt resolves the package's Depends and Recommends on this system.
apt-get install --simulate --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 \
  || problem "apt cannot install the package: $(tail -n 15 "$scratch/apt.log")"
grep -q '^Inst lumaroo ' "$scratch/apt.log" || problem "apt would not install lumaroo: $(tail -n 15 "$scratch/apt.log")"

[ ${#problems[@]} -eq 0 ] || fail "${#problems[@]} problem(s) with $(basename "$deb")"
echo "ok: $(basename "$deb"), $(wc -l <"$scratch/contents") entries; Depends: $depends"
