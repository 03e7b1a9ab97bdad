#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's install steps, as written: the lines between its install markers run in a fresh
# copy of the sources (what a clone of this tree holds, with no build folder), so that they
# build the Debian package from nothing. Their last line installs the package with apt; here
# it is simulated (apt-get install --simulate resolves the package's dependencies against this
# system without changing it). The package is then checked with lintian, unpacked, and its
# program asked for its version.
#
# Usage: readme_install.sh SOURCE_DIR   (exit 77: a tool the check needs is missing)
set -uo pipefail

source_dir=$(cd "$1" && pwd -P)
for tool in apt-get dpkg-deb lintian tar; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/fnrx-readme-XXXXXX")
work=$(cd "$work" && pwd -P)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# --- The commands, exactly as the README gives them ----------------------------------------
commands=$(sed -n '/^<!-- install:begin -->$/,/^<!-- install:end -->$/p' "$source_dir/README.md" |
  sed -e '/^<!--/d' -e '/^```/d')
[ -n "$commands" ] || fail "no install commands between the README's markers"
grep -q -- '--target package' <<<"$commands" || fail "the README's commands build no package"
grep -q '^sudo apt install ' <<<"$commands" || fail "the README's commands install nothing"

# --- A fresh copy of the sources ---------------------------------------------------------------
copy="$work/fnrx32"
mkdir -p "$copy"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # The tracked files as they are now, and new files not yet committed (ignored ones, such as
  # build folders, are left out), as a clone with these changes would hold them.
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$copy" ||
    fail "copying the sources"
else
  (cd "$source_dir" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$copy" ||
    fail "copying the sources"
fi
[ ! -e "$copy/build-deb" ] || fail "the copy holds a build folder"

# A compiler cache given to this run finds its entries again in the next copy.
if [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  export CCACHE_BASEDIR="$copy"
fi

# --- Run them: sudo is not asked for, and apt's install is simulated -------------------------
cat >"$work/prelude.sh" <<'PRELUDE'
sudo() { "$@"; }
apt() {
  [ "$1" = install ] || { echo "unexpected: apt $*" >&2; return 1; }
  shift
  apt-get install --simulate --no-install-recommends "$@" >"$FNRX_APT_LOG" 2>&1
}
PRELUDE
status=0
(cd "$copy" && FNRX_APT_LOG="$work/apt.log" bash -eo pipefail -c \
  "source '$work/prelude.sh'
$commands") >"$work/commands.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the README's commands ended with $status:
$(tail -n 40 "$work/commands.log")
$(cat "$work/apt.log" 2>/dev/null)"

arch=$(dpkg --print-architecture)
deb="$copy/build-deb/fnrx32_1.4.0.0_$arch.deb"
[ -f "$deb" ] || fail "no package $deb: $(ls "$copy/build-deb")"
grep -q "^Inst fnrx32 (1.4.0.0 " "$work/apt.log" || fail "apt would not install it: $(cat "$work/apt.log")"

# --- What a distribution asks of the package --------------------------------------------------
lintian_out=$(lintian --fail-on none "$deb" 2>&1) || fail "lintian did not run: $lintian_out"
if grep -E '^(E|W): ' <<<"$lintian_out"; then
  fail "lintian reports errors or warnings"
fi

# --- The packaged program answers ----------------------------------------------------------------
dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x failed"
version=$(env -u DISPLAY "$work/root/usr/bin/fnrx32" --version | head -n 1)
[ "$version" = "fnrx32 1.4.0.0" ] || fail "the packaged program says: $version"
echo "PASS"
