#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one fuzz target over its seed corpus and then a fixed number of new inputs.
#   run_bounded.sh TARGET SCRATCH_CORPUS SEED_CORPUS RUNS MAX_SECONDS
set -euo pipefail
target=$1 scratch=$2 seeds=$3 runs=$4 max_seconds=$5

mkdir -p "$scratch"
# Every seed first, alone: a seed that breaks a property fails here with its name.
"$target" -runs=0 -artifact_prefix="$scratch-crash-" "$seeds"
# Then new inputs, the seeds as the starting point. -max_total_time only caps a slow machine.
"$target" -runs="$runs" -max_total_time="$max_seconds" -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$scratch-crash-" "$scratch" "$seeds"
