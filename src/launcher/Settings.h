// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file FNRX32.INI: four values and four help lines.
#pragma once

#include <ostream>
#include <string>

#include "launcher/LauncherState.h"

namespace fnrx {

constexpr const char* kSettingsFileName = "FNRX32.INI";

// The settings file's path: "FNRX32.INI" in the executable's directory when it exists there or
// that directory takes new files, else in the user's configuration directory (see
// SettingsLocation.h).
std::string SettingsFilePath();

// Reads the four values into state, each step in order: a failure raises the I/O error and
// leaves what was read before it in state (a bad number still stores the low 8 bits of the
// digits read before the bad character).
void ReadSettings(LauncherState& state, const std::string& path);
// ReadSettings for a command line answered without a window: false after a line on err that
// names the file and the error, as the error display words it.
bool ReadSettingsForCommand(LauncherState& state, const std::string& path, std::ostream& err);
// Writes the nine lines into path, replacing the old file whole (a link there is followed).
void WriteSettings(const LauncherState& state, const std::string& path);

// The nine lines' bytes as written for state.
std::string SettingsFileBytes(const LauncherState& state);

}  // namespace fnrx
