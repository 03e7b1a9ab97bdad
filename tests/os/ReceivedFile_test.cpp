// SPDX-License-Identifier: GPL-3.0-or-later
// Files taken in from elsewhere: placed in folders of the launcher's own without ever
// replacing, following or leaving behind anything.
#include "os/ReceivedFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TestSupport.h"

namespace fnrx {
namespace {

using test::TempDir;

// The tree below dir, without the folder in's own entry (whose time changes with any file made
// and removed in it).
std::string TreeBesideFolder(const TempDir& dir) {
  // The listing covers the whole temporary folder, so a file planted beside "in", such as a link's
  // target, is compared too.
  std::string tree = test::DescribeTree(dir.Path());
  const std::size_t at = tree.find("in mode=");
  // Only a match at the very start is cut, up to and including its newline. If the entry is
  // missing or stands elsewhere, the tree stays whole.
  if (at == 0) tree.erase(0, tree.find('\n') + 1);
  return tree;
}

// A failed open is reported with its path and errno but does not stop the caller, because a fatal
// assertion cannot be used in a function that returns a value.
OwnFolder Open(const std::string& path) {
  int err = 0;
  OwnFolder f = OwnFolder::OpenExisting(path, &err);
  EXPECT_TRUE(f.IsOpen()) << path << ": " << err;
  return f;
}

TEST(ReceivedFile, ANewFileTakesItsNameWholeAndLeavesNoScratchFile) {
  TempDir dir;
  const OwnFolder folder = Open(dir.Path());
  const std::string bytes = test::Pattern(300000, 4);
  // Starts at -1 so that the later check for 0 shows that success itself sets it.
  int err = -1;
  ASSERT_EQ(folder.PlaceNewFile("A.MAP", bytes, 0644, &err), OwnFolder::PlaceStep::kPlaced);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(test::ReadFile(dir / "A.MAP"), bytes);
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so
  // a stray special bit would fail here too.
  EXPECT_EQ(test::ModeOf(dir / "A.MAP") & 07777, 0644u);
  EXPECT_EQ(test::ListNames(dir.Path()), std::vector<std::string>{"A.MAP"});
  // An empty file is a file too.
  ASSERT_EQ(folder.PlaceNewFile("EMPTY.MAP", "", 0600, &err), OwnFolder::PlaceStep::kPlaced);
  EXPECT_EQ(test::ReadFile(dir / "EMPTY.MAP"), "");
  EXPECT_EQ(test::ModeOf(dir / "EMPTY.MAP") & 07777, 0600u);
}

TEST(ReceivedFile, ACancelledOwnerGetsNothingPlacedAndNoScratchFileLeft) {
  TempDir dir;
  const OwnFolder folder = Open(dir.Path());
  CancelToken cancel;
  // Cancelled before the call, so the outcome does not hang on timing.
  cancel.Cancel();
  int err = 0;
  EXPECT_EQ(folder.PlaceNewFile("A.MAP", test::Pattern(100000, 2), 0644, &err, true, &cancel),
            OwnFolder::PlaceStep::kCannotWrite);
  EXPECT_EQ(err, ECANCELED);
  EXPECT_TRUE(test::ListNames(dir.Path()).empty());
  // A token that is not set changes nothing.
  const CancelToken going_on;
  // The name refused above is used again: had the cancelled call left a file under it, this would
  // give kNameTaken.
  ASSERT_EQ(folder.PlaceNewFile("A.MAP", "bytes", 0644, &err, true, &going_on),
            OwnFolder::PlaceStep::kPlaced);
  EXPECT_EQ(test::ListNames(dir.Path()), std::vector<std::string>{"A.MAP"});
}

TEST(ReceivedFile, ANameAlreadyTakenIsNeverReplacedNorFollowed) {
  TempDir dir;
  test::MakeDir(dir / "in");
  test::WriteFile(dir / "target", "the player's own");
  test::WriteFile(dir / "in/FILE.MAP", "kept");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "in/LINK.MAP").c_str()), 0);
  // Creating a file through this link without O_EXCL would make "nowhere", which is why its
  // absence is checked at the end.
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "in/DANGLING.MAP").c_str()), 0);
  test::MakeDir(dir / "in/DIR.MAP");
  const OwnFolder folder = Open(dir / "in");
  // Taken once everything is planted and before the first attempt, so any difference later comes
  // from PlaceNewFile.
  const std::string before = TreeBesideFolder(dir);
  for (const char* name : {"FILE.MAP", "LINK.MAP", "DANGLING.MAP", "DIR.MAP"}) {
    int err = 0;
    EXPECT_EQ(folder.PlaceNewFile(name, "new bytes", 0644, &err), OwnFolder::PlaceStep::kNameTaken)
        << name;
    EXPECT_EQ(err, EEXIST) << name;
  }
  // Nothing changed, not even a scratch file left, and no file appeared behind the dangling link.
  EXPECT_EQ(TreeBesideFolder(dir), before);
  EXPECT_EQ(test::ListNames(dir / "in"),
            (std::vector<std::string>{"DANGLING.MAP", "DIR.MAP", "FILE.MAP", "LINK.MAP"}));
  EXPECT_FALSE(test::Exists(dir / "nowhere"));
}

TEST(ReceivedFile, SubfoldersAreMadePrivateAndNeverReachedThroughALink) {
  TempDir dir;
  test::MakeDir(dir / "elsewhere");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "LINKED").c_str()), 0);
  test::WriteFile(dir / "AFILE", "x");
  const OwnFolder top = Open(dir.Path());
  // The order of the rows matters: the first NEW makes the folder, the second finds it there.
  const struct {
    const char* name;
    OwnFolder::SubfolderStep step;
  } cases[] = {
      {"NEW", OwnFolder::SubfolderStep::kOpen},
      {"NEW", OwnFolder::SubfolderStep::kOpen},  // there already: opened as it is
      {"LINKED", OwnFolder::SubfolderStep::kNotAFolder},
      {"AFILE", OwnFolder::SubfolderStep::kNotAFolder},
  };
  for (const auto& c : cases) {
    // A fresh, closed folder for each row, so IsOpen() tells of this call and not of the row
    // before.
    OwnFolder sub;
    int err = 0;
    EXPECT_EQ(top.Subfolder(c.name, &sub, &err), c.step) << c.name;
    EXPECT_EQ(sub.IsOpen(), c.step == OwnFolder::SubfolderStep::kOpen) << c.name;
  }
  // Compared with the type bits included, so this also shows that NEW is a real folder, still 0700
  // after its second opening.
  EXPECT_EQ(test::ModeOf(dir / "NEW"), static_cast<mode_t>(S_IFDIR | 0700));
  EXPECT_TRUE(test::ListNames(dir / "elsewhere").empty());
  // A file placed through the opened subfolder lands in it.
  OwnFolder sub;
  int err = 0;
  ASSERT_EQ(top.Subfolder("NEW", &sub, &err), OwnFolder::SubfolderStep::kOpen);
  ASSERT_EQ(sub.PlaceNewFile("B.MAP", "b", 0644, &err), OwnFolder::PlaceStep::kPlaced);
  EXPECT_EQ(test::ReadFile(dir / "NEW/B.MAP"), "b");
}

TEST(ReceivedFile, AFolderThatTakesNoFilesFailsAndKeepsNothing) {
  // Root passes over permission bits, so the EACCES expected below would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  TempDir dir;
  test::MakeDir(dir / "ro");
  // Opened before the write permission goes. With 0500 the folder can still be read and searched,
  // so what fails below is the making of an entry.
  const OwnFolder folder = Open(dir / "ro");
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0500), 0);
  int err = 0;
  EXPECT_EQ(folder.PlaceNewFile("A.MAP", "bytes", 0644, &err), OwnFolder::PlaceStep::kCannotCreate);
  EXPECT_EQ(err, EACCES);
  OwnFolder sub;
  EXPECT_EQ(folder.Subfolder("SUB", &sub, &err), OwnFolder::SubfolderStep::kCannotMake);
  EXPECT_EQ(err, EACCES);
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0700), 0);
  EXPECT_TRUE(test::ListNames(dir / "ro").empty());
  int open_err = 0;
  // OpenExisting does not make a folder that is missing; it reports ENOENT and returns a closed
  // one.
  EXPECT_FALSE(OwnFolder::OpenExisting(dir / "missing", &open_err).IsOpen());
  EXPECT_EQ(open_err, ENOENT);
}

TEST(ReceivedFile, WhatAPathNames) {
  TempDir dir;
  test::WriteFile(dir / "FILE", "12345");
  test::MakeDir(dir / "DIR");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a check
  // that did so would hang.
  ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir / "FILE").c_str(), (dir / "LINK").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "DANGLING").c_str()), 0);
  const OwnFolder folder = Open(dir.Path());
  // LINK shows the difference: followed, it is the regular file of 5 bytes; not followed, it is
  // kOther. DANGLING is kNone when followed, yet its name is still taken in the folder.
  const struct {
    const char* name;
    EntryKind followed;      // KindOfPath
    EntryKind not_followed;  // OwnFolder::KindOf
    std::uint64_t size;
  } cases[] = {
      {"FILE", EntryKind::kRegularFile, EntryKind::kRegularFile, 5},
      {"DIR", EntryKind::kOther, EntryKind::kOther, 99},
      {"FIFO", EntryKind::kOther, EntryKind::kOther, 99},
      {"LINK", EntryKind::kRegularFile, EntryKind::kOther, 5},
      {"DANGLING", EntryKind::kNone, EntryKind::kOther, 99},
      {"MISSING", EntryKind::kNone, EntryKind::kNone, 99},
  };
  for (const auto& c : cases) {
    // 99 is a mark no entry here has as its size. Rows that expect 99 show that the size is left
    // untouched unless the path leads to a regular file.
    std::uint64_t size = 99;
    EXPECT_EQ(KindOfPath(dir / c.name, &size), c.followed) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
    EXPECT_EQ(folder.KindOf(c.name), c.not_followed) << c.name;
  }
}

}  // namespace
}  // namespace fnrx
