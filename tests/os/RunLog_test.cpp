// SPDX-License-Identifier: GPL-3.0-or-later
// The logs of watched starts: bounded whatever a program writes, a later flush replacing an
// earlier one, kept only in a folder of the player's own, the newest few only.
#include "os/RunLog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace fnrx {
namespace {

using test::Exists;
using test::ListNames;
using test::MakeDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A new file for a log; its descriptor.
int NewLogFile(const std::string& path) {
  // O_EXCL makes the open fail if the path exists, so a descriptor always means a new, empty file.
  // The caller closes it.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// The exact text expected between head and tail, with its own newline on either side.
std::string Note(unsigned long long skipped) {
  return "\n... " + std::to_string(skipped) + " bytes skipped ...\n";
}

// Head and ring hold 8 bytes each. Of 100 bytes the first 8 and the last 8, from offset 92,
// remain, and the note counts the 84 between. With 16 bytes nothing is lost, so no note appears.
TEST(BoundedLog, KeepsTheFirstAndTheLastPartAndSaysWhatItSkipped) {
  const std::string data = test::Pattern(100, 7);
  struct Case {
    const char* name;
    std::size_t total;  // bytes of data written
    std::size_t piece;  // in pieces of this size
    // Written after the tail and not counted as data: 40 bytes with a report still give 40 - 16 =
    // 24 skipped.
    std::string trailer;
    std::string expected;
  };
  const Case cases[] = {
      {"less than the head", 5, 2, "", data.substr(0, 5)},
      {"head and ring just full", 16, 3, "", data.substr(0, 16)},
      {"byte by byte", 100, 1, "", data.substr(0, 8) + Note(84) + data.substr(92)},
      {"in pieces", 100, 7, "", data.substr(0, 8) + Note(84) + data.substr(92)},
      {"all at once", 100, 100, "", data.substr(0, 8) + Note(84) + data.substr(92)},
      {"a piece longer than the ring", 30, 15, "",
       data.substr(0, 8) + Note(14) + data.substr(22, 8)},
      {"with the session's report", 40, 40, "REPORT",
       data.substr(0, 8) + Note(24) + data.substr(32, 8) + "REPORT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const int fd = NewLogFile(tmp / "log");
    ASSERT_GE(fd, 0);
    char ring[8];
    // The ring is the caller's memory, declared before the log so that it outlives it.
    BoundedLog log(fd, ring, sizeof ring, 8);
    // The last piece may be shorter: 100 bytes in sevens are 14 pieces and one of 2.
    for (std::size_t at = 0; at < c.total; at += c.piece)
      log.Add(data.data() + at, std::min(c.piece, c.total - at));
    log.Flush(c.trailer.data(), c.trailer.size());
    // Read while the descriptor is still open, so the flush alone must have brought everything
    // into the file.
    EXPECT_EQ(ReadFile(tmp / "log"), c.expected);
    ::close(fd);
  }
}

TEST(BoundedLog, ALaterFlushReplacesWhatAnEarlierOneWrote) {
  TempDir tmp;
  const int fd = NewLogFile(tmp / "log");
  ASSERT_GE(fd, 0);
  const std::string data = test::Pattern(60, 3);
  char ring[10];
  BoundedLog log(fd, ring, sizeof ring, 10);
  log.Add(data.data(), 6);
  log.Flush("END", 3);
  EXPECT_EQ(ReadFile(tmp / "log"), data.substr(0, 6) + "END");
  // The head still has room for 4 of these bytes. Of 60 in all, the first 10 and the last 10, from
  // offset 50, stay and 40 are skipped; the first "END" must be gone.
  log.Add(data.data() + 6, 54);
  log.Flush("END", 3);
  EXPECT_EQ(ReadFile(tmp / "log"), data.substr(0, 10) + Note(40) + data.substr(50) + "END");
  ::close(fd);
}

TEST(RunLog, ItsFolderIsThePlayersOwn) {
  struct Case {
    const char* name;
    // An ASSERT in here only leaves this function; the test itself goes on.
    std::function<void(const std::string&)> plant;  // makes what is at the folder's path
    bool used;
  };
  // Cases that need exact bits call chmod after mkdir, since the umask can take bits away from the
  // mode given to mkdir.
  const Case cases[] = {
      {"missing: made private", [](const std::string&) {}, true},
      {"the player's, private", [](const std::string& d) { ::mkdir(d.c_str(), 0700); }, true},
      {"the player's, readable by others: made private",
       [](const std::string& d) {
         ::mkdir(d.c_str(), 0755);
         ::chmod(d.c_str(), 0755);
       },
       true},
      {"another user's",
       [](const std::string& d) {
         ::mkdir(d.c_str(), 0700);
         // The offset gives an owner and group other than the test's own.
         ASSERT_EQ(::chown(d.c_str(), ::geteuid() + 4242, ::getegid() + 4242), 0);
       },
       false},
      {"writable by the group",
       [](const std::string& d) {
         ::mkdir(d.c_str(), 0770);
         ::chmod(d.c_str(), 0770);
       },
       false},
      {"writable by all",
       [](const std::string& d) {
         ::mkdir(d.c_str(), 0777);
         ::chmod(d.c_str(), 01777);
       },
       false},
      {"a link to a folder of the player's",
       [](const std::string& d) {
         ::mkdir((d + ".real").c_str(), 0700);
         ASSERT_EQ(::symlink((d + ".real").c_str(), d.c_str()), 0);
       },
       false},
      {"a file", [](const std::string& d) { WriteFile(d, "x", 0600); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Found by its name, so the text here must match the table's. Only this case is passed over;
    // the others run without root.
    if (std::string(c.name) == "another user's" && ::geteuid() != 0) {
      std::printf("skipped \"%s\": changing a folder's owner needs root\n", c.name);
      continue;
    }
    TempDir tmp;
    const std::string dir = tmp / "logs";
    c.plant(dir);
    // lstat looks at a link itself, not its target. Every refused case plants something, so
    // "before" is filled wherever it is compared.
    struct stat before;
    const bool existed = ::lstat(dir.c_str(), &before) == 0;
    std::string path;
    const int fd = OpenNewRunLog(dir, "dosbox-", 5, &path);
    if (fd >= 0) ::close(fd);
    if (c.used) {
      ASSERT_GE(fd, 0);
      // rfind from position 0 can match only at the start, so this asks whether the path begins
      // with the folder and prefix.
      EXPECT_EQ(path.rfind(dir + "/dosbox-", 0), 0u);
      EXPECT_TRUE(Exists(path));
      EXPECT_EQ(test::ModeOf(dir) & 07777, 0700u);
      EXPECT_EQ(test::ModeOf(path) & 07777, 0600u);
    } else {
      EXPECT_EQ(fd, -1);
      // Left as it was.
      struct stat after;
      ASSERT_EQ(::lstat(dir.c_str(), &after), 0);
      EXPECT_TRUE(existed);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_uid, before.st_uid);
      // Not so for the planted file and link, which have no listing of their own.
      if (S_ISDIR(after.st_mode)) {
        EXPECT_TRUE(ListNames(dir).empty());
      }
      // Exists only in the link case: no log may have gone through the link into the real folder.
      if (Exists(dir + ".real")) {
        EXPECT_TRUE(ListNames(dir + ".real").empty());
      }
    }
  }
}

TEST(RunLog, OnlyTheNewestLogsAreKept) {
  TempDir tmp;
  const std::string dir = tmp / "logs";
  MakeDir(dir);
  // Lacks the "dosbox-" prefix, so it neither counts towards the five nor is removed.
  WriteFile(dir + "/notes.txt", "mine", 0600);
  std::vector<std::string> made;
  for (int i = 0; i < 7; ++i) {
    std::string path;
    const int fd = OpenNewRunLog(dir, "dosbox-", 5, &path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Cuts the folder and its slash, leaving the bare name that ListNames gives.
    made.push_back(path.substr(dir.size() + 1));
  }
  // The 5 must match the limit passed above: of seven logs, the first two are gone and the last
  // five stay.
  std::vector<std::string> expected(made.end() - 5, made.end());
  expected.push_back("notes.txt");
  std::vector<std::string> names = ListNames(dir);
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace fnrx
