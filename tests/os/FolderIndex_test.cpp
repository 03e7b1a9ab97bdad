// SPDX-License-Identifier: GPL-3.0-or-later
// The names of one folder, read once and used while the folder is provably unchanged.
#include "os/FolderIndex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DirectoryOpenCounter.h"
#include "TestSupport.h"

namespace fnrx {
namespace {

TEST(FolderIndex, FindsAsFindFileDoesFromOneReading) {
  test::TempDir tmp;
  const std::string dir = tmp / "maps";
  test::MakeDir(dir);
  test::WriteFile(dir + "/A.MAP", "a");
  test::WriteFile(dir + "/a.txt", "notes");
  test::MakeDir(dir + "/SUB.TXT");
  ASSERT_EQ(symlink("A.MAP", (dir + "/LINK.MAP").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE", (dir + "/DANGLING.MAP").c_str()), 0);
  test::AgeFolder(dir);
  FolderIndex index;
  test::DirectoryOpenCounter counter(dir);
  ASSERT_TRUE(counter.Ok());
  index.EntriesOf(dir);
  EXPECT_EQ(counter.Take(), 1);
  const char* names[] = {"A.MAP",   "a.map",    "A.TXT",        "a.txt", "B.TXT",
                         "sub.txt", "LINK.MAP", "dangling.map", ".TXT"};
  for (int round = 0; round < 2; ++round) {
    for (const char* name : names) {
      SCOPED_TRACE(name);
      const FoundFile want = FindFile(dir + "/" + name);
      counter.Take();
      const FoundFile got = index.Find(dir + "/" + name);
      EXPECT_EQ(counter.Take(), 0);
      EXPECT_EQ(got.path, want.path);
      EXPECT_EQ(got.exists, want.exists);
    }
  }
  EXPECT_EQ(index.EntriesOf(dir + "/").size(), 7u);  // with "." and ".."
  EXPECT_EQ(counter.Take(), 0);
}

TEST(FolderIndex, AChangedOrReplacedFolderIsReadAnew) {
  test::TempDir tmp;
  const std::string dir = tmp / "maps";
  test::MakeDir(dir);
  test::WriteFile(dir + "/A.MAP", "a");
  test::AgeFolder(dir);
  FolderIndex index;
  test::DirectoryOpenCounter counter(dir);
  EXPECT_FALSE(index.Find(dir + "/A.TXT").exists);
  EXPECT_EQ(counter.Take(), 1);
  // Added by someone else, in another case.
  test::WriteFile(dir + "/a.txt", "notes");
  EXPECT_EQ(index.Find(dir + "/A.TXT").path, dir + "/a.txt");
  EXPECT_EQ(counter.Take(), 1);
  // Removed again; a folder changed a moment ago is read at every use until it stands still.
  ASSERT_EQ(unlink((dir + "/a.txt").c_str()), 0);
  EXPECT_FALSE(index.Find(dir + "/A.TXT").exists);
  EXPECT_FALSE(index.Find(dir + "/A.TXT").exists);
  EXPECT_EQ(counter.Take(), 2);
  // Dated back, as an unpacker does after filling a folder: its change time still tells.
  test::WriteFile(dir + "/B.TXT", "b");
  test::AgeFolder(dir);
  EXPECT_TRUE(index.Find(dir + "/b.txt").exists);
  EXPECT_TRUE(index.Find(dir + "/b.txt").exists);
  EXPECT_EQ(counter.Take(), 1);
  // Another folder put in its place under the same name.
  ASSERT_EQ(rename(dir.c_str(), (tmp / "old").c_str()), 0);
  test::MakeDir(dir);
  test::WriteFile(dir + "/C.TXT", "c");
  test::AgeFolder(dir);
  EXPECT_FALSE(index.Find(dir + "/B.TXT").exists);
  EXPECT_TRUE(index.Find(dir + "/C.TXT").exists);
}

// An index handed on (as a listing made on another thread is) keeps its names, however few.
TEST(FolderIndex, AMovedIndexKeepsItsNames) {
  test::TempDir tmp;
  const std::string dir = tmp / "m";
  test::MakeDir(dir);
  test::WriteFile(dir + "/A", "a");
  test::AgeFolder(dir);
  FolderIndex index;
  ASSERT_EQ(index.EntriesOf(dir).size(), 3u);
  FolderIndex moved(std::move(index));
  FolderIndex assigned;
  assigned = std::move(moved);
  test::DirectoryOpenCounter counter(dir);
  ASSERT_TRUE(assigned.Holds(dir));
  std::vector<std::string> names;
  for (const FolderIndex::Entry& e : assigned.EntriesOf(dir)) names.emplace_back(e.name());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A"}));
  EXPECT_EQ(assigned.Find(dir + "/a").path, dir + "/A");
  EXPECT_EQ(counter.Take(), 0);
}

}  // namespace
}  // namespace fnrx
