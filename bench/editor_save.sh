#!/usr/bin/env bash
# The save path like for like: the shipped `lumaroo import` (the whole process, and its
# --version start-up cost alone), the editor's picker path (editor_save_once), vipsthumbnail
# and ImageMagick with its JPEG size hint, all making the same 500x500 centre crop as PNG
# from the same fixed inputs. For each: best and median wall time of RUNS (7) interleaved
# rounds, median CPU time (user + system) and peak memory, PNG size, detail (standard
# deviation of the Laplacian) and PSNR against a Lanczos-3 reference of the same crop made
# by libvips from the full-resolution picture; then the import beside vipsthumbnail as
# ratios (best / median wall, median CPU), with the load average seen over the rounds.
# Then the stored size and time at each PNG compression level.
#   bench/editor_save.sh [build folder]
#   INPUTS="12mp.heic 12mp.avif" bench/editor_save.sh   (only those inputs)
#   BASELINE=path/to/an/older/lumaroo bench/editor_save.sh (its import interleaved as well,
#   and the import's ratios to it)
set -euo pipefail
build=${1:-build/bench}
lumaroo="$build/Lumaroo/lumaroo"
once="$build/bench/editor_save_once"
judge="$build/bench/save_quality"
for t in "$lumaroo" "$once" "$judge"; do
  [ -x "$t" ] || { echo "editor_save.sh: $t not built (make bench)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A noisy=()
export QT_QPA_PLATFORM=offscreen
runs=${RUNS:-7}

echo "tools: $("$lumaroo" --version), $(vips --version), $(convert -version | head -1 | cut -d' ' -f2-3)"

# Fixed inputs: a seeded fractal plasma (smooth colour) with seeded fine noise, as a camera
# gives; the same bytes on every run.
photo() { # name WxH
  convert -seed 7 -size 800x600 plasma:fractal -resize "$2"\! -seed 11 -attenuate 0.6 \
    +noise Gaussian -quality 92 "$work/$1"
}
photo 12mp.jpg 4000x3000
photo 24mp.jpg 6000x4000
convert "$work/12mp.jpg" "$work/12mp.png"
inputs=(12mp.jpg 24mp.jpg 12mp.png)
# What phones write today, made by Debian's encoders from the same picture (where installed;
# PHONE_FORMATS=0 skips them, which saves minutes).
if [ "${PHONE_FORMATS:-1}" = 0 ]; then :; elif command -v heif-enc >/dev/null; then heif-enc -q 90 "$work/12mp.png" -o "$work/12mp.heic" >/dev/null && inputs+=(12mp.heic); fi
# A grid HEIC as phone cameras write it: 512x512 tiles (8 x 6 for 4000x3000), each encoded
# by heif-enc and joined by tests/support/heif_grid.py.
if [ "${PHONE_FORMATS:-1}" = 0 ]; then :; elif command -v heif-enc >/dev/null; then
  convert "$work/12mp.png" -background black -extent 4096x3072 -crop 512x512 +repage "$work/tile-%02d.png"
  for t in "$work"/tile-*.png; do heif-enc -q 90 "$t" -o "${t%.png}.heic" >/dev/null; done
  python3 "$(dirname "$0")/../tests/support/heif_grid.py" 4000 3000 8 6 "$work/12mp-grid.heic" \
    "$work"/tile-*.heic && inputs+=(12mp-grid.heic)
  rm -f "$work"/tile-*
fi
if [ "${PHONE_FORMATS:-1}" = 0 ]; then :; elif command -v avifenc >/dev/null; then avifenc -s 8 "$work/12mp.png" "$work/12mp.avif" >/dev/null && inputs+=(12mp.avif); fi
if [ "${PHONE_FORMATS:-1}" = 0 ]; then :; elif command -v cwebp >/dev/null; then cwebp -quiet -q 90 "$work/12mp.png" -o "$work/12mp.webp" && inputs+=(12mp.webp); fi
# Phones hold most photos upright: the centre square of a portrait picture leaves out its
# top and bottom eighths.
if [ "${PHONE_FORMATS:-1}" = 0 ]; then :; elif command -v cwebp >/dev/null; then
  convert "$work/12mp.png" -rotate 90 "$work/portrait.png"
  cwebp -quiet -q 90 "$work/portrait.png" -o "$work/12mp-portrait.webp" && inputs+=(12mp-portrait.webp)
  rm -f "$work/portrait.png"
fi
if [ -n "${INPUTS:-}" ]; then
  read -r -a wanted <<<"$INPUTS"
  kept=()
  for f in "${inputs[@]}"; do
    for w in "${wanted[@]}"; do [ "$f" = "$w" ] && kept+=("$f"); done
  done
  inputs=("${kept[@]}")
fi
for f in "${inputs[@]}"; do
  echo "input $f: $(vipsheader "$work/$f" 2>/dev/null | cut -d: -f2- | cut -d, -f1), $(stat -c %s "$work/$f") bytes"
done

# The reference: the centre square of the full picture, one Lanczos-3 pass, no shrink, in
# floating point and rounded once (libvips' 8-bit resize rounds between its two passes,
# which adds noise that the detail measure counts as sharpness: 8.51 against 8.23).
reference() { # input -> $work/ref-<input>.png
  local f=$1 w h side
  w=$(vipsheader -f width "$work/$f" 2>/dev/null); h=$(vipsheader -f height "$work/$f" 2>/dev/null)
  side=$(( w < h ? w : h ))
  vips extract_area "$work/$f" "$work/crop.v" $(( (w - side) / 2 )) $(( (h - side) / 2 )) $side $side 2>/dev/null
  vips cast "$work/crop.v" "$work/cropf.v" float
  vips resize "$work/cropf.v" "$work/reff.v" "$(echo "scale=10; 500 / $side" | bc)" \
    --kernel lanczos3 --gap 0
  vips round "$work/reff.v" "$work/refr.v" rint
  vips cast "$work/refr.v" "$work/ref-$f.png" uchar
  rm -f "$work/crop.v" "$work/cropf.v" "$work/reff.v" "$work/refr.v"
}

# The command of one tool on one input, in CMD (outputs $work/out-<tool>-<input>.png).
command_for() { # tool input
  local in="$work/$2" out="$work/out-$1-$2.png"
  case $1 in
    import) rm -rf "$work/home"; CMD=(env LUMAROO_HOME="$work/home" "$lumaroo" import "$in") ;;
    baseline) rm -rf "$work/home-base"; CMD=(env LUMAROO_HOME="$work/home-base" "$BASELINE" import "$in") ;;
    version) CMD=("$lumaroo" --version) ;;
    picker) rm -rf "$work/home-picker"; CMD=(env LUMAROO_HOME="$work/home-picker" "$once" "$in") ;;
    vipsthumbnail) CMD=(vipsthumbnail "$in" -s 500x500 -m centre -o "$out") ;;
    # libwebp's own decode of the same crop, shrunk, with its threads: no start-up, no output.
    # Both tools wait on its entropy decoding, which runs on one thread.
    dwebp) local w h side
      w=$(vipsheader -f width "$in"); h=$(vipsheader -f height "$in"); side=$(( w < h ? w : h ))
      CMD=(dwebp -mt -quiet -crop $(( (w - side) / 2 & ~1 )) $(( (h - side) / 2 & ~1 )) "$side" "$side"
           -resize 1000 1000 "$in" -ppm -o /dev/null) ;;
    magick) CMD=(convert -define jpeg:size=1000x1000 "$in" -resize '500x500^' -gravity center
                 -extent 500x500 "$out") ;;
  esac
}

fetch_import() { # input: the stored photo of the last import, as a file
  sqlite3 "$work/home/groups/group.org.lumaroo.sqlite" \
    "SELECT writefile('$work/out-import-$1.png', value) FROM defaults WHERE key = 'IMG_DATA0'" >/dev/null
}
fetch_picker() {
  sqlite3 "$work/home-picker/groups/group.org.lumaroo.sqlite" \
    "SELECT writefile('$work/out-picker-$1.png', value) FROM defaults WHERE key = 'IMG_DATA0'" >/dev/null
}

nth() { # n numbers... -> the n-th smallest
  local n=$1; shift
  printf '%s\n' "$@" | sort -g | sed -n "${n}p"
}
ratio() { echo "scale=2; $1 / $2" | bc | sed 's/^\./0./'; }
summary=()
baseline=()
printf '%-14s %-10s %8s %8s %7s %9s %8s %7s %7s\n' tool input "best s" "median s" "CPU s" \
  "peak MiB" "PNG KiB" detail "PSNR dB"
for f in "${inputs[@]}"; do
  reference "$f"
  case $f in
    *.jpg) tools=(import version picker vipsthumbnail magick) ;;
    *.webp) tools=(import picker vipsthumbnail magick) ; command -v dwebp >/dev/null && tools+=(dwebp) ;;
    *) tools=(import picker vipsthumbnail magick) ;;
  esac
  [ -n "${BASELINE:-}" ] && tools+=(baseline)
  declare -A times=() cpus=() mems=()
  loads=()
  for _ in $(seq "$runs"); do
    loads+=("$(cut -d' ' -f1 /proc/loadavg)")
    for t in "${tools[@]}"; do # interleaved: a slow moment hits every tool alike
      command_for "$t" "$f"
      /usr/bin/time -f '%e %U %S %M' -o "$work/time" "${CMD[@]}" >/dev/null 2>"$work/err" ||
        { echo "$t on $f failed: $(tail -3 "$work/err")"; continue; }
      # Anything on stderr but our own lines (a library's warnings) is shown once.
      if [ "$t" = import ] && grep -qv -e QStandardPaths -e '^$' "$work/err" && [ -z "${noisy[$f]:-}" ]; then
        noisy[$f]=1
        echo "import on $f wrote to stderr: $(grep -v QStandardPaths "$work/err" | head -2 | tr '\n' ' ')"
      fi
      read -r s u sy m <"$work/time"
      times[$t]+="$s "; cpus[$t]+="$(echo "$u + $sy" | bc | sed 's/^\./0./') "; mems[$t]+="$m "
    done
  done
  loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  fetch_import "$f"; fetch_picker "$f"
  echo "detail of the reference: $("$judge" "$work/ref-$f.png" "$work/ref-$f.png" | cut -d' ' -f1)"
  mid=$(( (runs + 1) / 2 ))
  declare -A best=() med=() cpu=() mem=()
  for t in "${tools[@]}"; do
    # shellcheck disable=SC2086
    { best[$t]=$(nth 1 ${times[$t]}); med[$t]=$(nth $mid ${times[$t]}); cpu[$t]=$(nth $mid ${cpus[$t]})
      mem[$t]=$(( $(nth $mid ${mems[$t]}) / 1024 )); }
    out="$work/out-$t-$f.png"
    if [ "$t" = version ] || [ ! -s "$out" ]; then
      printf '%-14s %-10s %8s %8s %7s %9s %8s %7s %7s\n' "$t" "$f" "${best[$t]}" "${med[$t]}" \
        "${cpu[$t]}" "${mem[$t]}" - - -
    else
      read -r d p < <("$judge" "$work/ref-$f.png" "$out")
      printf '%-14s %-10s %8s %8s %7s %9s %8s %7s %7s\n' "$t" "$f" "${best[$t]}" "${med[$t]}" \
        "${cpu[$t]}" "${mem[$t]}" "$(( $(stat -c %s "$out") / 1024 ))" "$d" "$p"
    fi
  done
  summary+=("$(printf '| %-10s | %s / %s (CPU %s) | %s / %s MiB | %s–%s |' "$f" \
    "$(ratio "${best[import]}" "${best[vipsthumbnail]}")" "$(ratio "${med[import]}" "${med[vipsthumbnail]}")" \
    "$(ratio "${cpu[import]}" "${cpu[vipsthumbnail]}")" "${mem[import]}" "${mem[vipsthumbnail]}" \
    "$(nth 1 "${loads[@]}")" "$(nth ${#loads[@]} "${loads[@]}")")")
  if [ -n "${BASELINE:-}" ]; then
    baseline+=("$(printf '| %-10s | %s / %s (CPU %s) | %s / %s MiB |' "$f" \
      "$(ratio "${best[import]}" "${best[baseline]}")" "$(ratio "${med[import]}" "${med[baseline]}")" \
      "$(ratio "${cpu[import]}" "${cpu[baseline]}")" "${mem[import]}" "${mem[baseline]}")")
  fi
  unset times cpus mems best med cpu mem
done
echo
echo "lumaroo import beside vipsthumbnail ($runs interleaved rounds; ratios: best / median wall time, median CPU time):"
echo "| input | import ÷ vipsthumbnail | peak memory (import / vips) | load average |"
echo "|---|---|---|---|"
printf '%s\n' "${summary[@]}"
if [ -n "${BASELINE:-}" ]; then
  echo
  echo "lumaroo import beside the baseline ($BASELINE), in the same rounds:"
  echo "| input | import ÷ baseline | peak memory (import / baseline) |"
  echo "|---|---|---|"
  printf '%s\n' "${baseline[@]}"
fi
echo "('version' is lumaroo's start-up alone: lumaroo --version)"

echo
echo "PNG compression (libdeflate level, $(sed -n 's/.*kStoredPngLevel = \([0-9]*\).*/\1/p' \
  "$(dirname "$0")/../imaging/imageencoding.h") stored) on 12mp.jpg: the picker path's time and stored size"
for q in 1 3 6 9 12; do
  ts=()
  for _ in 1 2 3; do
    /usr/bin/time -f '%e' -o "$work/time" env LUMAROO_HOME="$work/home-q" "$once" "$work/12mp.jpg" "$q" >"$work/size"
    ts+=("$(cat "$work/time")")
  done
  printf '  level %3s  %6s s (median of 3)  %8s bytes\n' "$q" \
    "$(printf '%s\n' "${ts[@]}" | sort -n | sed -n 2p)" "$(cat "$work/size")"
done

echo
# A hostile file: a few KB of progressive JPEG whose frame header declares 20000x20000 (a
# decoder that believed it would hold 1.2 GB of coefficients). Refused from its header.
convert -size 64x64 xc:darkgreen -interlace JPEG -quality 90 "$work/small-progressive.jpg"
python3 - "$work/small-progressive.jpg" "$work/hostile.jpg" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
sof = data.index(b'\xff\xc2')
data[sof + 5:sof + 9] = (20000).to_bytes(2, 'big') * 2
open(sys.argv[2], 'wb').write(data)
PY
rm -rf "$work/home"
set +e
/usr/bin/time -f '%e %M' -o "$work/time" env LUMAROO_HOME="$work/home" "$lumaroo" import "$work/hostile.jpg" \
  >/dev/null 2>"$work/err"
code=$?
set -e
# time prefixes a line when the command fails: the figures are on the last line.
read -r s m < <(tail -1 "$work/time")
echo "hostile progressive JPEG ($(stat -c %s "$work/hostile.jpg") bytes, declares 20000x20000):" \
  "lumaroo import exit $code in $s s, peak $(( m / 1024 )) MiB (budget 256 MiB)"
echo "  message: $(grep -v QStandardPaths "$work/err" | head -1)"
