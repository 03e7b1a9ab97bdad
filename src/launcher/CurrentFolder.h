// SPDX-License-Identifier: GPL-3.0-or-later
// The folder that bare and relative names are taken in: the map list's directory after each
// reading, the game directory after Launch, Setup and shut-down worked there. It is kept here
// rather than as the process's current directory, which every thread of the program shares and
// which the started programs do not need (they are given their own).
#pragma once

#include <string>

namespace fnrx {

class CurrentFolder {
 public:
  // The process's current directory when the program started (none when it was deleted).
  CurrentFolder();

  // The folder's whole path without a trailing separator (except the root); "" for none.
  const std::string& Path() const { return path_; }
  // Makes dir (a relative one taken in this folder) the current folder, links resolved; raises
  // the I/O error that changing into it would raise and then stays as it was.
  void Enter(const std::string& dir);
  // The whole path that path names from this folder: a whole path as it is, a relative one
  // joined to the folder (as it is when there is no folder).
  std::string Resolve(const std::string& path) const;

 private:
  std::string path_;
};

}  // namespace fnrx
