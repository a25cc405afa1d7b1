#!/usr/bin/env bash
# The editor's save path side by side with vipsthumbnail and ImageMagick: a 12-megapixel JPEG
# to a 500x500 PNG (centre square). Reports the median wall time and peak memory of 5 runs
# and the PNG size, then the stored size and time at each PNG compression level.
#   bench/editor_save.sh [build folder]
set -euo pipefail
build=${1:-build/bench}
tool="$build/bench/editor_save_once"
[ -x "$tool" ] || { echo "editor_save.sh: $tool not built (make bench)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo="$work/photo-12mp.jpg"
# A photo-like 4000x3000 JPEG: smooth colour with fine noise, as a camera gives.
/usr/bin/convert -size 1000x750 plasma:fractal -seed 7 -resize 4000x3000\! \
  -attenuate 0.6 +noise Gaussian -quality 92 "$photo"
echo "input: $(identify -format '%wx%h' "$photo"), $(stat -c %s "$photo") bytes"

runs=5
# measure <label> <command...>: median seconds and median peak RSS (KiB) over $runs runs.
measure() {
  local label=$1; shift
  local times=() rss=()
  for _ in $(seq $runs); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err"; return 1; }
    read -r t m <"$work/time"
    times+=("$t"); rss+=("$m")
  done
  local mt mr
  mt=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  mr=$(printf '%s\n' "${rss[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  printf '%-34s %8s s %10s KiB' "$label" "$mt" "$mr"
}

export LUMAROO_HOME="$work/home"
printf '%-34s %10s %14s %10s\n' "tool" "time" "peak memory" "PNG bytes"
measure "lumaroo (file -> store)" "$tool" "$photo"
printf ' %10s\n' "$("$tool" "$photo")"
measure "vipsthumbnail -s 500x500 -m centre" vipsthumbnail "$photo" -s 500x500 -m centre -o "$work/vips.png"
printf ' %10s\n' "$(stat -c %s "$work/vips.png")"
measure "convert -resize 500x500^ -extent" /usr/bin/convert "$photo" -resize '500x500^' -gravity center -extent 500x500 "$work/im.png"
printf ' %10s\n' "$(stat -c %s "$work/im.png")"
measure "convert (jpeg:size hint)" /usr/bin/convert -define jpeg:size=1000x1000 "$photo" -resize '500x500^' -gravity center -extent 500x500 "$work/im2.png"
printf ' %10s\n' "$(stat -c %s "$work/im2.png")"

echo
echo "PNG compression (Qt quality -> zlib level): time and stored size of the whole save path"
for q in 100 90 80 60 40 0; do
  measure "  quality $q" "$tool" "$photo" "$q"
  printf ' %10s\n' "$("$tool" "$photo" "$q")"
done
