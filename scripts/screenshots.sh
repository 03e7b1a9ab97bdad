#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes docs/main-window.png and docs/map-preview.png from the program as it is built now, on an
# X server of its own (Xvfb, no window manager), with a game folder of stand-in files and maps
# written here: the same program gives the same pictures on any machine (the paths shown are
# below /tmp/fnrx32-shots, which this script makes and removes).
#
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build; needs Xvfb, xdotool, ImageMagick)
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$source_dir/build}
program="$build/fnrx32"
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }
for tool in Xvfb xdotool import convert python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=/tmp/fnrx32-shots
rm -rf "$work"
mkdir -p "$work/app" "$work/game" "$work/maps" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- The game (stand-ins) and the maps ---------------------------------------------------------
printf 'MZ' >"$work/game/DUKE3D.EXE"
for name in COMMIT SETUP BUILD; do printf 'MZ' >"$work/game/$name.EXE"; done
head -c 44709 /dev/zero >"$work/game/USER.CON"
head -c 102123 /dev/zero >"$work/game/GAME.CON"
head -c 10987 /dev/zero >"$work/game/DEFS.CON"
printf 'NUMPLAYERS = 1\r\n' >"$work/game/COMMIT.DAT"
printf '[Comm Setup]\r\nNumberPlayers = 1\r\nPlayerName = "DUKE"\r\n' >"$work/game/DUKE3D.CFG"

# A map shaped like the game's own first level: rooms joined by doorways around a street, the
# starts, keys and monsters in them, and a helper sector for effects far away at x = 65408.
python3 - "$work/maps/HOLLYWOOD.MAP" <<'PY'
import struct, sys
sectors, walls, sprites = [], [], []
def room(x, y, w, h):
    first = len(walls)
    pts = [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
    for i, (px, py) in enumerate(pts):
        walls.append([px, py, first + (i + 1) % 4, -1, -1])
    sectors.append((first, 4))
    return len(sectors) - 1
def join(a_wall, a_sec, b_wall, b_sec):
    walls[a_wall][3], walls[a_wall][4] = b_wall, b_sec
    walls[b_wall][3], walls[b_wall][4] = a_wall, a_sec
# A row of rooms along a street, each joined to the next by a shared wall.
layout = [(0, 0, 4096, 3072), (4096, 0, 2048, 3072), (6144, 0, 3072, 3072),
          (9216, 0, 4096, 3072), (13312, 0, 2048, 3072)]
for i, (x, y, w, h) in enumerate(layout):
    room(x, y, w, h)
    if i:
        join(4 * (i - 1) + 1, i - 1, 4 * i + 3, i)
# The street below them and two buildings across it, joined to the street.
street = room(0, 3072, 15360, 2048)
join(4 * 2 + 2, 2, 4 * street + 0, street)
north = room(2048, 5120, 5120, 4096)
join(4 * street + 2, street, 4 * north + 0, north)
east = room(9216, 5120, 6144, 3072)
# A helper sector far away, as the game's own levels keep them.
room(65408, 65408, 512, 512)
def sprite(x, y, pic, lotag=0, pal=0, sect=0, ang=0):
    sprites.append((x, y, pic, pal, sect, ang, lotag))
sprite(1024, 1024, 1405, 0, 0, 0, 512)  # Dukematch starts
sprite(7000, 1500, 1405, 0, 0, 2, 1024)
sprite(10000, 6000, 1405, 0, 0, north, 0)
sprite(3000, 7000, 1405, 1, 0, north, 1536)  # co-op starts
sprite(5000, 7000, 1405, 1, 0, north, 1536)
sprite(14000, 1000, 60, 0, 21, 4)   # keys: red, blue, yellow
sprite(4000, 8500, 60, 0, 0, north)
sprite(11000, 2000, 60, 0, 23, 3)
for i in range(14):
    sprite(600 + i * 1000, 4000 + (i % 3) * 400, 1680, i % 4 + 1, 0, street)
for i in range(5):
    sprite(10000 + i * 900, 6500, 2000, 2, 0, north)
out = bytearray(struct.pack('<iiiihh', 7, 2048, 1536, 0, 0, 0))
out += struct.pack('<H', len(sectors))
for first, n in sectors:
    rec = bytearray(40)
    struct.pack_into('<hh', rec, 0, first, n)
    out += rec
out += struct.pack('<H', len(walls))
for x, y, p2, nw, ns in walls:
    rec = bytearray(32)
    struct.pack_into('<iihhh', rec, 0, x, y, p2, nw, ns)
    out += rec
out += struct.pack('<H', len(sprites))
for x, y, pic, pal, sect, ang, lotag in sprites:
    rec = bytearray(44)
    struct.pack_into('<ii', rec, 0, x, y)
    struct.pack_into('<h', rec, 14, pic)
    rec[17] = pal
    struct.pack_into('<hh', rec, 24, sect, 0)
    struct.pack_into('<h', rec, 28, ang)
    struct.pack_into('<h', rec, 38, lotag)
    out += rec
open(sys.argv[1], 'wb').write(out)
PY
cp "$work/maps/HOLLYWOOD.MAP" "$work/maps/STREETS.MAP"
cp "$work/maps/HOLLYWOOD.MAP" "$work/maps/TOWER.MAP"
printf 'Street fight map for two to four.\r\nBest with Dukematch starts.\r\n' >"$work/maps/HOLLYWOOD.TXT"

cp "$program" "$work/app/fnrx32"
printf '%s\r\n%s\r\n%s\r\n%s\r\n' "$work/game/" "$work/maps/" DUKE 2 >"$work/app/FNRX32.INI"

# --- The X server and the program --------------------------------------------------------------
exec {display_fd}>"$work/display"
Xvfb -displayfd "$display_fd" -noreset -nolisten tcp -screen 0 1920x1080x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec {display_fd}>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"

HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state" \
  XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$work/app/fnrx32" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(xdotool search --all --sync --onlyvisible --pid "$app_pid" --name '^Fennrox32$' | head -n 1)
# The Map Preview from the menu bar by keyboard: F10, two to the right, Enter.
xdotool windowfocus --sync "$main" key F10 Right Right Return
preview=$(xdotool search --all --sync --onlyvisible --pid "$app_pid" --name '^Map Preview$' | head -n 1)
# Escape leaves the menu bar; the map is read off the window's thread and drawn when done.
xdotool windowfocus --sync "$main" key Escape
sleep 2

shot() {
  # -strip and no time chunks: the same picture gives the same bytes.
  import -window "$1" png:- | convert - -strip -define png:exclude-chunks=date,time "$2"
}
shot "$main" "$source_dir/docs/main-window.png"
shot "$preview" "$source_dir/docs/map-preview.png"
echo "wrote docs/main-window.png and docs/map-preview.png"
