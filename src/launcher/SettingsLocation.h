// SPDX-License-Identifier: GPL-3.0-or-later
// Where the settings file lives: beside the program (a portable copy, or a program the user
// installed in a folder of their own), else in the user's configuration directory.
#pragma once

#include <string>

namespace fnrx {

// The folder below the user's configuration directory that holds the settings file.
constexpr const char* kSettingsFolderName = "fnrx32";

// The settings file for a program in program_dir (with a trailing separator): FNRX32.INI
// there when that file exists or the folder takes new files; otherwise
// config_home/fnrx32/FNRX32.INI. An empty config_home keeps the file beside the program.
std::string SettingsPathFor(const std::string& program_dir, const std::string& config_home);

// Creates the folder that will hold the settings file at path when it is missing, so that
// the first write into the user's configuration directory succeeds. Raises the I/O error of
// a failure.
void CreateSettingsFolder(const std::string& path);

// The one writer of the launcher's own files (the settings file, the network choice, the map
// preview's place): the file at path is replaced whole or not at all, a link there (the
// player's own, a dotfile manager's) is written through, and the folder is made when missing.
// The settings folder in the user's configuration directory (config_home/fnrx32/) is made and
// kept private (mode 0700), whichever file is written into it first. Raises the I/O error of a
// failure.
void WriteOwnFile(const std::string& path, const std::string& bytes);

}  // namespace fnrx
