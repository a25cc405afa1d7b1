#!/usr/bin/env bash
# Idle wake-ups of the open editor against a bare Qt window beside it: both started at once,
# left 10 s to settle, then their threads' context switches (each one a wake-up) counted
# over 60 s. SECONDS_IDLE overrides the 60.
#   bench/idle_wakeups.sh [build folder]
set -euo pipefail
build=${1:-build/bench}
editor="$build/Lumaroo/lumaroo"
bare="$build/bench/bare_window"
for t in "$editor" "$bare"; do
  [ -x "$t" ] || { echo "idle_wakeups: $t not built (make bench)"; exit 1; }
done
idle=${SECONDS_IDLE:-60}
home=$(mktemp -d)
export LUMAROO_HOME="$home" QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$editor" >/dev/null 2>&1 & e=$!
"$bare" >/dev/null 2>&1 & b=$!
trap 'kill $e $b 2>/dev/null; wait $e $b 2>/dev/null; rm -rf "$home"' EXIT
switches() { # total context switches of every thread of a process
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'
}
sleep 10
e0=$(switches $e); b0=$(switches $b); threads_e=$(ls /proc/$e/task | wc -l); threads_b=$(ls /proc/$b/task | wc -l)
sleep "$idle"
e1=$(switches $e); b1=$(switches $b)
for p in $e $b; do
  # A process that ended (or is a zombie) has no figure to give.
  if ! grep -q '^State:.*[RSD]' /proc/"$p"/status 2>/dev/null; then
    echo "idle_wakeups: process $p ended during the measurement"; exit 1
  fi
done
echo "platform $QT_QPA_PLATFORM, ${idle} s idle after 10 s to settle:"
printf '  %-22s %6d wake-ups (%d threads)\n' "lumaroo (editor)" $((e1 - e0)) "$threads_e"
printf '  %-22s %6d wake-ups (%d threads)\n' "bare Qt window" $((b1 - b0)) "$threads_b"
