#!/usr/bin/env bash
# Memory of the widget with 100 stored slots of 500 x 500 photos. Goal: under 30 MB each.
# - the one-shot commands (`timeline --json`, `render`): peak resident set size;
# - the widget people run, its desktop window on a virtual X display (Xvfb, the xcb
#   platform, the large family): resident and peak after it started and showed its first
#   timeline, and again after 200 reload requests, each answered with a new timeline before
#   the next is sent; beside it, on the same display and measured at the same moments, a
#   bare Qt window of the same size (bench/bare_window), at scale 1 and 2 (QT_SCALE_FACTOR).
#   Goal: the widget at most 4 MB above the bare window, plus the stored bytes of the six
#   photos its timeline holds (counted as six of the largest stored photo). For comparison,
#   also a bare window that draws one line of text (what the text stack costs any window with
#   a caption).
set -euo pipefail
build=${1:-build/bench}
widget="$build/LumarooGroupExtension/lumaroo-widget"
seed="$build/bench/widget_seed"
bare="$build/bench/bare_window"
family=${WIDGET_FAMILY:-large}
slots=100
reloads=200
limit=30
if [ ! -x "$widget" ] || [ ! -x "$seed" ] || [ ! -x /usr/bin/time ]; then
  echo "widget_memory: skipped (needs $widget, $seed and /usr/bin/time)"
  exit 0
fi
home=$(mktemp -d)
xpid=""
wpid=""
bpid=""
tpid=""
cleanup() { # the killed programs' exit codes are not the benchmark's
  if [ -n "$wpid" ]; then kill "$wpid" 2>/dev/null || true; wait "$wpid" 2>/dev/null || true; fi
  if [ -n "$bpid" ]; then kill "$bpid" 2>/dev/null || true; wait "$bpid" 2>/dev/null || true; fi
  if [ -n "$tpid" ]; then kill "$tpid" 2>/dev/null || true; wait "$tpid" 2>/dev/null || true; fi
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
export LUMAROO_HOME="$home"
# The widget writes its login entry here, not into the desktop's own autostart folder.
export XDG_CONFIG_HOME="$home/config"
"$seed" "$slots"
echo "inputs: $slots slots of 500 x 500 PNG photos ($(du -k "$home/groups" | awk '{print $1}') KB store)," \
     "$reloads reload requests; Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo '?')"
# What a timeline may hold: six photos' stored bytes, counted as six of the largest.
held=$(sqlite3 "$home"/groups/*.sqlite \
  "SELECT 6 * max(length(value)) / 1048576.0 FROM defaults WHERE key LIKE 'IMG_DATA%'" 2>/dev/null || echo 0)
echo "a timeline holds at most $(awk -v h="$held" 'BEGIN { printf "%.1f", h }') MB of stored photos (six of the largest)"

verdict() { awk -v m="$1" -v l="$limit" 'BEGIN { print (m < l) ? "within" : "OVER" }'; }

peak() { # prints the maximum resident set size in MB of the command
  /usr/bin/time -v "$@" 2>"$home/time.txt" >/dev/null
  awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$home/time.txt"
}
for cmd in "timeline --json" "render --family small --out $home/s.png" \
           "render --family large --out $home/l.png"; do
  # shellcheck disable=SC2086
  mb=$(QT_QPA_PLATFORM=offscreen peak "$widget" $cmd)
  printf '%-44s peak %6s MB  (%s the %d MB goal)\n' "lumaroo-widget ${cmd%% --out*}" "$mb" \
    "$(verdict "$mb")" "$limit"
done

# The running widget has each picture it shows drawn by `lumaroo-widget draw`, a process
# that lives for one picture (every ten minutes, and after each reload): its cost per
# picture, median of 5, at the scales of a plain and a doubled screen.
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
for scale in 1 2; do
  "$seed" --draw-request "$family" "$scale" >"$home/request"
  : >"$home/draw-$scale.txt"
  for _ in 1 2 3 4 5; do
    if ! QT_QPA_PLATFORM=offscreen /usr/bin/time -f '%e %M' -o "$home/draw-one.txt" \
        "$widget" draw <"$home/request" >/dev/null 2>"$home/draw.err"; then
      echo "lumaroo-widget draw: FAILED: $(head -c 400 "$home/draw.err")"
      exit 1
    fi
    cat "$home/draw-one.txt" >>"$home/draw-$scale.txt"
  done
  printf '%-44s %6.1f MB peak, %.2f s (medians of 5)\n' "lumaroo-widget draw, $family at ${scale}x, one picture" \
    "$(cut -d' ' -f2 "$home/draw-$scale.txt" | median | awk '{ print $1 / 1024 }')" \
    "$(cut -d' ' -f1 "$home/draw-$scale.txt" | median)"
done

if ! command -v Xvfb >/dev/null; then
  echo "running widget: skipped (Xvfb is not installed; scripts/install-deps installs it)"
  exit 0
fi
running_widget() { # scale
scale=$1
# The running widget on Xvfb.
display=""
for d in $(seq 91 140); do
  if [ ! -e "/tmp/.X11-unix/X$d" ] && [ ! -e "/tmp/.X$d-lock" ]; then display=$d; break; fi
done
if [ -z "$display" ]; then
  echo "running widget: skipped (no free X display number)"
  return 0
fi
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$home/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
echo "running widget: Xvfb $(dpkg-query -W -f='${Version}' xvfb 2>/dev/null || echo '?') :$display 1280x800x24, platform xcb, family $family, scale ${scale}x"
export QT_SCALE_FACTOR=$scale

timelines="$home/timelines.jsonl"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$widget" --family "$family" --print-timelines >"$timelines" 2>"$home/widget.err" &
wpid=$!
if [ -x "$bare" ]; then
  case "$family" in small) size=170x170 ;; medium) size=364x170 ;; *) size=364x382 ;; esac
  DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$bare" "$size" >/dev/null 2>&1 &
  bpid=$!
  DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$bare" "$size" --text >/dev/null 2>&1 &
  tpid=$!
fi
count() { grep -c "\"reason\":\"$1\"" "$timelines" 2>/dev/null || true; }
waitfor() { # reason, how many; waits up to 20 s
  for _ in $(seq 400); do
    [ "$(count "$1")" -ge "$2" ] && return 0
    kill -0 "$wpid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
memory() { # "rss MB, peak MB" of a process (the running widget by default)
  awk '/^VmRSS/ { r = $2 } /^VmHWM/ { h = $2 } END { printf "%6.1f MB resident, peak %6.1f MB", r / 1024, h / 1024 }' \
    "/proc/${1:-$wpid}/status"
}
rss() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
beside() { # the widget against the bare window, now; $1 names the moment
  [ -n "$bpid" ] || return 0
  if [ -n "${SMAPS_DIR:-}" ]; then
    mkdir -p "$SMAPS_DIR"
    cat "/proc/$wpid/smaps" >"$SMAPS_DIR/widget-$1"
    cat "/proc/$bpid/smaps" >"$SMAPS_DIR/bare-$1"
  fi
  printf '%-44s %s\n' "bare Qt window $size, same display" "$(memory "$bpid")"
  awk -v w="$(rss "$wpid")" -v b="$(rss "$bpid")" -v h="$held" 'BEGIN {
    printf "%-44s %+6.1f MB (%s the +4 MB + %.1f MB of photos goal)\n", "widget minus bare window, resident",
      w - b, (w - b <= 4 + h) ? "within" : "OVER", h }'
  printf '%-44s %s\n' "bare Qt window drawing a line of text" "$(memory "$tpid")"
  awk -v w="$(rss "$wpid")" -v t="$(rss "$tpid")" 'BEGIN {
    printf "%-44s %+6.1f MB\n", "widget minus that window, resident", w - t }'
}
if ! waitfor start 1; then
  echo "running widget: FAILED to start on Xvfb: $(head -c 400 "$home/widget.err")"
  return 1
fi
sleep 1 # the window is mapped and painted
printf '%-44s %s\n' "lumaroo-widget on Xvfb, after start" "$(memory)"
beside start
for i in $(seq "$reloads"); do
  "$seed" --reload
  if ! waitfor reload "$i"; then
    echo "running widget: reload $i got no timeline: $(head -c 400 "$home/widget.err")"
    return 1
  fi
done
sleep 1
line=$(memory)
printf '%-44s %s\n' "lumaroo-widget on Xvfb, after $reloads reloads" "$line"
beside reloads
hwm=$(awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$wpid/status")
echo "running widget: peak $hwm MB ($(verdict "$hwm") the $limit MB goal)"
for p in "$wpid" "$bpid" "$tpid" "$xpid"; do
  if [ -n "$p" ]; then kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; fi
done
wpid=""; bpid=""; tpid=""; xpid=""
unset QT_SCALE_FACTOR
}
for s in 1 2; do
  running_widget "$s" || exit 1
done
