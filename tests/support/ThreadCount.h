// SPDX-License-Identifier: GPL-3.0-or-later
// The threads of the test process (the entries of /proc/self/task): what a test counts before
// and after work that must leave no thread of its own running. Header-only, for the GoogleTest
// and Qt Test suites.
#pragma once

#include <dirent.h>

namespace fnrx::test {

// How many threads this process has now; -1 when /proc cannot tell.
inline int ThreadCount() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return -1;
  int count = 0;
  while (const dirent* e = ::readdir(tasks))
    if (e->d_name[0] != '.') ++count;
  ::closedir(tasks);
  return count;
}

}  // namespace fnrx::test
