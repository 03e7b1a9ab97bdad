#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks (build-bench/, an optimised build) and prints their tables: each
# figure beside its baseline from the same run, the median of several rounds and their ratio.
# The tables also go to build-bench/results.md and into docs/performance.md (between its
# bench:begin and bench:end marks), with the date and the machine.
#   ./bench.sh [--rounds=N] [maplist] [maps] [addmaps] [copy] [rewrite] [exchange] [startup] [plan]
#                                                                  (default: all, 7 rounds)
set -euo pipefail
cd "$(dirname "$0")"

rounds=7
parts=()
for a in "$@"; do
  case "$a" in
    --rounds=*) rounds=${a#--rounds=} ;;
    maplist|maps|addmaps|copy|rewrite|exchange|startup|plan) parts+=("$a") ;;
    *) echo "usage: $0 [--rounds=N] [maplist] [maps] [addmaps] [copy] [rewrite] [exchange] [startup] [plan]" >&2; exit 2 ;;
  esac
done
[ ${#parts[@]} -gt 0 ] || parts=(startup maplist maps addmaps copy rewrite exchange plan)

./scripts/install-deps.sh

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFNRX_BUILD_BENCH=ON -DFNRX_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j 2 --target fnrx32 fnrx_bench fnrx_bench_window fnrx_bare_window \
  fnrx_window_probe

data=build-bench/data
mkdir -p "$data"
out=build-bench/results.md

# The windows run on a virtual X server when there is one, else on Qt's offscreen platform.
xvfb_pid=
cleanup() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${QT_QPA_PLATFORM:-}" ] && command -v Xvfb >/dev/null; then
  display=:$((90 + RANDOM % 400))
  Xvfb "$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY=$display QT_QPA_PLATFORM=xcb
else
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
export QT_LOGGING_RULES='qt.qpa.*=false'

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
{
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) × ${cpu:-unknown CPU}," \
    "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo) memory," \
    "$(uname -sr), $(df -T "$data" | awk 'NR == 2 {print $2}') file system;" \
    "median of $rounds rounds after one warm-up round, files in the page cache."
  for part in "${parts[@]}"; do
    case "$part" in
      startup)
        build-bench/bench/fnrx_bench --rounds="$rounds" startup "$data" build-bench/fnrx32 \
          build-bench/bench/fnrx_bare_window build-bench/bench/libfnrx_window_probe.so ;;
      maplist)
        build-bench/bench/fnrx_bench --rounds="$rounds" maplist "$data"
        build-bench/bench/fnrx_bench_window --rounds="$rounds" "$data" ;;
      maps) build-bench/bench/fnrx_bench --rounds="$rounds" maps "$data" ;;
      addmaps) build-bench/bench/fnrx_bench --rounds="$rounds" addmaps "$data" ;;
      copy) build-bench/bench/fnrx_bench --rounds="$rounds" copy "$data" ;;
      plan) build-bench/bench/fnrx_bench --rounds="$rounds" plan "$data" ;;
      rewrite) build-bench/bench/fnrx_bench --rounds="$rounds" rewrite "$data" tests/fixtures ;;
      exchange) build-bench/bench/fnrx_bench --rounds="$rounds" exchange "$data" ;;
    esac
  done
} | tee "$out"

# The last figures into the performance notes.
doc=docs/performance.md
if [ -f "$doc" ] && grep -q '<!-- bench:begin -->' "$doc"; then
  awk -v results="$out" '
    /<!-- bench:begin -->/ { print; while ((getline line < results) > 0) print line; skip = 1; next }
    /<!-- bench:end -->/ { skip = 0 }
    !skip { print }' "$doc" > "$doc.new" && mv "$doc.new" "$doc"
  echo "Updated $doc"
fi
