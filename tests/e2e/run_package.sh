#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: made with cpack from the build tree into a scratch directory, its
# contents and fields read with dpkg-deb, unpacked (never installed on this machine), its
# desktop entry, AppStream file and manual page checked, and the unpacked program run on the
# offscreen platform until its window is shown.
#
# Usage: run_package.sh BUILD_DIR WINDOW_PROBE   (exit 77: a packaging tool is missing)
set -uo pipefail

build=$1
probe=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

# The unpacked program runs as another user below: its folder must be one that user can enter
# (not a private $TMPDIR).
base=${TMPDIR:-/tmp}
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null &&
  ! setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups \
    test -x "$base" 2>/dev/null; then
  base=/tmp
fi
work=$(mktemp -d "$base/fnrx-deb-XXXXXX")
work=$(cd "$work" && pwd -P)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# --- The package -----------------------------------------------------------------------------
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
deb="$work/out/fnrx32_1.4.0.0_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$work/out")"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}') || fail "dpkg-deb -c failed"
for path in ./usr/bin/fnrx32 ./usr/share/applications/fnrx32.desktop \
  ./usr/share/icons/hicolor/scalable/apps/fnrx32.svg \
  ./usr/share/icons/hicolor/64x64/apps/fnrx32.png \
  ./usr/share/metainfo/io.github.fennrox32.metainfo.xml ./usr/share/man/man1/fnrx32.1.gz \
  ./usr/share/doc/fnrx32/copyright ./usr/share/doc/fnrx32/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "$path missing from the package: $contents"
done
# Only the program's own files, all below /usr.
stray=$(grep -v '^\./usr/' <<<"$contents" | grep -vx '\./')
[ -z "$stray" ] || fail "files outside /usr: $stray"
grep -qE 'test|gtest|probe|x11_close' <<<"$contents" && fail "test files in the package"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = fnrx32 ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.4.0.0 ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture"
# Depends comes from the libraries the program links.
depends=$(field Depends)
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q '\bdosbox\b' <<<"$(field Recommends)" || fail "Recommends: $(field Recommends)"
[ "$(field Section)" = misc ] || fail "Section: $(field Section)"

# --- What a distribution asks of a package: lintian finds no error and no warning ------------
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh installs it)"
lintian_out=$(lintian --fail-on none "$deb" 2>&1) || fail "lintian did not run: $lintian_out"
if grep -E '^(E|W): ' <<<"$lintian_out"; then
  fail "lintian reports errors or warnings"
fi
# Built with Debian's hardening flags: not even an informational or pedantic tag about them.
lintian_all=$(lintian -I --pedantic --fail-on none "$deb" 2>&1) || fail "lintian did not run: $lintian_all"
if grep -E 'hardening' <<<"$lintian_all"; then
  fail "lintian reports hardening tags"
fi

# --- Unpacked into a scratch directory --------------------------------------------------------
root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$root/usr/share/applications/fnrx32.desktop" 2>&1) ||
    fail "desktop entry: $out"
  [ -z "$out" ] || fail "desktop entry: $out"
else
  echo "note: desktop-file-validate missing, desktop entry not validated"
fi
if command -v appstreamcli >/dev/null; then
  out=$(appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.fennrox32.metainfo.xml" 2>&1) ||
    fail "metainfo: $out"
else
  echo "note: appstreamcli missing, metainfo not validated"
fi
grep -q '^Exec=fnrx32$' "$root/usr/share/applications/fnrx32.desktop" || fail "desktop Exec"
grep -q '<launchable type="desktop-id">fnrx32.desktop</launchable>' \
  "$root/usr/share/metainfo/io.github.fennrox32.metainfo.xml" || fail "metainfo launchable"

# The manual page says what the program does, where the settings live and how DOSBox runs.
man_text=$(gzip -dc "$root/usr/share/man/man1/fnrx32.1.gz") || fail "manual page not gzip"
for words in 'launcher for Duke Nukem 3D' 'FNRX32.INI' 'XDG_CONFIG_HOME/fnrx32/FNRX32.INI' \
  '.config/fnrx32/FNRX32.INI' 'DOSBox'; do
  grep -qF -- "$words" <<<"$man_text" || fail "manual page lacks: $words"
done
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/fnrx32.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "manual page: $warnings"
fi

# --- The unpacked program runs as a fresh user: a first start, the start-up's box and the -------
# --- first start's note answered, the window closed; the settings land under XDG -----------
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  # root may write anywhere; the user nobody, like any user, cannot write to /usr/bin.
  if ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
    echo "SKIP: running as root without setpriv or the user nobody"
    exit 77
  fi
  as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
  chown -R nobody "$work/home" "$work/runtime"
  chmod 755 "$work"
  chmod -R go+rX "$root"
  # The window probe from the build, which that user may not reach (a clone inside a private
  # folder): a copy beside the unpacked program.
  cp "$probe" "$work/window-probe.so"
  chmod 755 "$work/window-probe.so"
  probe="$work/window-probe.so"
else
  chmod -R a-w "$root/usr/bin"
fi
status=0
timeout 60 "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work/home" \
  XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
  FNRX_PROBE_REPORT="$work/home/report" LD_PRELOAD="$probe" "$root/usr/bin/fnrx32" \
  >"$work/app.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the unpacked program ended with $status: $(cat "$work/app.log")"
settings="$work/home/config/fnrx32/FNRX32.INI"
report=$(cat "$work/home/report" 2>/dev/null)
{
  IFS= read -r box1
  IFS= read -r box2
  IFS= read -r shown
} <<<"$report"
[ "$box1" = "$(printf 'box Fennrox32\tFile not found.')" ] || fail "the unpacked program: $report"
[[ $box2 == "$(printf 'box Fennrox32\tNo settings were found')"* ]] || fail "no first start's note: $report"
[[ $box2 == *"\\n$settings\\n"* ]] || fail "the note does not name $settings: $box2"
[ "$shown" = "shown Fennrox32" ] || fail "the unpacked program: $report"
[ -f "$settings" ] || fail "no settings file at $settings"
[ ! -e "$root/usr/bin/FNRX32.INI" ] || fail "a settings file beside the installed program"

echo "PASS"
