// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's one record of state.
#pragma once

#include <cstdint>
#include <string>

namespace fnrx {

// The alias holds at most this many characters.
constexpr std::size_t kPlayerNameCapacity = 10;

struct LauncherState {
  std::string Duke3DDir;      // game directory, meant to end with a separator
  std::string MapsDir;        // user maps directory, same convention
  std::string PlayerName;     // at most kPlayerNameCapacity characters
  uint8_t NumPlayers = 0;     // 1 to 8 in use; the selected player-count entry plus one
  std::string MapInfFile;     // notes file that belongs to the memo's current text
  std::string BuildMap;       // bare name of the map copied out for the editor, or empty
  bool CommitHidden = false;  // COMMIT.EXE is renamed to COMMIT.EX_

  // Assigns an alias, keeping its first kPlayerNameCapacity characters.
  void SetPlayerName(const std::string& name);
};

// The first kPlayerNameCapacity characters of name.
std::string CutPlayerName(const std::string& name);

}  // namespace fnrx
