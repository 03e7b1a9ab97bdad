// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a directory with bounds: the kinds of its entries (links followed), the cut at the
// number asked for, and the refusal to open anything but a directory.
#include "os/DirectoryList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "TestSupport.h"

namespace fnrx::test {
namespace {

using Kind = DirectoryEntry::Kind;

TEST(DirectoryList, KindsOfEntriesWithLinksFollowed) {
  TempDir tmp;
  MakeDir(tmp / "dir");
  WriteFile(tmp / "file", "x");
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("dir", (tmp / "link-to-dir").c_str()), 0);
  ASSERT_EQ(symlink("file", (tmp / "link-to-file").c_str()), 0);
  ASSERT_EQ(symlink("fifo", (tmp / "link-to-fifo").c_str()), 0);
  ASSERT_EQ(symlink("missing", (tmp / "dangling").c_str()), 0);

  DirectoryListing listing;
  ASSERT_TRUE(ListDirectory(tmp.Path(), 100, &listing));
  EXPECT_TRUE(listing.complete);
  std::map<std::string, Kind> kinds;
  for (const DirectoryEntry& e : listing.entries) kinds[e.name] = e.kind;
  const std::map<std::string, Kind> expected = {{"dir", Kind::kDirectory},
                                                {"file", Kind::kRegularFile},
                                                {"fifo", Kind::kOther},
                                                {"link-to-dir", Kind::kDirectory},
                                                {"link-to-file", Kind::kRegularFile},
                                                {"link-to-fifo", Kind::kOther},
                                                {"dangling", Kind::kOther}};
  EXPECT_EQ(kinds, expected);
  struct stat st {};
  ASSERT_EQ(stat(tmp.Path().c_str(), &st), 0);
  EXPECT_EQ(listing.device, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(listing.inode, static_cast<std::uint64_t>(st.st_ino));
}

TEST(DirectoryList, StopsAtTheNumberAskedFor) {
  TempDir tmp;
  for (int i = 0; i < 50; ++i) WriteFile(tmp / std::to_string(i), "");
  DirectoryListing listing;
  ASSERT_TRUE(ListDirectory(tmp.Path(), 20, &listing));
  EXPECT_EQ(listing.entries.size(), 20u);
  EXPECT_FALSE(listing.complete);
  ASSERT_TRUE(ListDirectory(tmp.Path(), 50, &listing));
  EXPECT_EQ(listing.entries.size(), 50u);
  EXPECT_TRUE(listing.complete);
}

TEST(DirectoryList, OpensNothingButADirectory) {
  TempDir tmp;
  WriteFile(tmp / "file", "x");
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo", (tmp / "link-to-fifo").c_str()), 0);
  // A FIFO nobody writes to would block an open for reading: the calls must return.
  EXPECT_EQ(RunBounded([&] {
              DirectoryListing listing;
              std::string wrong;
              for (const char* name : {"fifo", "link-to-fifo", "file", "missing"})
                if (ListDirectory(tmp / name, 10, &listing)) wrong += std::string(name) + " ";
              if (ListDirectory("", 10, &listing)) wrong += "(empty) ";
              return wrong.empty() ? std::string() : "listed: " + wrong;
            }),
            "");
}

}  // namespace
}  // namespace fnrx::test
