// SPDX-License-Identifier: GPL-3.0-or-later
// The note of a first start: when there is no settings file yet, the launcher says where its
// settings will be kept, proposes a game folder it found, and offers the settings dialog. It
// comes after the start-up's own boxes and writes nothing itself.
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
};

// The places of the running program (an unknown settings path is left empty).
FirstStartPlaces PlacesOfThisProgram();

// The object name of the note's box, which no other window has.
inline constexpr const char* kFirstStartNoteName = "FirstStartNote";

// On a first start (no settings file at places.settings_path) shows the note, modal, above
// parent. Its Ok shows settings (filled in with the game folder found, if any); Cancel closes
// it. Nothing is shown when a settings file exists or its path is unknown. Returns whether the
// note was shown.
bool GuideFirstStart(QWidget* parent, TSettings* settings, const FirstStartPlaces& places);

}  // namespace fnrx
