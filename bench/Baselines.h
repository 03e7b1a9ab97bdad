// SPDX-License-Identifier: GPL-3.0-or-later
// The baselines of the benchmarks, in a few lines of plain C++ each: a read()/write() copy
// loop with an 8192-byte buffer, and a directory listing by readdir with a case-insensitive
// match of "*.map" and a case-insensitive sort.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace fnrx::bench {

// Copies from to to through one 8192-byte buffer.
inline void CopyLoop8192(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) throw std::runtime_error("baseline copy: cannot open");
  char buf[8192];
  ssize_t n;
  while ((n = read(in, buf, sizeof buf)) > 0) {
    if (write(out, buf, static_cast<std::size_t>(n)) != n) throw std::runtime_error("short write");
  }
  close(in);
  close(out);
}

// The names in dir that end in ".map" in any case, sorted without regard to case.
inline std::vector<std::string> ReaddirMatchSort(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) throw std::runtime_error("baseline listing: cannot open " + dir);
  while (dirent* e = readdir(d)) {
    const std::size_t len = std::strlen(e->d_name);
    if (e->d_name[0] != '.' && len >= 4 && strcasecmp(e->d_name + len - 4, ".map") == 0)
      names.emplace_back(e->d_name, len);
  }
  closedir(d);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  return names;
}

}  // namespace fnrx::bench
