#!/usr/bin/env bash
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

work=$(mktemp -d "${TMPDIR:-/tmp}/fnrx-deb-XXXXXX")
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
  ./usr/share/metainfo/io.github.fennrox32.metainfo.xml ./usr/share/man/man6/fnrx32.6.gz; do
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
man_text=$(gzip -dc "$root/usr/share/man/man6/fnrx32.6.gz") || fail "manual page not gzip"
for words in 'launcher for Duke Nukem 3D' 'FNRX32.INI' 'XDG_CONFIG_HOME/fnrx32/FNRX32.INI' \
  '.config/fnrx32/FNRX32.INI' 'DOSBox'; do
  grep -qF -- "$words" <<<"$man_text" || fail "manual page lacks: $words"
done
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man6/fnrx32.6.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "manual page: $warnings"
fi

# --- The unpacked program runs: a first start, its error box answered, the window closed ----
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
status=0
timeout 60 env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
  XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen FNRX_PROBE_REPORT="$work/report" \
  LD_PRELOAD="$probe" "$root/usr/bin/fnrx32" >"$work/app.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the unpacked program ended with $status: $(cat "$work/app.log")"
report=$(cat "$work/report" 2>/dev/null)
expected=$(printf 'box Fennrox32\tFile not found.\nshown Fennrox32')
[ "$report" = "$expected" ] || fail "the unpacked program: $report"

echo "PASS"
