#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang and runs each of them for a given time.
#   ./fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default: 60 seconds, every target)
# Targets: settings textfile rewrite mapreader archive exchange. New inputs are kept in build-fuzz/fuzz/corpus-NAME;
# a crash or a broken property leaves its input in build-fuzz/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")"

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(settings textfile rewrite mapreader archive exchange)

./scripts/install-deps.sh

cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DFNRX_BUILD_FUZZ=ON -DFNRX_BUILD_GUI=OFF -DFNRX_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j 2 --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build-fuzz/fuzz/crashes
status=0
for t in "${targets[@]}"; do
  echo "== fuzz_$t for ${seconds}s"
  mkdir -p "build-fuzz/fuzz/corpus-$t"
  if ! "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build-fuzz/fuzz/crashes/$t-" \
      "build-fuzz/fuzz/corpus-$t" "fuzz/corpus/$t"; then
    echo "== fuzz_$t FAILED: see build-fuzz/fuzz/crashes/" >&2
    status=1
  fi
done
exit $status
