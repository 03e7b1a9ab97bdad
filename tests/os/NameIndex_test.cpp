// SPDX-License-Identifier: GPL-3.0-or-later
// The folder listings a start plan looks its runs of words up in.
#include "os/NameIndex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "DirectoryOpenCounter.h"
#include "TestSupport.h"
#include "os/FileInfo.h"
#include "os/Paths.h"

namespace fnrx {
namespace {

// RegularFile answers as a look-up of the name (case resolved) and a stat of it would, reading
// each folder once.
TEST(NameIndex, RegularFileAsResolveCaseAndStatWouldSay) {
  test::TempDir tmp;
  const std::string dir = tmp / "game";
  test::MakeDir(dir);
  test::MakeDir(dir + "/SUB");
  test::WriteFile(dir + "/My Map.MAP", "m");
  test::WriteFile(dir + "/SUB/E1L1.MAP", "e");
  ASSERT_EQ(symlink("My Map.MAP", (dir + "/LINK.MAP").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE", (dir + "/DANGLING.MAP").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/FIFO.MAP").c_str(), 0644), 0);
  NameIndex index;
  test::DirectoryOpenCounter counter(dir);
  ASSERT_TRUE(counter.Ok());
  const char* names[] = {"My Map.MAP", "my map.map",   "My Map",   "My Map.MAP -x",
                         "SUB",        "sub/e1l1.map", "LINK.MAP", "dangling.map",
                         "FIFO.MAP",   "NONE.MAP",     "",         "."};
  for (int round = 0; round < 2; ++round) {
    int opens = 0;
    for (const char* name : names) {
      SCOPED_TRACE(name);
      const std::string path = dir + "/" + name;
      const std::string resolved = ResolveCase(path);
      const std::string want = StatusOf(resolved).IsRegularFile() ? resolved : std::string();
      counter.Take();
      EXPECT_EQ(index.RegularFile(path), want);
      opens += counter.Take();
    }
    // The folder was read on the first look-up only.
    EXPECT_EQ(opens, round == 0 ? 1 : 0);
  }
}

}  // namespace
}  // namespace fnrx
