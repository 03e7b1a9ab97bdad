// SPDX-License-Identifier: GPL-3.0-or-later
// The test process's children that have ended but were never waited for: what a start that
// should leave no zombie is checked with. Header-only, for the GoogleTest and Qt Test suites.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fnrx::test {

// What /proc/<pid>/<file> holds, or "" when the process is gone. A process may end and be
// reaped between the listing of /proc and the read (the read then fails with ESRCH): that is
// no error, so no stream that throws on it is used.
inline std::string ProcessFile(const std::string& pid, const char* file) {
  const int fd = ::open(("/proc/" + pid + "/" + file).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return n < 0 ? std::string() : text;
}

// Processes whose parent is this process and that are zombies.
inline std::vector<int> ZombieChildren() {
  std::vector<int> zombies;
  const int self = static_cast<int>(::getpid());
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
  if (!proc) return zombies;
  while (const dirent* e = ::readdir(proc.get())) {
    const std::string entry = e->d_name;
    if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ProcessFile(entry, "stat");
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(paren + 1));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == self && state == 'Z') zombies.push_back(std::stoi(entry));
  }
  return zombies;
}

}  // namespace fnrx::test
