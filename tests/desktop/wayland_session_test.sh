#!/usr/bin/env bash
# The desktop widget on a Wayland session: a headless weston with XWayland, a store holding
# one photo, and the widget started as the session would start it. It must come up on
# XWayland, be mapped, ask for its own place and show the photo, while the editor stays on
# Wayland.
# Then the same session without XWayland: the widget runs as an ordinary Wayland window,
# shows the photo and says so once.
# Usage: wayland_session_test.sh EDITOR WIDGET     (exit 77: no compositor could start here)
set -uo pipefail
editor=${1:?editor program}
widget=${2:?widget program}

skip() { echo "SKIP: $*"; exit 77; }
fail() {
  echo "FAIL: $*"
  for f in "$scratch"/*.log; do [ -s "$f" ] && { echo "--- $(basename "$f")"; tail -n 30 "$f"; }; done
  exit 1
}

for tool in weston weston-screenshooter Xwayland xdotool xwininfo xprop xwd convert timeout; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done

# XWayland listens in /tmp/.X11-unix, which only exists where an X server ran before: on a
# fresh machine it is made here, as every X server makes it (sticky, open to all).
if [ ! -d /tmp/.X11-unix ]; then
  mkdir -p /tmp/.X11-unix 2>/dev/null && chmod 1777 /tmp/.X11-unix \
    || skip "/tmp/.X11-unix is missing and cannot be made, so XWayland cannot listen"
fi

scratch=$(mktemp -d /tmp/lumaroo-wayland.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT

export LUMAROO_HOME="$scratch/home" HOME="$scratch/user" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_SESSION_TYPE

# A photo no default picture resembles: magenta above, green below.
convert -size 600x600 xc:'#e0208f' \( -size 600x600 xc:'#20c040' \) -append "$scratch/photo.jpg" \
  || fail "cannot draw the test photo"
QT_QPA_PLATFORM=offscreen "$editor" import "$scratch/photo.jpg" >"$scratch/import.log" 2>&1 \
  || fail "lumaroo import did not store the photo"

# start_weston NAME [weston options...]: sets $socket; skips when the compositor cannot start.
start_weston() {
  local name=$1; shift
  socket="lumaroo-$name-$$"
  weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
    --width=1024 --height=768 --log="$scratch/weston-$name.log" "$@" >/dev/null 2>&1 &
  pids+=($!)
  local wpid=$!
  for _ in $(seq 1 300); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && return 0
    kill -0 "$wpid" 2>/dev/null || break
    sleep 0.1
  done
  echo "weston log:"; tail -n 20 "$scratch/weston-$name.log" 2>/dev/null
  skip "the headless weston compositor cannot start here"
}

# fraction COLOUR FILE: the share of the picture's pixels near COLOUR.
fraction() {
  convert "$2" -alpha off -fuzz 18% -fill black +opaque "$1" -fill white -opaque "$1" \
    -colorspace gray -format '%[fx:mean]' info:
}

# --- With XWayland -----------------------------------------------------------------------
start_weston xwayland --xwayland
x11=""
for _ in $(seq 1 300); do
  x11=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$scratch/weston-xwayland.log" | tail -n 1)
  [ -n "$x11" ] && break
  sleep 0.1
done
[ -n "$x11" ] || fail "weston started but its XWayland did not listen"

# As a Wayland session's environment has it; QT_QPA_PLATFORM is left unset, as people leave it.
env WAYLAND_DISPLAY="$socket" DISPLAY="$x11" XDG_SESSION_TYPE=wayland \
  "$widget" --family small >"$scratch/widget-xwayland.log" 2>&1 &
widget_pid=$!
pids+=("$widget_pid")

window=""
for _ in $(seq 1 600); do
  window=$(DISPLAY="$x11" xdotool search --onlyvisible --pid "$widget_pid" 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$widget_pid" 2>/dev/null || fail "the widget exited on XWayland"
  sleep 0.1
done
[ -n "$window" ] || fail "the widget never mapped a window on XWayland (it should not run natively)"

info=$(DISPLAY="$x11" xwininfo -id "$window")
grep -q 'Map State: IsViewable' <<<"$info" || fail "the widget's window is not viewable: $info"
# It asks for its own place (the top-right corner of a first start) and size. weston places
# X11 windows itself and rewrites their _NET_WM_STATE, so what the window asks for is what
# can be checked here; mutter and KWin honour both.
hints=$(DISPLAY="$x11" xprop -id "$window" WM_NORMAL_HINTS WM_CLASS _NET_WM_WINDOW_TYPE)
asked_x=$(sed -n 's/.*user specified location: \([0-9-]*\), \([0-9-]*\).*/\1/p' <<<"$hints")
[ -n "$asked_x" ] && [ "$asked_x" -gt $((1024 / 2)) ] && [ "$asked_x" -le $((1024 - 170)) ] \
  || fail "the widget does not ask for its place in the top-right corner: $hints"
grep -q 'WM_CLASS(STRING) = "lumaroo-widget"' <<<"$hints" || fail "unexpected window class: $hints"
grep -q '_NET_WM_WINDOW_TYPE_UTILITY' <<<"$hints" || fail "the widget is not a utility window: $hints"

# The photo is on screen: both of its colours fill most of the window.
shown=0
for _ in $(seq 1 150); do
  if DISPLAY="$x11" xwd -silent -id "$window" >"$scratch/widget.xwd" 2>/dev/null &&
     convert "xwd:$scratch/widget.xwd" "$scratch/widget.png" 2>/dev/null; then
    magenta=$(fraction '#e0208f' "$scratch/widget.png")
    green=$(fraction '#20c040' "$scratch/widget.png")
    if awk -v m="$magenta" -v g="$green" 'BEGIN { exit !(m > 0.2 && g > 0.2 && m + g > 0.6) }'; then
      shown=1
      break
    fi
  fi
  sleep 0.2
done
[ "$shown" = 1 ] || fail "the widget does not show the photo (magenta ${magenta:-?}, green ${green:-?} of the window)"
if grep -q 'ordinary window' "$scratch/widget-xwayland.log"; then
  fail "the widget says it is an ordinary window although XWayland is there"
fi
"$widget" close >/dev/null 2>&1
wait "$widget_pid" || fail "the widget did not end cleanly when closed (exit $?)"

# The editor in the same session stays on the native platform.
env WAYLAND_DISPLAY="$socket" DISPLAY="$x11" XDG_SESSION_TYPE=wayland \
  "$editor" >"$scratch/editor.log" 2>&1 &
editor_pid=$!
pids+=("$editor_pid")
editor_platform=""
for _ in $(seq 1 600); do
  kill -0 "$editor_pid" 2>/dev/null || fail "the editor exited in the Wayland session"
  if grep -q 'platforms/libqwayland' "/proc/$editor_pid/maps" 2>/dev/null; then editor_platform=wayland; break; fi
  if grep -q 'platforms/libqxcb' "/proc/$editor_pid/maps" 2>/dev/null; then editor_platform=xcb; break; fi
  sleep 0.1
done
[ "$editor_platform" = wayland ] || fail "the editor runs on '${editor_platform:-nothing}', not natively on Wayland"
kill "$editor_pid"
wait "$editor_pid" 2>/dev/null
echo "ok: on XWayland ($x11) the widget is mapped, asks for x=$asked_x, shows the photo" \
  "(magenta $magenta, green $green); the editor runs on Wayland"

# --- Without XWayland --------------------------------------------------------------------
# Drawn with pixman and with the screenshot interface on, to see what the window shows.
start_weston native --use-pixman --debug
env WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland \
  "$widget" --family small --instance native >"$scratch/widget-native.log" 2>&1 &
native_pid=$!
pids+=("$native_pid")
shown=0
mkdir -p "$scratch/shots"
for _ in $(seq 1 60); do
  kill -0 "$native_pid" 2>/dev/null || fail "the widget did not keep running on Wayland alone"
  sleep 0.5
  rm -f "$scratch"/shots/*.png
  (cd "$scratch/shots" && WAYLAND_DISPLAY="$socket" timeout 10 weston-screenshooter >/dev/null 2>&1)
  shot=$(ls "$scratch"/shots/*.png 2>/dev/null | head -n 1)
  [ -n "$shot" ] || continue
  # Shares of the whole screen, counted in widget-sized windows (170 x 170).
  screen_share=$(awk 'BEGIN { print 1024 * 768 / (170 * 170) }')
  magenta=$(awk -v f="$(fraction '#e0208f' "$shot")" -v k="$screen_share" 'BEGIN { print f * k }')
  green=$(awk -v f="$(fraction '#20c040' "$shot")" -v k="$screen_share" 'BEGIN { print f * k }')
  if awk -v m="$magenta" -v g="$green" 'BEGIN { exit !(m > 0.35 && g > 0.35 && m + g > 0.85) }'; then
    shown=1
    break
  fi
done
[ "$shown" = 1 ] || fail "the widget on Wayland does not show the photo (magenta ${magenta:-?}, green ${green:-?} widget areas)"
notices=$(grep -c 'ordinary window' "$scratch/widget-native.log")
[ "$notices" = 1 ] || fail "the widget said $notices times that it runs as an ordinary window (once expected)"
"$widget" close --instance native >/dev/null 2>&1
wait "$native_pid" || fail "the widget on Wayland did not end cleanly when closed (exit $?)"
echo "ok: on Wayland without XWayland the widget shows the photo (magenta $magenta, green $green" \
  "widget areas) and says: $(grep 'ordinary window' "$scratch/widget-native.log")"
