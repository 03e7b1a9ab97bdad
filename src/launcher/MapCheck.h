// SPDX-License-Identifier: GPL-3.0-or-later
// The check of the chosen map before Launch and Build: the DOS game (an MZ DUKE3D.EXE) loads
// only version 7 maps within its limits, and a map it cannot load ends in an error or a crash
// inside the emulator, so the command is refused before its first step with the reason.
#pragma once

#include <string>

namespace fnrx {

// "" when the game in game_dir (a directory ending in a separator) can be given the map at
// map_path; otherwise why not. A DOS game refuses what DosGameRefusal names; a native or
// Windows port only another BUILD game's map (NativeGameRefusal). A map that cannot be read,
// or a game program that is missing or unknown, is left to the command's own steps ("").
std::string GameMapRefusal(const std::string& game_dir, const std::string& map_path);

}  // namespace fnrx
