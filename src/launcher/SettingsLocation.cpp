// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/SettingsLocation.h"

#include "launcher/Settings.h"
#include "os/FileReplace.h"
#include "os/Paths.h"
#include "os/UserDirs.h"

namespace fnrx {

std::string SettingsPathFor(const std::string& program_dir, const std::string& config_home) {
  const std::string beside = program_dir + kSettingsFileName;
  if (config_home.empty() || FileExists(beside) || DirectoryTakesNewFiles(program_dir))
    return beside;
  return IncludeTrailingSeparator(config_home) + kSettingsFolderName + kPathSep + kSettingsFileName;
}

void CreateSettingsFolder(const std::string& path) {
  const std::string folder = ExtractFilePath(path);
  if (!folder.empty() && !DirectoryExists(folder)) ForceDirectories(folder);
}

void WriteOwnFile(const std::string& path, const std::string& bytes) {
  CreateSettingsFolder(path);
  // Only the folder of the launcher's own in the configuration directory: a portable copy's
  // folder beside the program is the player's to set.
  const std::string config_home = UserConfigHome();
  const std::string folder = ExtractFilePath(path);
  if (!config_home.empty() &&
      folder == IncludeTrailingSeparator(config_home) + kSettingsFolderName + kPathSep)
    KeepDirectoryPrivate(folder);
  ReplaceRules rules;
  rules.links = LinkRule::kFollowLink;
  ReplaceFileContent(path, bytes, rules);
}

}  // namespace fnrx
