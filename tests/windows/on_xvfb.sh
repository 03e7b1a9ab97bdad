#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on an X server of its own (Xvfb on a free display number), for the window
# tests that need what the offscreen platform lacks (the X11 selection that a middle click
# pastes). Exit 77 when Xvfb is not installed (the test is skipped).
#
# Usage: on_xvfb.sh COMMAND [ARGUMENTS...]
set -uo pipefail

if ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/fnrx-xvfb-XXXXXX")
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec {display_fd}>"$work/display"
Xvfb -displayfd "$display_fd" -noreset -nolisten tcp -screen 0 1024x768x24 \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec {display_fd}>&-
for _ in $(seq 100); do
  test -s "$work/display" && break
  sleep 0.1
done
test -s "$work/display" || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$@"
