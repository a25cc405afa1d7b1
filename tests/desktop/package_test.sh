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
named() { tr ',|' '\n\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$1"; }
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6network6 libsqlite3-0 \
           libdeflate0; do
  named "$lib" || problem "Depends lacks $lib: $depends"
done
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || problem "no Maintainer or Description"

# Every library the programs open must come with the package's Depends: the ones they are
# linked with (their NEEDED entries, found where ldd finds them) and the ones they open when a
# photo or a session needs them (the decoders by the sonames the source opens, and Qt's
# platform plugins). Each file is traced to the Debian package that holds it.
owner() {
  local file=$1 candidate found
  for candidate in "$file" "/usr$file" "$(readlink -f "$file")" "/usr$(readlink -f "$file")"; do
    found=$(dpkg-query -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$found" ] && { echo "$found"; return 0; }
  done
  return 1
}
needs() { # needs WHAT FILE
  local package
  if [ -z "$2" ] || [ ! -e "$2" ]; then problem "$1 is not on this system"; return; fi
  package=$(owner "$2") || { problem "no package holds $2 ($1)"; return; }
  named "$package" || problem "Depends lacks $package, which holds $1 ($2): $depends"
}
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
checked=0
for program in lumaroo lumaroo-widget lumaroo-notify; do
  for soname in $(readelf -dW "$root/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$root/usr/bin/$program" | awk -v n="$soname" '$1 == n {print $3}')
    needs "$soname, linked by $program" "$path"
    checked=$((checked + 1))
  done
done
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
opened=$(grep -rhoE 'loadOptionalLibrary<[A-Za-z0-9_]+>\("[A-Za-z0-9_.+-]+", *[0-9]+' "$source_dir/imaging" "$source_dir/platform" "$source_dir/shared" \
           "$source_dir/Lumaroo" "$source_dir/LumarooGroupExtension" \
         | sed -E 's/.*\("([^"]+)", *([0-9]+)/lib\1.so.\2/' | sort -u)
[ -n "$opened" ] || problem "found no library the source opens at run time (loadOptionalLibrary)"
for soname in $opened; do
  needs "$soname, opened for photos" "$(ldconfig -p | awk -v n="$soname" '$1 == n {print $NF; exit}')"
  checked=$((checked + 1))
done
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qt6/plugins)
for platform in xcb wayland-generic; do
  needs "Qt's $platform platform" "$plugins/platforms/libq$platform.so"
  checked=$((checked + 1))
done
echo "  $checked libraries the programs open, each from a package the Depends name"

# What is installed: entries that validate and start installed programs, sized icons,
# valid metainfo that names the editor's entry.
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

# The packaged editor reads a photo of each format, through the libraries named above.
home="$scratch/home"
mkdir -p "$home" "$scratch/photos"
convert -size 640x480 gradient:orange-purple "$scratch/photos/photo.png"
convert "$scratch/photos/photo.png" "$scratch/photos/photo.jpg"
formats=(photo.png photo.jpg)
if command -v cwebp >/dev/null; then cwebp -quiet "$scratch/photos/photo.png" -o "$scratch/photos/photo.webp" && formats+=(photo.webp); fi
if command -v heif-enc >/dev/null; then heif-enc -q 80 "$scratch/photos/photo.png" -o "$scratch/photos/photo.heic" >/dev/null && formats+=(photo.heic); fi
if command -v avifenc >/dev/null; then avifenc -s 8 "$scratch/photos/photo.png" "$scratch/photos/photo.avif" >/dev/null && formats+=(photo.avif); fi
[ ${#formats[@]} -eq 5 ] || problem "only ${formats[*]} could be made (cwebp, heif-enc, avifenc: scripts/install-deps --test)"
for photo in "${formats[@]}"; do
  # A store of its own each: the same picture in two formats would be skipped as stored.
  LUMAROO_HOME="$scratch/home-$photo" QT_QPA_PLATFORM=offscreen timeout 120 "$root/usr/bin/lumaroo" import "$scratch/photos/$photo" \
    >"$scratch/import.log" 2>&1 && grep -q '^slot ' "$scratch/import.log" \
    || problem "the packaged lumaroo does not import $photo: $(cat "$scratch/import.log")"
done

# The packaged widget, started, is placed: its login entry names the program started.
config="$scratch/config"
LUMAROO_HOME="$home" XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=offscreen \
  "$root/usr/bin/lumaroo-widget" --print-timelines >"$scratch/widget.log" 2>&1 &
widget=$!
entry="$config/autostart/org.lumaroo.LumarooWidget.desktop"
for _ in $(seq 1 300); do
  [ -s "$entry" ] && break
  kill -0 "$widget" 2>/dev/null || break
  sleep 0.1
done
if [ -s "$entry" ]; then
  grep -qxF "TryExec=$root/usr/bin/lumaroo-widget" "$entry" && grep -qxF "Exec=$root/usr/bin/lumaroo-widget" "$entry" \
    || problem "the packaged widget's login entry does not name it: $(cat "$entry")"
  desktop-file-validate "$entry" >"$scratch/dfv.log" 2>&1 || problem "its login entry does not validate: $(cat "$scratch/dfv.log")"
else
  problem "the packaged widget wrote no login entry: $(cat "$scratch/widget.log")"
fi
LUMAROO_HOME="$home" XDG_CONFIG_HOME="$config" "$root/usr/bin/lumaroo-widget" close >/dev/null 2>&1
for _ in $(seq 1 100); do kill -0 "$widget" 2>/dev/null || break; sleep 0.1; done
kill "$widget" 2>/dev/null
wait "$widget" 2>/dev/null

# apt resolves the package's Depends and Recommends on this system.
apt-get install --simulate --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 \
  || problem "apt cannot install the package: $(tail -n 15 "$scratch/apt.log")"
grep -q '^Inst lumaroo ' "$scratch/apt.log" || problem "apt would not install lumaroo: $(tail -n 15 "$scratch/apt.log")"

[ ${#problems[@]} -eq 0 ] || fail "${#problems[@]} problem(s) with $(basename "$deb")"
echo "ok: $(basename "$deb"), $(wc -l <"$scratch/contents") entries; Depends: $depends"
