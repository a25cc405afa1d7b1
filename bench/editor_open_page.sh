#!/usr/bin/env bash
# Opening page N of a large store, as `lumaroo --page N` and a double-click on the widget
# do: time and peak memory for pages 1, 100 and 1,000 of 5,000 (one store, seeded once).
#   bench/editor_open_page.sh [build folder]
set -euo pipefail
build=${1:-build/bench}
tool="$build/bench/editor_open_page"
[ -x "$tool" ] || { echo "editor_open_page.sh: $tool not built (make bench)"; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export LUMAROO_HOME="$home" QT_QPA_PLATFORM=offscreen
"$tool" 5000 1 >/dev/null # stores the 5,000 photos
for page in 1 100 1000 5000; do
  "$tool" 5000 "$page"
done
