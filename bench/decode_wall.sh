#!/usr/bin/env bash
# The wall's cost: the import's per-photo work (read, crop, PNG, hash) with the photo read in
# this process and in the decode program, interleaved, for one 12-megapixel JPEG with sensor
# noise and for a folder of 50 on two threads (ROUNDS rounds, default 5).
#   bench/decode_wall.sh [build folder]
set -euo pipefail
build=${1:-build/bench}
program="$build/bench/decode_wall"
[ -x "$program" ] || { echo "decode_wall.sh: $program not built (make bench)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
export LUMAROO_DECODE_PROGRAM="$build/libexec/lumaroo/lumaroo-decode"
convert -seed 3 -size 4000x3000 plasma: -attenuate 0.5 +noise Gaussian "$work/base.ppm"
for i in $(seq -w 1 50); do
  convert "$work/base.ppm" -modulate "$((90 + 10#$i / 3))" -quality 92 "$work/p$i.jpg"
done
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg); $(nproc) CPUs"
"$program" "${ROUNDS:-5}" "$work"/p*.jpg
echo "load average after: $(cut -d" " -f1-3 /proc/loadavg)"
