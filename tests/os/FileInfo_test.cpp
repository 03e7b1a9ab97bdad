// SPDX-License-Identifier: GPL-3.0-or-later
// Looking a name up once, and the size of a file as the file itself tells it.
#include "os/FileInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"

namespace fnrx::test {
namespace {

TEST(FindFile, FindsTheEntryOnceWithoutRegardToCase) {
  TempDir tmp;
  WriteFile(tmp / "notes.txt", "n");
  WriteFile(tmp / "E1L1.MAP", "m");
  MakeDir(tmp / "SUB.TXT");
  const struct {
    std::string asked;
    std::string path;  // what the lookup gives
    bool exists;
  } cases[] = {
      {tmp / "E1L1.MAP", tmp / "E1L1.MAP", true},
      {tmp / "NOTES.TXT", tmp / "notes.txt", true},
      {tmp / "e1l1.map", tmp / "E1L1.MAP", true},
      {tmp / "MISSING.TXT", tmp / "MISSING.TXT", false},
      {tmp / "sub.txt", tmp / "SUB.TXT", false},  // a directory is no file
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const FoundFile found = FindFile(c.asked);
    EXPECT_EQ(found.path, c.path);
    EXPECT_EQ(found.exists, c.exists);
  }
}

TEST(OpenedFileSize, SizeOrTheRunTimesError) {
  TempDir tmp;
  WriteFile(tmp / "user.con", std::string(1234, 'u'));
  MakeDir(tmp / "dir");
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0644), 0);
  EXPECT_EQ(OpenedFileSize(tmp / "USER.CON"), 1234u);
  EXPECT_EQ(OpenedFileSize(tmp / "pipe"), 0u);  // opened without waiting for a writer
  EXPECT_EQ(ErrorOf([&] { OpenedFileSize(tmp / "missing"); }), "File not found");
  EXPECT_EQ(ErrorOf([&] { OpenedFileSize(tmp / "dir"); }), "File access denied");
}

}  // namespace
}  // namespace fnrx::test
