// SPDX-License-Identifier: GPL-3.0-or-later
// The test process's children that have ended but were never waited for: what a start that
// should leave no zombie is checked with. Header-only, for the GoogleTest and Qt Test suites.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fnrx::test {

// Processes whose parent is this process and that are zombies.
inline std::vector<int> ZombieChildren() {
  std::vector<int> zombies;
  const int self = static_cast<int>(::getpid());
  DIR* proc = ::opendir("/proc");
  if (!proc) return zombies;
  while (const dirent* e = ::readdir(proc)) {
    const std::string entry = e->d_name;
    if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + entry + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(paren + 1));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == self && state == 'Z') zombies.push_back(std::stoi(entry));
  }
  ::closedir(proc);
  return zombies;
}

}  // namespace fnrx::test
