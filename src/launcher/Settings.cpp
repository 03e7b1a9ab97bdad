// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/Settings.h"

#include "dosfiles/TextFile.h"
#include "launcher/ErrorText.h"
#include "launcher/SettingsLocation.h"
#include "os/FileReplace.h"
#include "os/IOError.h"
#include "os/Paths.h"
#include "os/UserDirs.h"

namespace fnrx {

std::string SettingsFilePath() {
  return SettingsPathFor(ExtractFilePath(ExecutablePath()), UserConfigHome());
}

void ReadSettings(LauncherState& state, const std::string& path) {
  TextReader in(path);
  state.Duke3DDir = in.ReadLn();
  state.MapsDir = in.ReadLn();
  state.PlayerName = in.ReadLineText(kPlayerNameCapacity);
  in.SkipLine();
  const TextReader::Number n = in.ReadNumber();
  state.NumPlayers = static_cast<uint8_t>(static_cast<uint32_t>(n.value) & 0xFF);
  if (!n.ok) RaiseIOError(kInvalidNumericInput);
}

std::string SettingsFileBytes(const LauncherState& state) {
  const std::string sep(1, kPathSep);
  const std::string lines[] = {
      state.Duke3DDir,
      state.MapsDir,
      state.PlayerName,
      std::to_string(static_cast<unsigned>(state.NumPlayers)),
      "",
      "1. Directory of Duke3D.exe (ending with \"" + sep + "\"!)",
      "2. Map file directory (ending with \"" + sep + "\"!)",
      "3. Name of Player (in capitals!)",
      "4. Number of players (1-8)",
  };
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

void WriteSettings(const LauncherState& state, const std::string& path) {
  // The new file takes the old one's place only once it is written whole, so a full disk
  // never leaves the player with half a settings file. Unlike the game and maps folders, the
  // settings file is the player's own: a link there (a dotfile manager's) is written through.
  WriteOwnFile(path, SettingsFileBytes(state));
}

bool ReadSettingsForCommand(LauncherState& state, const std::string& path, std::ostream& err) {
  try {
    ReadSettings(state, path);
  } catch (const std::exception& e) {
    err << "fnrx32: " << path << ": " << ErrorDisplayText(e.what()) << "\n";
    return false;
  }
  return true;
}

}  // namespace fnrx
