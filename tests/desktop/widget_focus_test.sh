#!/usr/bin/env bash
# The X11 widget never takes the keyboard: under openbox on Xvfb, with another window
# active, a press on the widget, a drag of it, its menu (opened and closed with Escape) and
# a double-click leave the active window (xdotool getactivewindow) where it was; the
# double-click's editor may take it, the widget never. Also what the window manager reads
# on the widget's window: WM_HINTS input false, and no WM_TAKE_FOCUS in WM_PROTOCOLS (the
# ICCCM "no input" model, so no window manager hands it the focus).
# Exit 77 (with the reason) where Xvfb or openbox cannot start.
# Usage: widget_focus_test.sh EDITOR WIDGET
set -uo pipefail
editor=${1:?editor program}
widget=${2:?widget program}

for tool in Xvfb openbox xdotool xprop xlogo setsid; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps installs it)"; exit 77; }
done

scratch=$(mktemp -d /tmp/lumaroo-focus.XXXXXX)
sessions=()
cleanup() {
  local s left
  # Each process of the test was started with setsid: its session id is the pid kept.
  for s in "${sessions[@]}"; do
    left=$(ps -o pid= --sid "$s" 2>/dev/null | tr -d ' ')
    [ -n "$left" ] && kill $left 2>/dev/null
  done
  sleep 0.5
  for s in "${sessions[@]}"; do
    left=$(ps -o pid= --sid "$s" 2>/dev/null | tr -d ' ')
    [ -n "$left" ] && kill -KILL $left 2>/dev/null
  done
  [ -n "${display:-}" ] && rm -f "/tmp/.X$display-lock" "/tmp/.X11-unix/X$display"
  rm -rf "$scratch"
}
trap cleanup EXIT

spawn() {
  local name=$1; shift
  setsid "$@" >"$scratch/$name.log" 2>&1 </dev/null &
  sessions+=($!)
  last_pid=$!
}
wait_for() {
  local secs=$1 i; shift
  for ((i = 0; i < secs * 5; i++)); do "$@" && return 0; sleep 0.2; done
  return 1
}

[ -d /tmp/.X11-unix ] || { mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix; }
display=""
for n in $(seq 130 160); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] ||
    grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null || { display=$n; break; }
done
[ -n "$display" ] || { echo "SKIP: no free X display"; exit 77; }
spawn xvfb Xvfb ":$display" -screen 0 1366x768x24 -nolisten tcp
wait_for 30 test -S "/tmp/.X11-unix/X$display" || { echo "SKIP: Xvfb did not start"; display=""; exit 77; }
export DISPLAY=:$display
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
spawn wm openbox
wait_for 20 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window" ||
  { echo "SKIP: openbox did not start"; exit 77; }

export LUMAROO_HOME=$scratch/store
mkdir -p "$LUMAROO_HOME"
fails=0
check() { # check NAME OK WHAT
  if [ "$2" = yes ]; then echo "ok   $1: $3"; else echo "FAIL $1: $3"; fails=$((fails + 1)); fi
}

# The window that has the keyboard: a plain X client, made active.
# say_logs: what the X server, the window manager and the clients printed, on a failure.
say_logs() { local f; for f in "$scratch"/*.log; do echo "--- ${f##*/}"; tail -n 20 "$f"; done; }
# On a loaded machine an xlogo once stayed unmapped for a minute under a running openbox
# (twice in CI runs, never alone): a fresh one is started, up to three times.
other=""
for attempt in 1 2 3; do
  spawn other xlogo -geometry 300x300+40+40
  xlogo_pid=$last_pid
  wait_for 20 sh -c 'xdotool search --onlyvisible --class xlogo >/dev/null 2>&1' &&
    other=$(xdotool search --onlyvisible --class xlogo | head -n 1)
  [ -n "$other" ] && break
  echo "note: xlogo (attempt $attempt) did not map in 20 s: $(xwininfo -root -tree 2>/dev/null | grep -ci xlogo) xlogo windows known to the server"
  kill "$xlogo_pid" 2>/dev/null
done
[ -n "$other" ] || { echo "FAIL: xlogo did not map"; xwininfo -root -tree 2>&1 | head -n 30; say_logs; exit 1; }

spawn widget "$widget" --family small
widget_pid=$last_pid
window=""
for _ in $(seq 1 150); do
  window=$(xdotool search --onlyvisible --pid "$widget_pid" 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "FAIL: the widget's window did not map"; say_logs; exit 1; }
sleep 1.5

# The widget away from xlogo, whose corner it starts under on some runs: it stays below other
# windows, so a click meant for it where xlogo lies would reach xlogo.
xdotool windowmove "$window" 700 300 >/dev/null 2>&1
for _ in $(seq 1 25); do
  eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
  [ "$X,$Y" = "700,300" ] && break
  sleep 0.2
done
[ "$X,$Y" = "700,300" ] || echo "note: the widget is at $X,$Y, not moved to 700,300"
hints=$(xprop -id "$window" WM_HINTS WM_PROTOCOLS 2>/dev/null)
echo "$hints" | grep -q "accepts input or input focus: False" &&
  check hints yes "WM_HINTS input false" || check hints no "WM_HINTS: $(echo "$hints" | tr '\n' ' ')"
echo "$hints" | grep -q "WM_TAKE_FOCUS" &&
  check protocols no "WM_PROTOCOLS offers WM_TAKE_FOCUS: $(echo "$hints" | grep WM_PROTOCOLS)" ||
  check protocols yes "no WM_TAKE_FOCUS"

geometry() { xdotool getwindowgeometry --shell "$window" 2>/dev/null; }
# settle: until the widget stops moving (a sanitizer build on a busy machine works through a
# drag's queued motions for a while after the button is up), then its geometry.
settle() {
  local before after i
  before=$(geometry)
  for ((i = 0; i < 25; i++)); do
    sleep 0.3
    after=$(geometry)
    [ "$after" = "$before" ] && break
    before=$after
  done
  eval "$after"
}
eval "$(geometry)" # X Y WIDTH HEIGHT
activate_other() {
  xdotool windowactivate --sync "$other" >/dev/null 2>&1
  wait_for 5 sh -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = $other ]"
}
active_is_other() { # NAME WHAT
  sleep 0.8
  local active
  active=$(xdotool getactivewindow 2>/dev/null)
  if [ "$active" = "$other" ]; then
    check "$1" yes "$2: the active window stays xlogo"
  else
    check "$1" no "$2: the active window is $active ($(xdotool getwindowname "$active" 2>/dev/null)), not xlogo ($other)"
  fi
}

activate_other || { echo "FAIL: xlogo could not be made active"; exit 1; }
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
xdotool mousemove "$cx" "$cy" click 1
active_is_other press "a click on the widget"

activate_other
xdotool mousemove "$cx" "$cy" mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove $((cx - 30 * step)) $((cy + 20 * step)); sleep 0.1; done
xdotool mouseup 1
settle
[ "$X,$Y" != "$((cx - WIDTH / 2)),$((cy - HEIGHT / 2))" ] || check drag no "the drag did not move the widget"
active_is_other drag "a drag of the widget"

activate_other
settle
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
xdotool mousemove "$cx" "$cy" click 3
# A sanitizer build on a busy machine may take seconds to map the menu: wait for it.
menu=""
for _ in $(seq 50); do
  menu=$(xdotool search --onlyvisible --pid "$widget_pid" 2>/dev/null | grep -vx "$window" | head -n 1 || true)
  [ -n "$menu" ] && break
  sleep 0.2
done
[ -n "$menu" ] && check menu-open yes "its menu opened" || check menu-open no "no menu after a right click"
active=$(xdotool getactivewindow 2>/dev/null)
[ "$active" = "$other" ] && check menu-shown yes "the active window stays xlogo while the menu shows" ||
  check menu-shown no "while the menu shows the active window is $active ($(xdotool getwindowname "$active" 2>/dev/null))"
xdotool key Escape
active_is_other menu "the menu closed with Escape"

activate_other
xdotool mousemove "$cx" "$cy" click --repeat 2 --delay 80 1
# The editor may take the keyboard once it opens; the widget never does.
taken=""
for _ in $(seq 1 30); do
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && taken=1
  sleep 0.2
done
[ -z "$taken" ] && check double-click yes "a double-click never made the widget active (active now: $(xdotool getwindowname "$(xdotool getactivewindow)" 2>/dev/null))" ||
  check double-click no "a double-click made the widget the active window"

[ "$fails" -eq 0 ] || { echo "FAIL: $fails check(s)"; say_logs; exit 1; }
echo "PASS"
