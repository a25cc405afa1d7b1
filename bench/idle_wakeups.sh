#!/usr/bin/env bash
# Idle wake-ups of the open editor against a bare Qt window beside it (a label and a button,
# so that Qt's own housekeeping of what its style draws counts on both sides): both started at once,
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
export LUMAROO_HOME="$home/root" QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$editor" >/dev/null 2>&1 & e=$!
"$bare" --styled >/dev/null 2>&1 & b=$!
# Stopping the two programs is not a failure of the measurement: keep the script's own status.
trap 'rc=$?; kill $e $b 2>/dev/null; wait $e $b 2>/dev/null || true; rm -rf "$home"; exit $rc' EXIT
snapshot() { # "<thread id> <context switches>" per thread of a process
  for t in /proc/"$1"/task/*; do
    awk -v t="${t##*/}" '/ctxt_switches/ { n += $2 } END { print t, n + 0 }' "$t/status" 2>/dev/null
  done
}
# Wake-ups between two snapshots: a thread's growth, a new thread's whole count (a thread
# that ended in between is not counted: the kernel no longer shows it).
wakeups() { # before after
  awk 'NR == FNR { before[$1] = $2; next } { n += $2 - (($1 in before) ? before[$1] : 0) }
       END { print n + 0 }' "$1" "$2"
}
sleep 10
snapshot $e >"$home/e0"; snapshot $b >"$home/b0"
sleep "$idle"
snapshot $e >"$home/e1"; snapshot $b >"$home/b1"
for p in $e $b; do
  # A process that ended (or is a zombie) has no figure to give.
  if ! grep -q '^State:.*[RSD]' /proc/"$p"/status 2>/dev/null; then
    echo "idle_wakeups: process $p ended during the measurement"; exit 1
  fi
done
echo "platform $QT_QPA_PLATFORM, ${idle} s idle after 10 s to settle:"
printf '  %-22s %6d wake-ups (%d threads)\n' "lumaroo (editor)" "$(wakeups "$home/e0" "$home/e1")" "$(wc -l <"$home/e1")"
printf '  %-22s %6d wake-ups (%d threads)\n' "bare Qt window, styled" "$(wakeups "$home/b0" "$home/b1")" "$(wc -l <"$home/b1")"
