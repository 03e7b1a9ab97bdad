# SPDX-License-Identifier: GPL-3.0-or-later
# What the end-to-end runs on an X server of their own share; sourced by them. Each run keeps
# its files in a temporary folder, $work, removed at the end with the X server and the program
# ended (their ids in $xvfb_pid and $app_pid).

# Skips the run (exit 77) unless every tool named is installed.
need_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed"
      exit 77
    fi
  done
}

# Makes $work, a new folder named after $1, and ends the run's processes and removes it on exit.
# A folder for temporary work that another user can enter: $TMPDIR when it is one (a clone
# inside a private folder may set it there), else /tmp.
reachable_tmp() {
  local base=${TMPDIR:-/tmp}
  if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null &&
    ! setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups \
      test -x "$base" 2>/dev/null; then
    base=/tmp
  fi
  echo "$base"
}

make_work() {
  work=$(mktemp -d "$(reachable_tmp)/$1-XXXXXX")
  work=$(cd "$work" && pwd -P)
  xvfb_pid=
  app_pid=
  trap cleanup EXIT
}

cleanup() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log" >&2
  exit 1
}

# Polls until the command succeeds, with a deadline generous enough for a busy machine.
await() {
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Starts Xvfb on a free display number (extra arguments go to it) and sets $display.
start_xvfb() {
  exec {display_fd}>"$work/display"
  Xvfb -displayfd "$display_fd" -noreset -nolisten tcp "$@" -screen 0 1024x768x24 \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec {display_fd}>&-
  await test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  display=":$(head -n 1 "$work/display")"
}
