#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A system install: the program installed with `cmake --install` into a prefix whose bin
# directory the user cannot write, run twice as an unprivileged user (nobody) on an X server
# of its own. Its settings must go to $XDG_CONFIG_HOME/fnrx32/FNRX32.INI and survive:
#
#   1  first start without settings, SIGTERM on the error box -> the folder made, nine lines
#   -  the game and maps directories put into that file (as the settings dialog would)
#   2  start, choose "Double", SIGTERM                        -> the file read from there and
#                                                                 written back with the change
#   3  the settings folder made 0755 by another program; the Map Preview opened (F10, menu),
#      the main window closed by its close button          -> the folder is 0700 again
#
# Usage: run_install.sh BUILD_DIR   (exit 77: not root, or a tool or the user is missing)
set -uo pipefail

build=$1
source "$(dirname "${BASH_SOURCE[0]}")/x11_run.sh"
need_tools Xvfb xdotool setpriv
if [ "$(id -u)" -ne 0 ] || ! id nobody >/dev/null 2>&1; then
  echo "SKIP: needs root and the user nobody to run the program as another user"
  exit 77
fi
user_id=$(id -u nobody)
group_id=$(id -g nobody)

make_work fnrx-install
chmod 755 "$work"

as_user() { setpriv --reuid="$user_id" --regid="$group_id" --clear-groups "$@"; }

# --- The installation ------------------------------------------------------------------------
prefix="$work/usr"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
program="$prefix/bin/fnrx32"
[ -x "$program" ] || fail "no program in $prefix/bin"
[ -f "$prefix/share/applications/fnrx32.desktop" ] || fail "no desktop entry installed"
[ -f "$prefix/share/metainfo/io.github.fennrox32.metainfo.xml" ] || fail "no metainfo installed"
chmod -R go+rX "$prefix"
as_user test -w "$prefix/bin" && fail "the user can write the bin directory"

# --- The user's home, the game and an X server ---------------------------------------------
home="$work/home"
config="$home/config"
mkdir -p "$home" "$work/runtime" "$work/game" "$work/maps"
chmod 700 "$work/runtime"
head -c 1000 /dev/zero >"$work/game/USER.CON"
head -c 2000 /dev/zero >"$work/game/GAME.CON"
head -c 300 /dev/zero >"$work/game/DEFS.CON"
# The settings name a folder that holds the game (else the first start's note comes again).
printf 'MZ' >"$work/game/DUKE3D.EXE"
printf 'NUMPLAYERS = 1\r\n' >"$work/game/COMMIT.DAT"
printf '[Comm Setup]\r\nNumberPlayers = 1\r\nPlayerName = "OLD"\r\n' >"$work/game/DUKE3D.CFG"
head -c 321 /dev/zero >"$work/maps/E1L1.MAP"
chown -R "$user_id:$group_id" "$home" "$work/runtime" "$work/game" "$work/maps"

# -ac: the program runs as another user than the server.
start_xvfb -ac

# The visible window of the program whose caption matches $1 and whose window type is $2
# (NORMAL: the main window; DIALOG: a box or a dialog). The main window and every box share
# the caption "Fennrox32": only the type tells them apart. Prints its id, or nothing.
app_window() {
  local w
  for w in $(DISPLAY=$display xdotool search --onlyvisible --pid "$app_pid" --name "$1" \
    2>/dev/null); do
    if DISPLAY=$display xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null |
      grep -q "_NET_WM_WINDOW_TYPE_$2\b"; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# Starts the program and waits until it shows the window app_window "$1" "$2" finds.
start_app() {
  rm -f "$work/app.log"
  # setpriv and env replace themselves with the program: $! is the program's id. It starts in
  # the user's home, which that user can enter (the test's own folder may be a private one).
  (cd "$home" && exec setpriv --reuid="$user_id" --regid="$group_id" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$config" \
    XDG_RUNTIME_DIR="$work/runtime" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    "$program" >"$work/app.log" 2>&1) &
  app_pid=$!
  await app_window "$1" "$2" >/dev/null || fail "no window \"$1\" ($2) appeared"
  window=$(app_window "$1" "$2")
}

expect_end() {
  await eval '! kill -0 "$app_pid" 2>/dev/null' || fail "the program did not end ($1)"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  [ "$status" = 0 ] || fail "exit status $status ($1)"
}

settings="$config/fnrx32/FNRX32.INI"
expect_settings() {
  local expected
  expected=$(printf '%s\r\n%s\r\n%s\r\n%s\r\n\r\n%s\r\n%s\r\n%s\r\n%s\r\n' "$1" "$2" "$3" "$4" \
    '1. Directory of Duke3D.exe (ending with "/"!)' '2. Map file directory (ending with "/"!)' \
    '3. Name of Player (in capitals!)' '4. Number of players (1-8)' | od -c)
  [ -f "$settings" ] || fail "no settings file at $settings ($(find "$work" -name FNRX32.INI))"
  [ "$(od -c <"$settings")" = "$expected" ] || fail "settings file: $(od -c <"$settings")"
  [ ! -e "$prefix/bin/FNRX32.INI" ] || fail "a settings file appeared in the bin directory"
}

# --- 1: the first start ----------------------------------------------------------------------
# "File not found." comes first, in a box; the main window is shown only once it is closed.
start_app '^Fennrox32$' DIALOG
kill -TERM "$app_pid"
expect_end "SIGTERM on the first start"
expect_settings "" "" "" 0
[ "$(stat -c '%a %u' "$config/fnrx32")" = "700 $user_id" ] ||
  fail "settings folder: $(stat -c '%a %u' "$config/fnrx32")"

# --- The player's directories, as the settings dialog writes them ------------------------------
printf '%s\r\n%s\r\n%s\r\n%s\r\n' "$work/game/" "$work/maps/" DUKE 1 >"$settings"
chown "$user_id:$group_id" "$settings"

# --- 2: a change in the window, then the end of the session --------------------------------------
start_app '^Fennrox32$' NORMAL
eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 698 ] || fail "the main window is $WIDTH wide: $(cat "$work/app.log")"
menu=$((HEIGHT - 321))
DISPLAY=$display xdotool mousemove --sync --window "$window" 59 $((menu + 46)) click 1  # "Double"
# Then the menu's first item, "Settings": the program takes the two clicks in their order, so
# once its dialog is there, the click on "Double" has been handled.
DISPLAY=$display xdotool mousemove --sync --window "$window" 12 $((menu / 2)) click 1
await app_window '^Settings$' DIALOG >/dev/null ||
  fail "the settings dialog did not open: $(cat "$work/app.log")"
kill -TERM "$app_pid"
expect_end "SIGTERM after the change"
expect_settings "$work/game/" "$work/maps/" DUKE 2
[ "$(stat -c '%a' "$config/fnrx32")" = 700 ] || fail "settings folder after SIGTERM: $(stat -c '%a' "$config/fnrx32")"

# --- 3: the preview open, the window closed by its close button ------------------------------
closer="$build/tests/e2e/x11_close"
if [ -x "$closer" ]; then
  chmod 755 "$config/fnrx32"
  start_app '^Fennrox32$' NORMAL
  # F10 enters the menu bar at "Settings"; two to the right is "Map Preview".
  DISPLAY=$display xdotool windowactivate --sync "$window" 2>/dev/null || true
  DISPLAY=$display xdotool windowfocus --sync "$window" key F10 Right Right Return
  await app_window '^Map Preview$' NORMAL >/dev/null ||
    fail "the Map Preview did not open: $(cat "$work/app.log")"
  DISPLAY=$display "$closer" "$window" || fail "cannot send the close request"
  expect_end "window closed with the preview open"
  [ "$(stat -c '%a %u' "$config/fnrx32")" = "700 $user_id" ] ||
    fail "settings folder after the close button: $(stat -c '%a %u' "$config/fnrx32")"
  [ -f "$config/fnrx32/mappreview.ini" ] || fail "the preview's place was not kept"
  expect_settings "$work/game/" "$work/maps/" DUKE 2
fi

echo "PASS"
