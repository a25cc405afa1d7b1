#!/usr/bin/env bash
# Folder import against the single-file path: `lumaroo import DIR` over folders of 10, 25
# and 50 distinct 12-megapixel JPEGs, and `lumaroo import FILE` of one of them, interleaved
# (3 rounds; each import into a fresh store). Prints seconds per photo and peak memory: the
# per-photo time should match the single file's, and the peak should not grow with the
# number of photos.
#   bench/folder_import.sh [build folder]
set -euo pipefail
build=${1:-build/bench}
lumaroo="$build/Lumaroo/lumaroo"
[ -x "$lumaroo" ] || { echo "folder_import.sh: $lumaroo not built (make bench)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
rounds=${ROUNDS:-3}

# Fifty different photos from one seeded plasma: each is the picture brightened by its index.
convert -seed 7 -size 800x600 plasma:fractal -resize 4000x3000\! -seed 11 -attenuate 0.6 \
  +noise Gaussian "$work/base.png"
vips copy "$work/base.png" "$work/base.v"
mkdir -p "$work/all"
for i in $(seq -w 1 50); do
  vips linear "$work/base.v" "$work/all/p$i.jpg[Q=92]" 1 "$((10#$i))"
done
for n in 10 25 50; do
  mkdir -p "$work/f$n"
  for f in $(ls "$work/all" | head -n "$n"); do ln "$work/all/$f" "$work/f$n/$f"; done
done
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg)"
echo "inputs: 50 JPEGs of 4000x3000, $(du -sh "$work/all" | cut -f1) in all"

declare -A times mems
run() { # label photos args...
  local label=$1 photos=$2; shift 2
  rm -rf "$work/home"
  /usr/bin/time -f '%e %M' -o "$work/time" env LUMAROO_HOME="$work/home" "$lumaroo" import "$@" \
    >/dev/null 2>"$work/err" || { echo "!! $label failed: $(tail -1 "$work/err")"; exit 1; }
  local added
  added=$(sqlite3 "$work/home/groups/group.org.lumaroo.sqlite" "SELECT count(*) FROM defaults WHERE key LIKE 'IMG_DATA%'" 2>/dev/null || echo '?')
  [ "$added" = "$photos" ] || { echo "!! $label stored $added photos, not $photos"; exit 1; }
  read -r s kb <"$work/time"
  times[$label]+="$(echo "scale=4; $s / $photos" | bc) "
  mems[$label]+="$kb "
}
for r in $(seq "$rounds"); do
  run single 1 "$work/all/p01.jpg"
  run folder10 10 "$work/f10"
  run folder25 25 "$work/f25"
  run folder50 50 "$work/f50"
done

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
printf '%-10s %8s %16s %10s\n' run photos "median s/photo" "peak MiB"
for label in single folder10 folder25 folder50; do
  photos=${label#folder}; [ "$label" = single ] && photos=1
  t=$(echo "${times[$label]}" | median)
  m=$(echo "${mems[$label]}" | median)
  printf '%-10s %8s %16s %10s\n' "$label" "$photos" "$t" "$(( m / 1024 ))"
done
