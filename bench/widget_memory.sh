#!/usr/bin/env bash
# Peak memory of `lumaroo-widget timeline --json` and `render` with 100 stored slots of
# 500 x 500 photos. Goal: under 30 MB each.
set -euo pipefail
build=${1:-build/bench}
widget="$build/LumarooGroupExtension/lumaroo-widget"
seed="$build/bench/widget_seed"
if [ ! -x "$widget" ] || [ ! -x "$seed" ] || [ ! -x /usr/bin/time ]; then
  echo "widget_memory: skipped (needs $widget, $seed and /usr/bin/time)"
  exit 0
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export LUMAROO_HOME="$home" QT_QPA_PLATFORM=offscreen
"$seed" 100

peak() { # prints the maximum resident set size in MB of the command
  /usr/bin/time -v "$@" 2>"$home/time.txt" >/dev/null
  awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$home/time.txt"
}
limit=30
for cmd in "timeline --json" "render --family small --out $home/s.png" \
           "render --family large --out $home/l.png"; do
  # shellcheck disable=SC2086
  mb=$(peak "$widget" $cmd)
  verdict=$(awk -v m="$mb" -v l="$limit" 'BEGIN { print (m < l) ? "within" : "OVER" }')
  printf '%-40s peak %6s MB  (%s the %d MB goal)\n' "lumaroo-widget ${cmd%% --out*}" "$mb" "$verdict" "$limit"
done
