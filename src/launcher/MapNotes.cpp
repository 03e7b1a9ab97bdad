// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/MapNotes.h"

#include "os/Paths.h"

namespace fnrx {

std::string NotesPathOf(const std::string& path) {
  std::size_t dot = path.rfind('.');
  std::size_t boundary = path.find_last_of(std::string(1, kPathSep) + ":");
  if (dot != std::string::npos && (boundary == std::string::npos || dot > boundary))
    return path.substr(0, dot) + ".TXT";
  return path + ".TXT";
}

}  // namespace fnrx
