// The settings file FNRX32.INI beside the executable: four values and four help lines.
#pragma once

#include <string>

#include "launcher/LauncherState.h"

namespace fnrx {

constexpr const char* kSettingsFileName = "FNRX32.INI";

// The settings file's path: the executable's directory and "FNRX32.INI".
std::string SettingsFilePath();

// Reads the four values into state, each step in order: a failure raises the I/O error and
// leaves what was read before it in state (a bad number still stores the low 8 bits of the
// digits read before the bad character).
void ReadSettings(LauncherState& state, const std::string& path);
// Writes the nine lines into path, replacing the old file whole (a link there is followed).
void WriteSettings(const LauncherState& state, const std::string& path);

// The nine lines' bytes as written for state.
std::string SettingsFileBytes(const LauncherState& state);

}  // namespace fnrx
