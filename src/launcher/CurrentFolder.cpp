// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/CurrentFolder.h"

#include "os/IOError.h"
#include "os/Paths.h"

namespace fnrx {

CurrentFolder::CurrentFolder() {
  try {
    path_ = GetCurrentDir();
  } catch (const EInOutError&) {
    path_.clear();
  }
}

void CurrentFolder::Enter(const std::string& dir) {
  path_ = EnterableDirectory(dir, path_);
}

std::string CurrentFolder::Resolve(const std::string& path) const {
  if (path.empty() || path[0] == kPathSep || path_.empty()) return path;
  return IncludeTrailingSeparator(path_) + path;
}

}  // namespace fnrx
