// SPDX-License-Identifier: GPL-3.0-or-later
// The note of a first start: while the settings name no folder that holds the game (no settings
// file yet, or one whose game folder was never set or has gone), the launcher says where its
// settings are kept, proposes a game folder it found, lets the player choose the game and maps
// folders, and offers the settings dialog. It comes after the start-up's own boxes and writes
// nothing itself.
#pragma once

#include <string>

class QWidget;
class TSettings;

namespace fnrx {

// Where this program looks for things on a first start.
struct FirstStartPlaces {
  std::string settings_path;  // the settings file the launcher reads and writes; "" unknown
  std::string home;           // the user's home folder; "" none
  std::string program_dir;    // the folder the program sits in, with a trailing separator
  std::string game_dir;       // the game folder the settings name now; "" none
};

// True when dir (with a trailing separator) holds the game's program DUKE3D.EXE, in any case.
bool HoldsGame(const std::string& dir);

// The places of the running program (an unknown settings path is left empty).
FirstStartPlaces PlacesOfThisProgram();

// The object name of the note's box, which no other window has.
inline constexpr const char* kFirstStartNoteName = "FirstStartNote";

// While places.game_dir holds no game, shows the note, modal, above parent. Its Ok shows
// settings filled in with the note's two folders (the game folder found, if any, or what the
// player chose); Cancel closes it. Nothing is shown when the game folder holds the game or the
// settings path is unknown. Returns whether the note was shown.
bool GuideFirstStart(QWidget* parent, TSettings* settings, const FirstStartPlaces& places);

}  // namespace fnrx
