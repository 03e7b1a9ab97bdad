#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# fnrx32 --print-command on a prepared game and maps directory: it prints the command a button
# would start (here a DOS game handed to a stand-in DOSBox) and writes no file anywhere it
# could (program folder, game and maps folders, the temporary and cache folders, home).
#
# Usage: print_command.sh PROGRAM
set -uo pipefail

program=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/fnrx-print-XXXXXX")
work=$(cd "$work" && pwd -P)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -p "$work/bin" "$work/game" "$work/My Maps" "$work/tools" "$work/tmp" "$work/home" \
  "$work/cache"
cp "$program" "$work/bin/fnrx32"
# DOS programs: an MZ header is all the launcher looks at.
for exe in DUKE3D.EXE COMMIT.EXE SETUP.EXE BUILD.EXE; do
  printf 'MZ\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\034\0' > "$work/game/$exe"
done
printf '[Commit]\r\nNUMPLAYERS = 1\r\n' > "$work/game/COMMIT.DAT"
printf '[Comm Setup]\r\nPlayerName = "OLD"\r\n' > "$work/game/DUKE3D.CFG"
# Maps the DOS game loads: version 7, a header and three counts of nothing.
empty_map() { printf '\007\0\0\0%b' "$(printf '\\0%.0s' {1..22})"; }
empty_map > "$work/My Maps/Big Level.map"
empty_map > "$work/My Maps/E1L1.MAP"
[ "$(wc -c < "$work/My Maps/E1L1.MAP")" -eq 26 ] || fail "the test map is not 26 bytes"
printf '#!/bin/sh\nexit 0\n' > "$work/tools/dosbox"
chmod +x "$work/tools/dosbox"
printf '%s\r\n%s\r\n%s\r\n%s\r\n' "$work/game/" "$work/My Maps/" "DUKE" "2" \
  > "$work/bin/FNRX32.INI"

snapshot() {
  (cd "$work" && find . -printf '%p %y %s %m %T@\n' | sort && find . -type f -exec md5sum {} + | sort)
}

before=$(snapshot)
cd "$work/game"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$work/tools:/usr/bin:/bin" \
  TMPDIR="$work/tmp" HOME="$work/home" XDG_CACHE_HOME="$work/cache" \
  XDG_CONFIG_HOME="$work/home/.config" "$work/bin/fnrx32" --print-command launch)
status=$?
[ "$status" -eq 0 ] || fail "exit status $status: $out"
folder="$work/tmp/fnrx32-dosbox-XXXXXX"
expected="cd $work/game
$work/tools/dosbox -conf $folder/dosbox.conf

$folder/dosbox.conf:
[autoexec]
@echo off
mount E \"$folder/E\"
mount C \"$folder/C\" >> E:\\REPORT.TXT
mount D \"$folder/D\" >> E:\\REPORT.TXT
C:
cd \\
if not exist C:\\COMMIT.EXE echo DOS cannot find the program C:\\COMMIT.EXE >> E:\\REPORT.TXT
C:\\COMMIT.EXE -MAP D:\\BIGLEVEL.MAP
exit"
[ "$out" = "$expected" ] || fail "launch printed:
$out
expected:
$expected"

for which in setup build; do
  out=$(env -u DISPLAY PATH="$work/tools:/usr/bin:/bin" TMPDIR="$work/tmp" HOME="$work/home" \
    XDG_CACHE_HOME="$work/cache" "$work/bin/fnrx32" --print-command $which) ||
    fail "$which: exit status $?"
  case $which in
    setup) [[ $out == *$'\nC:\\SETUP.EXE\nexit'* ]] || fail "setup printed: $out" ;;
    build) [[ $out == *$'\nC:\\BUILD.EXE D:\\BIGLEVEL.MAP\nexit'* ]] || fail "build printed: $out" ;;
  esac
done

# Without DOSBox the launch would fail first: it says why, with exit status 1.
out=$(env -u DISPLAY PATH="$work/none" TMPDIR="$work/tmp" HOME="$work/home" \
  "$work/bin/fnrx32" --print-command launch)
status=$?
[ "$status" -eq 1 ] || fail "without DOSBox: exit status $status"
[ "$out" = "Nothing can be started: DOSBox is needed to start DOS programs; install the dosbox package." ] ||
  fail "without DOSBox: $out"

# A network game chosen in the Network dialog (its file beside the settings file) and a game
# set up for one: the printed launch holds the network lines Launch would give DOSBox.
printf '[Commit]\r\nNUMPLAYERS = 1\r\nCOMMTYPE = 3\r\n' > "$work/game/COMMIT.DAT"
printf 'HOST\r\n\r\n4000\r\n' > "$work/bin/FNRX32NET.INI"
before=$(snapshot)
out=$(env -u DISPLAY PATH="$work/tools:/usr/bin:/bin" TMPDIR="$work/tmp" HOME="$work/home" \
  XDG_CACHE_HOME="$work/cache" "$work/bin/fnrx32" --print-command launch) ||
  fail "network game: exit status $?"
[[ $out == *$'\n[ipx]\nipx=true\n'* && $out == *$'\nipxnet startserver 4000\n'* &&
  $out == *$'\nC:\\COMMIT.EXE -MAP D:\\BIGLEVEL.MAP\nexit'* ]] ||
  fail "network game printed: $out"
printf 'JOIN\r\n127.0.0.1\r\n4321\r\n' > "$work/bin/FNRX32NET.INI"
before=$(snapshot)
out=$(env -u DISPLAY PATH="$work/tools:/usr/bin:/bin" TMPDIR="$work/tmp" HOME="$work/home" \
  XDG_CACHE_HOME="$work/cache" "$work/bin/fnrx32" --print-command launch) ||
  fail "joining: exit status $?"
[[ $out == *$'\nipxnet connect 127.0.0.1 4321\n'* ]] || fail "joining printed: $out"

after=$(snapshot)
[ "$before" = "$after" ] || fail "files changed:
$(diff <(echo "$before") <(echo "$after"))"

# A map the DOS game cannot load: Launch and Build would refuse it, in the same words.
printf '\011\0\0\0' | cat - <(tail -c 22 "$work/My Maps/E1L1.MAP") > "$work/My Maps/Big Level.map"
for which in launch build; do
  out=$(env -u DISPLAY PATH="$work/tools:/usr/bin:/bin" TMPDIR="$work/tmp" HOME="$work/home" \
    XDG_CACHE_HOME="$work/cache" "$work/bin/fnrx32" --print-command $which)
  status=$?
  [ "$status" -eq 1 ] || fail "$which of a version 9 map: exit status $status"
  [ "$out" = "Nothing is started: This map is version 9; the DOS game reads version 7 maps." ] ||
    fail "$which of a version 9 map printed: $out"
done

# The maps' facts on the command line, without a display: the loadable map and the version 9
# one as JSON, exit status 1 for the one the DOS game cannot load.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/bin/fnrx32" --map-info --json \
  "$work/My Maps/E1L1.MAP" "$work/My Maps/Big Level.map")
status=$?
[ "$status" -eq 1 ] || fail "--map-info --json: exit status $status"
expected='{"format_version": 1, "maps": [
  {"file": "'"$work"'/My Maps/E1L1.MAP", "kind": "map", "version": 7, "dos_game_loads": true, "reason": "", "sectors": 0, "walls": 0, "sprites": 0, "stray_sprites": 0, "stray_sprite_numbers": [], "single_player_start": {"x": 0, "y": 0, "z": 0, "angle": 0, "sector": 0}, "dukematch_starts": 0, "coop_starts": 0, "secrets": 0, "keys": {"blue": 0, "red": 0, "yellow": 0, "other": 0}, "has_exit": false, "nuke_buttons": 0, "end_level_sectors": 0, "ending_bosses": 0, "monsters_by_skill": [0, 0, 0, 0], "monsters_at_no_skill": 0, "extent": {"min_x": 0, "min_y": 0, "max_x": 0, "max_y": 0}, "highest_sprite_tile": 0, "needs_extra_art": false},
  {"file": "'"$work"'/My Maps/Big Level.map", "kind": "map", "version": 9, "dos_game_loads": false, "reason": "This map is version 9; the DOS game reads version 7 maps.", "sectors": 0, "walls": 0, "sprites": 0, "stray_sprites": 0, "stray_sprite_numbers": [], "single_player_start": {"x": 0, "y": 0, "z": 0, "angle": 0, "sector": 0}, "dukematch_starts": 0, "coop_starts": 0, "secrets": 0, "keys": {"blue": 0, "red": 0, "yellow": 0, "other": 0}, "has_exit": false, "nuke_buttons": 0, "end_level_sectors": 0, "ending_bosses": 0, "monsters_by_skill": [0, 0, 0, 0], "monsters_at_no_skill": 0, "extent": {"min_x": 0, "min_y": 0, "max_x": 0, "max_y": 0}, "highest_sprite_tile": 0, "needs_extra_art": false}
]}'
[ "$out" = "$expected" ] || fail "--map-info --json printed:
$out"
env -u DISPLAY "$work/bin/fnrx32" --map-info "$work/My Maps/E1L1.MAP" >/dev/null ||
  fail "--map-info of a loadable map: exit status $?"

# No settings file: an error and nothing written, not even the settings file.
rm "$work/bin/FNRX32.INI"
before=$(snapshot)
err=$(env -u DISPLAY "$work/bin/fnrx32" --print-command launch 2>&1 >/dev/null)
status=$?
[ "$status" -eq 1 ] || fail "without settings: exit status $status"
[[ $err == *"File not found."* ]] || fail "without settings: $err"
[ "$before" = "$(snapshot)" ] || fail "files changed without settings"
env -u DISPLAY "$work/bin/fnrx32" --print-command fly >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown command is not refused"
echo "PASS"
