#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, checks the code's layout, builds with warnings as errors, and runs
# every test through CTest:
#   0. every C and C++ file as .clang-format lays it out (a difference fails);
#   1. the normal build with the windows (build/);
#   2. the layers below the windows again with AddressSanitizer and UndefinedBehaviorSanitizer
#      (build-asan/); any sanitizer report fails its test;
#   3. the netplay and launcher suites again with ThreadSanitizer (build-tsan/); a data race
#      fails its test;
#   4. the libFuzzer targets built with clang (build-fuzz/), each run over its seed corpus and
#      a fixed number of new inputs.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

jobs=$(nproc)

# The layout check: clang-format prints what it would change and fails on any difference.
find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
  xargs -0 clang-format --dry-run --Werror
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFNRX_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Sanitizers: a report aborts the test process (-fno-sanitize-recover, halt_on_error), so the
# test fails; leaks count as reports too.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=$PWD/tests/asan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFNRX_SANITIZE=ON -DFNRX_BUILD_GUI=OFF -DFNRX_WERROR=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

# Threads: only the suites of the layers whose work runs on threads of its own (the tasks off
# the GUI thread, the map exchange, the router's questions). A report ends the test process
# with an error; what ThreadSanitizer reports inside system libraries is named in tsan.supp.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFNRX_SANITIZE_THREAD=ON -DFNRX_BUILD_GUI=OFF -DFNRX_WERROR=ON
cmake --build build-tsan -j "$jobs" --target netplay_tests launcher_tests
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L '^(netplay|launcher)$'

# Fuzzing, bounded: only the fuzz targets and their runs (the suites ran twice already).
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DFNRX_BUILD_FUZZ=ON -DFNRX_BUILD_GUI=OFF -DFNRX_BUILD_TESTS=OFF -DFNRX_WERROR=ON
cmake --build build-fuzz -j "$jobs"
ctest --test-dir build-fuzz/fuzz --output-on-failure -j "$jobs"
