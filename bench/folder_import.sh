#!/usr/bin/env bash
# Folder import on one core and on two: `lumaroo import DIR` over 50 distinct 12-megapixel
# JPEGs restricted to one core (taskset -c 0) and to two (taskset -c 0,1), a folder of 10 on
# two cores, and `lumaroo import FILE` of one of them, interleaved (ROUNDS rounds, default 5;
# each import into a fresh store). Prints seconds per photo, the two-core speed-up of each
# round, CPU seconds per photo and peak memory (the folder's peak should stay near the single
# photo's and not grow with the number of photos). BASE=/path/to/an/earlier/lumaroo adds that build's single-file
# import to each round, to compare the one-shot path.
#   bench/folder_import.sh [build folder]
set -euo pipefail
build=${1:-build/bench}
lumaroo="$build/Lumaroo/lumaroo"
[ -x "$lumaroo" ] || { echo "folder_import.sh: $lumaroo not built (make bench)"; exit 1; }
base=${BASE:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
rounds=${ROUNDS:-5}
cores=$(nproc)

# Fifty different photos from one seeded plasma: each is the picture brightened by its index.
convert -seed 7 -size 800x600 plasma:fractal -resize 4000x3000\! -seed 11 -attenuate 0.6 \
  +noise Gaussian "$work/base.png"
vips copy "$work/base.png" "$work/base.v"
mkdir -p "$work/all"
for i in $(seq -w 1 50); do
  vips linear "$work/base.v" "$work/all/p$i.jpg[Q=92]" 1 "$((10#$i))"
done
for n in 10 50; do
  mkdir -p "$work/f$n"
  for f in $(ls "$work/all" | head -n "$n"); do ln "$work/all/$f" "$work/f$n/$f"; done
done
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg); $cores CPUs"
echo "inputs: 50 JPEGs of 4000x3000, $(du -sh "$work/all" | cut -f1) in all"

declare -A times mems cpus
run() { # label photos program cpuset args...
  local label=$1 photos=$2 program=$3 cpuset=$4; shift 4
  rm -rf "$work/home"
  /usr/bin/time -f '%e %M %U %S' -o "$work/time" env LUMAROO_HOME="$work/home" \
    taskset -c "$cpuset" "$program" import "$@" >/dev/null 2>"$work/err" ||
    { echo "!! $label failed: $(tail -1 "$work/err")"; exit 1; }
  local added
  added=$(sqlite3 "$work/home/groups/group.org.lumaroo.sqlite" "SELECT count(*) FROM defaults WHERE key LIKE 'IMG_DATA%'" 2>/dev/null || echo '?')
  [ "$added" = "$photos" ] || { echo "!! $label stored $added photos, not $photos"; exit 1; }
  read -r s kb user sys <"$work/time"
  times[$label]+="$(echo "scale=4; $s / $photos" | bc) "
  cpus[$label]+="$(echo "scale=4; ($user + $sys) / $photos" | bc) "
  mems[$label]+="$kb "
  last=$s
}
labels="single folder50-1core"
two=0,1
[ "$cores" -ge 2 ] || { two=0; echo "(one CPU only: the two-core runs use one core too)"; }
labels+=" folder50-2cores folder10-2cores"
[ -n "$base" ] && labels="base-single $labels"
speedups=""
for r in $(seq "$rounds"); do
  [ -n "$base" ] && run base-single 1 "$base" 0,1 "$work/all/p01.jpg"
  run single 1 "$lumaroo" 0,1 "$work/all/p01.jpg"
  run folder50-1core 50 "$lumaroo" 0 "$work/f50"; one=$last
  run folder50-2cores 50 "$lumaroo" "$two" "$work/f50"; both=$last
  run folder10-2cores 10 "$lumaroo" "$two" "$work/f10"
  speedups+="$(echo "scale=3; $one / $both" | bc) "
done

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
best() { tr ' ' '\n' | grep -v '^$' | sort -n | head -1; }
printf '%-16s %7s %15s %13s %15s %9s\n' run photos "median s/photo" "best s/photo" "CPU s/photo" "peak MiB"
for label in $labels; do
  photos=${label#folder}; photos=${photos%%-*}; [[ $label == *single ]] && photos=1
  printf '%-16s %7s %15s %13s %15s %9s\n' "$label" "$photos" "$(echo "${times[$label]}" | median)" \
    "$(echo "${times[$label]}" | best)" "$(echo "${cpus[$label]}" | median)" \
    "$(( $(echo "${mems[$label]}" | median) / 1024 ))"
done
echo "two cores / one core, 50 photos, per round: $speedups(median $(echo "$speedups" | median), best $(echo "$speedups" | tr ' ' '\n' | grep -v '^$' | sort -n | tail -1))"
echo "load average after: $(cut -d" " -f1-3 /proc/loadavg)"
