#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# fnrx32 --help, --version and an unknown option, run without any display: they answer before a
# window could be opened, end with 0 (2 for the unknown option), and write no file anywhere the
# program could (its own folder, home, the configuration, cache and temporary folders).
#
# Usage: options.sh PROGRAM
set -uo pipefail

program=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/fnrx-options-XXXXXX")
work=$(cd "$work" && pwd -P)
# What the program prints is kept apart from the folders watched for changes.
answers=$(mktemp -d "${TMPDIR:-/tmp}/fnrx-answers-XXXXXX")
trap 'rm -rf "$work" "$answers"' EXIT
out_file="$answers/out"
err_file="$answers/err"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The program in a folder it may write to, so that a settings file would land beside it.
mkdir -p "$work/bin" "$work/home" "$work/config" "$work/cache" "$work/tmp" "$work/start"
cp "$program" "$work/bin/fnrx32"

snapshot() {
  (cd "$work" && find . -printf '%p %y %s %m %T@\n' | sort)
}

# No display of any kind: without the answers coming first, Qt would abort here.
run() {
  (cd "$work/start" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= HOME="$work/home" \
    XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp" \
    "$work/bin/fnrx32" "$@" >"$out_file" 2>"$err_file")
}

before=$(snapshot)

run --help
status=$?
[ "$status" -eq 0 ] || fail "--help: exit status $status: $(cat "$err_file")"
[ ! -s "$err_file" ] || fail "--help wrote to stderr: $(cat "$err_file")"
for option in '--print-command launch|setup|build' '--map-info FILE' '--map-info --json FILE...' \
  '--add-maps FILE...' \
  '--help' '--version' '-platform NAME' '-style NAME' '-display DISPLAY'; do
  grep -qF -- "  $option " "$out_file" || fail "--help does not list $option: $(cat "$out_file")"
done

run --version
status=$?
[ "$status" -eq 0 ] || fail "--version: exit status $status: $(cat "$err_file")"
[ "$(head -n 1 "$out_file")" = "fnrx32 1.4.0.0" ] || fail "--version: $(cat "$out_file")"
grep -qx 'License GPL-3.0-or-later: <https://gnu.org/licenses/gpl.html>' "$out_file" ||
  fail "--version: no licence line: $(cat "$out_file")"

run --no-such-option
status=$?
[ "$status" -eq 2 ] || fail "unknown option: exit status $status"
[ ! -s "$out_file" ] || fail "unknown option wrote to stdout: $(cat "$out_file")"
[ "$(wc -l <"$err_file")" -eq 1 ] || fail "unknown option: $(cat "$err_file")"
grep -qF -- '--help' "$err_file" || fail "unknown option: --help not named: $(cat "$err_file")"

after=$(snapshot)
[ "$before" = "$after" ] || fail "files changed:
$(diff <(echo "$before") <(echo "$after"))"
echo "PASS"
