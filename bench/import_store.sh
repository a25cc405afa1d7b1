#!/usr/bin/env bash
# `lumaroo import` of one photo into a new store and into a store of 100 photos, beside
# vipsthumbnail making the same 500x500 centre crop and beside the decoder alone on the
# same crop (djpeg -scale 3/8, dwebp -mt, heif-convert, avifdec, where installed). For each
# input: best and median wall time of RUNS (7) interleaved rounds, median CPU time (user +
# system) and peak memory, then the import's ratios to vipsthumbnail (wall, memory) and to
# the decoder (CPU), and the sync calls each import makes (strace, where installed).
#   bench/import_store.sh [build folder]
#   INPUTS="12mp.jpg 24mp.jpg" bench/import_store.sh     (only those inputs)
#   BASELINE=path/to/an/older/lumaroo bench/import_store.sh (its imports interleaved too)
set -euo pipefail
build=${1:-build/bench}
lumaroo="$build/Lumaroo/lumaroo"
[ -x "$lumaroo" ] || { echo "import_store.sh: $lumaroo not built (make bench)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
runs=${RUNS:-7}

# The inputs of editor_save.sh: a seeded fractal plasma with seeded fine noise.
photo() { # name WxH
  convert -seed 7 -size 800x600 plasma:fractal -resize "$2"\! -seed 11 -attenuate 0.6 \
    +noise Gaussian -quality 92 "$work/$1"
}
wanted() { [ -z "${INPUTS:-}" ] || [[ " $INPUTS " == *" $1 "* ]]; }
inputs=()
for f in 12mp.jpg 24mp.jpg; do
  wanted "$f" && { photo "$f" "$([ "$f" = 12mp.jpg ] && echo 4000x3000 || echo 6000x4000)"; inputs+=("$f"); }
done
if wanted 12mp.png || wanted 12mp.heic || wanted 12mp-grid.heic || wanted 12mp.avif ||
   wanted 12mp.webp || wanted 12mp-portrait.webp; then
  [ -f "$work/12mp.jpg" ] || photo 12mp.jpg 4000x3000
  convert "$work/12mp.jpg" "$work/12mp.png"
  wanted 12mp.png && inputs+=(12mp.png)
  if wanted 12mp.heic && command -v heif-enc >/dev/null; then
    heif-enc -q 90 "$work/12mp.png" -o "$work/12mp.heic" >/dev/null && inputs+=(12mp.heic)
  fi
  if wanted 12mp-grid.heic && command -v heif-enc >/dev/null; then
    convert "$work/12mp.png" -background black -extent 4096x3072 -crop 512x512 +repage "$work/tile-%02d.png"
    for t in "$work"/tile-*.png; do heif-enc -q 90 "$t" -o "${t%.png}.heic" >/dev/null; done
    python3 "$(dirname "$0")/../tests/support/heif_grid.py" 4000 3000 8 6 "$work/12mp-grid.heic" \
      "$work"/tile-*.heic && inputs+=(12mp-grid.heic)
    rm -f "$work"/tile-*
  fi
  if wanted 12mp.avif && command -v avifenc >/dev/null; then
    avifenc -s 8 "$work/12mp.png" "$work/12mp.avif" >/dev/null && inputs+=(12mp.avif)
  fi
  if command -v cwebp >/dev/null; then
    wanted 12mp.webp && cwebp -quiet -q 90 "$work/12mp.png" -o "$work/12mp.webp" && inputs+=(12mp.webp)
    if wanted 12mp-portrait.webp; then
      convert "$work/12mp.png" -rotate 90 "$work/portrait.png"
      cwebp -quiet -q 90 "$work/portrait.png" -o "$work/12mp-portrait.webp" && inputs+=(12mp-portrait.webp)
    fi
  fi
fi

# A store of 100 photos as people have it: 100 different noisy photos imported once.
mkdir -p "$work/seed-photos"
for i in $(seq -w 1 100); do
  convert -seed "$((10#$i))" -size 200x150 plasma:fractal -resize 1000x750\! \
    -attenuate 0.6 +noise Gaussian -quality 90 "$work/seed-photos/s$i.jpg"
done
for program in "$lumaroo" ${BASELINE:+"$BASELINE"}; do
  seed="$work/seed-$(basename "$(dirname "$(dirname "$program")")")-$RANDOM"
  env LUMAROO_HOME="$seed" "$program" import "$work/seed-photos" >/dev/null 2>&1
  [ "$program" = "$lumaroo" ] && seed_new=$seed || seed_base=$seed
done
echo "store of 100: $(du -sh "$seed_new/groups" | cut -f1) (with its log)"

# The command of one tool on one input, in CMD; what it needs beforehand is done here,
# outside the time taken.
command_for() { # tool input
  local in="$work/$2" w h side
  case $1 in
    import-new) rm -rf "$work/home"; CMD=(env LUMAROO_HOME="$work/home" "$lumaroo" import "$in") ;;
    import-100) rm -rf "$work/home"; cp -a "$seed_new" "$work/home"
      CMD=(env LUMAROO_HOME="$work/home" "$lumaroo" import "$in") ;;
    base-new) rm -rf "$work/home"; CMD=(env LUMAROO_HOME="$work/home" "$BASELINE" import "$in") ;;
    base-100) rm -rf "$work/home"; cp -a "$seed_base" "$work/home"
      CMD=(env LUMAROO_HOME="$work/home" "$BASELINE" import "$in") ;;
    vipsthumbnail) CMD=(vipsthumbnail "$in" -s 500x500 -m centre -o "$work/out-vips.png") ;;
    decoder)
      w=$(vipsheader -f width "$in"); h=$(vipsheader -f height "$in"); side=$(( w < h ? w : h ))
      case $2 in
        *.jpg) CMD=(djpeg -scale 3/8 -crop "$(( side * 3 / 8 ))x$(( side * 3 / 8 ))+$(( (w - side) / 2 * 3 / 8 ))+$(( (h - side) / 2 * 3 / 8 ))" -outfile /dev/null "$in") ;;
        *.webp) CMD=(dwebp -mt -quiet -crop $(( (w - side) / 2 & ~1 )) $(( (h - side) / 2 & ~1 )) "$side" "$side"
                     -resize 1000 1000 "$in" -ppm -o /dev/null) ;;
        *.heic) CMD=(heif-convert "$in" "$work/out-decoder.y4m") ;;
        *.avif) CMD=(avifdec "$in" "$work/out-decoder.y4m") ;;
        *) CMD=() ;;
      esac ;;
  esac
}

decoder_for() { # input -> whether a decoder-alone row is made
  case $1 in
    *.jpg) command -v djpeg >/dev/null ;;
    *.webp) command -v dwebp >/dev/null ;;
    *.heic) command -v heif-convert >/dev/null ;;
    *.avif) command -v avifdec >/dev/null ;;
    *) false ;;
  esac
}

nth() { local n=$1; shift; printf '%s\n' "$@" | sort -g | sed -n "${n}p"; }
ratio() { echo "scale=2; $1 / $2" | bc | sed 's/^\./0./'; }
syncs() { # tool input -> sync calls of one run
  command -v strace >/dev/null || { echo "?"; return; }
  command_for "$1" "$2"
  strace -f -qq -o "$work/strace" -e trace=fsync,fdatasync,sync_file_range,syncfs,msync "${CMD[@]}" \
    >/dev/null 2>&1 || true
  grep -cE '(fsync|fdatasync|sync_file_range|syncfs|msync)\(' "$work/strace" || true
}

summary=()
printf '%-14s %-20s %8s %8s %7s %9s %6s\n' tool input "best s" "median s" "CPU s" "peak MiB" syncs
for f in "${inputs[@]}"; do
  tools=(import-new import-100 vipsthumbnail)
  [ -n "${BASELINE:-}" ] && tools+=(base-new base-100)
  decoder_for "$f" && tools+=(decoder)
  declare -A times=() cpus=() mems=()
  for _ in $(seq "$runs"); do
    for t in "${tools[@]}"; do # interleaved: a slow moment hits every tool alike
      command_for "$t" "$f"
      /usr/bin/time -f '%e %U %S %M' -o "$work/time" "${CMD[@]}" >/dev/null 2>"$work/err" ||
        { echo "$t on $f failed: $(tail -3 "$work/err")"; continue; }
      read -r s u sy m < <(tail -1 "$work/time")
      times[$t]+="$s "; cpus[$t]+="$(echo "$u + $sy" | bc | sed 's/^\./0./') "; mems[$t]+="$m "
    done
  done
  mid=$(( (runs + 1) / 2 ))
  declare -A best=() med=() cpu=() mem=()
  for t in "${tools[@]}"; do
    [ -n "${times[$t]:-}" ] || continue
    # shellcheck disable=SC2086
    { best[$t]=$(nth 1 ${times[$t]}); med[$t]=$(nth $mid ${times[$t]}); cpu[$t]=$(nth $mid ${cpus[$t]})
      mem[$t]=$(( $(nth $mid ${mems[$t]}) / 1024 )); }
    n=-; [[ $t == import-* || $t == base-* ]] && n=$(syncs "$t" "$f")
    printf '%-14s %-20s %8s %8s %7s %9s %6s\n' "$t" "$f" "${best[$t]}" "${med[$t]}" "${cpu[$t]}" "${mem[$t]}" "$n"
  done
  for t in import-new import-100; do
    [ -n "${med[$t]:-}" ] || continue
    dec=-; [ -n "${cpu[decoder]:-}" ] && dec=$(ratio "${cpu[$t]}" "${cpu[decoder]}")
    summary+=("$(printf '| %-18s | %-10s | %s / %s | %s | %s / %s MiB |' "$f" "${t#import-}" \
      "$(ratio "${best[$t]}" "${best[vipsthumbnail]}")" "$(ratio "${med[$t]}" "${med[vipsthumbnail]}")" \
      "$dec" "${mem[$t]}" "${mem[vipsthumbnail]}")")
  done
  unset times cpus mems best med cpu mem
done
echo
echo "lumaroo import ($runs interleaved rounds): wall ÷ vipsthumbnail (best / median; goal ≤ 0.8)," \
  "CPU ÷ the decoder alone (median; goal ≤ 1.3), peak memory (import / vipsthumbnail):"
echo "| input | store | wall ÷ vips | CPU ÷ decoder | memory |"
echo "|---|---|---|---|---|"
printf '%s\n' "${summary[@]}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
