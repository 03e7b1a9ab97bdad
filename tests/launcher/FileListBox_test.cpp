// SPDX-License-Identifier: GPL-3.0-or-later
// The map list's model: what it lists, when it reads its directory anew, and when it runs its
// selection-change handler.
#include "launcher/FileListBox.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "TestSupport.h"
#include "os/IOError.h"
#include "os/Paths.h"

namespace fnrx::test {
namespace {

class FileListBoxTest : public ::testing::Test {
 protected:
  FileListBoxTest() : dir(RealPath(tmp_.Path())) {
    list.OnChange = [this] {
      ++changes;
      index_at_change = list.ItemIndex();
      items_at_change = list.Items();
      cwd_at_change = list.Current().Path();
    };
  }

 private:
  TempDir tmp_;
  CurrentDirGuard guard_;

 protected:
  const std::string dir;
  FileListBox list{dir};
  int changes = 0;
  int index_at_change = -2;
  std::vector<std::string> items_at_change;
  std::string cwd_at_change;
};

TEST_F(FileListBoxTest, ListsMatchingFilesSortedWithoutRegardToCase) {
  WriteFile(dir + "/b.map", "b");
  WriteFile(dir + "/A.MAP", "a");
  WriteFile(dir + "/a.map", "a2");
  WriteFile(dir + "/c.Map", "c");
  WriteFile(dir + "/Z.map", "z");
  WriteFile(dir + "/ro.map", "r", 0444);
  WriteFile(dir + "/.hidden.map", "h");
  WriteFile(dir + "/notes.txt", "n");
  WriteFile(dir + "/target", "t");
  MakeDir(dir + "/folder.map");
  ASSERT_EQ(symlink("target", (dir + "/link.map").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir + "/dangling.map").c_str()), 0);
  ASSERT_EQ(symlink("folder.map", (dir + "/dirlink.map").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/pipe.map").c_str(), 0644), 0);

  list.SetMask("*.MAP");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"A.MAP", "a.map", "b.map", "c.Map", "link.map",
                                                    "ro.map", "Z.map"}));
}

// The order holds past a name's first bytes: names alike in their first eight bytes or more,
// alike but for case, one the start of another, with '_' (between the cases) and bytes past
// ASCII.
TEST_F(FileListBoxTest, LongNamesAlikeInTheirFirstBytesKeepTheListOrder) {
  const std::vector<std::string> names = {"HOLLYWOOD1.MAP",
                                          "hollywood1.map",
                                          "Hollywood10.MAP",
                                          "hollywood_1.map",
                                          "HOLLYWOO.MAP",
                                          "hollywoo.map",
                                          "HOLLYWOOD.MAP",
                                          "hollywoodz.map",
                                          "HOLLYWOODZ.MAP",
                                          "h.map",
                                          "H.MAP",
                                          "\xC3\xA9t\xC3\xA9.map",
                                          "\xC3\x89T\xC3\x89.MAP",
                                          "e1l1.map",
                                          "E1L1 long name.MAP",
                                          "e1l1 long name.map",
                                          "E1L1_LONG.MAP",
                                          "[x].map",
                                          "{x}.map",
                                          "a.map",
                                          "a.map.map",
                                          "A.MAP.MAP"};
  for (const std::string& name : names) WriteFile(dir + "/" + name, "m");
  std::vector<std::string> want = names;
  // Bytes in lower case ('A' to 'Z' only), a shorter name before one it starts, then bytes.
  std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
    auto lower = [](std::string s) {
      for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      return s;
    };
    const std::string la = lower(a), lb = lower(b);
    if (la != lb) return la < lb;
    return a < b;
  });
  list.SetMask("*.MAP");
  EXPECT_EQ(list.Items(), want);
}

TEST_F(FileListBoxTest, CreatedOnFirstUseReadingItsDirectory) {
  WriteFile(dir + "/x.map", "x");
  EXPECT_FALSE(list.Created());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(list.Created());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(index_at_change, -1);
  EXPECT_EQ(items_at_change, std::vector<std::string>{"x.map"});
  EXPECT_EQ(cwd_at_change, dir);
  list.EnsureCreated();
  EXPECT_EQ(changes, 1);
}

TEST_F(FileListBoxTest, ReadsAnewOnlyOnChangedDirectoryOrMask) {
  MakeDir(dir + "/maps");
  MakeDir(dir + "/MAPS");  // another directory on a file system that tells case apart
  WriteFile(dir + "/maps/m.map", "m");
  list.EnsureCreated();
  const struct {
    const char* what;
    bool directory;  // else the mask
    std::string value;
    bool reads;
  } steps[] = {
      {"same directory", true, dir, false},
      {"same directory with separator", true, dir + "/", false},
      {"empty path", true, "", false},
      {"other directory", true, dir + "/maps/", true},
      {"same directory through a dot", true, dir + "/maps/.", false},
      {"directory differing in case", true, dir + "/MAPS", true},
      {"back", true, dir + "/maps", true},
      {"same mask", false, "*.map", false},
      {"mask differing in case", false, "*.MAP", true},
      {"other mask", false, "*.txt", true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    const int before = changes;
    index_at_change = -2;
    if (s.directory)
      list.SetDirectory(s.value);
    else
      list.SetMask(s.value);
    EXPECT_EQ(changes - before, s.reads ? 1 : 0);
    if (s.reads) {
      EXPECT_EQ(index_at_change, -1);
      EXPECT_EQ(cwd_at_change, list.Directory());
    }
  }
  EXPECT_EQ(list.Directory(), dir + "/maps");
}

TEST_F(FileListBoxTest, GivingDirectoryMakesItCurrentAndKeepsNoTrailingSeparator) {
  MakeDir(dir + "/maps");
  list.EnsureCreated();
  ASSERT_EQ(chdir("/"), 0);
  list.Current().Enter("/");
  list.SetDirectory(dir + "/");  // the same directory: not read, but made current
  EXPECT_EQ(list.Current().Path(), dir);
  list.SetDirectory(dir + "/maps/");
  EXPECT_EQ(list.Directory(), dir + "/maps");
  EXPECT_EQ(list.Current().Path(), dir + "/maps");
  // A relative path is taken from the current folder.
  list.SetDirectory("..");
  EXPECT_EQ(list.Directory(), dir);
  // The process's own current directory is never changed: threads share it.
  EXPECT_EQ(GetCurrentDir(), "/");
}

// The current folder is what a bare name is found in: the list's directory after a reading,
// another folder once something else was made current, links resolved as a directory change
// would resolve them.
TEST_F(FileListBoxTest, BareNamesAreFoundInTheCurrentFolder) {
  MakeDir(dir + "/maps");
  MakeDir(dir + "/game");
  WriteFile(dir + "/maps/.TXT", "in maps");
  WriteFile(dir + "/game/.txt", "in game");
  ASSERT_EQ(symlink("maps", (dir + "/link").c_str()), 0);
  list.SetDirectory(dir + "/link");
  EXPECT_EQ(list.Directory(), dir + "/maps");
  FoundFile found = list.Find(".TXT");
  EXPECT_TRUE(found.exists);
  EXPECT_EQ(found.path, ".TXT");
  list.Current().Enter("../game");
  found = list.Find(".TXT");
  EXPECT_TRUE(found.exists);
  EXPECT_EQ(found.path, ".txt");
  EXPECT_EQ(list.Current().Resolve(found.path), dir + "/game/.txt");
  EXPECT_EQ(MessageOf([&] { list.Current().Enter(dir + "/maps/.TXT"); }),
            "Invalid filename");  // what changing into a file raises
  EXPECT_EQ(list.Current().Path(), dir + "/game");
}

TEST_F(FileListBoxTest, MissingDirectoryRaisesAndChangesNothing) {
  WriteFile(dir + "/x.map", "x");
  list.UserSelect(0);
  const int before = changes;
  try {
    list.SetDirectory(dir + "/missing/");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Code(), 2);
  }
  EXPECT_EQ(changes, before);
  EXPECT_EQ(list.Directory(), dir);
  EXPECT_EQ(list.Items(), std::vector<std::string>{"x.map"});
  EXPECT_EQ(list.ItemIndex(), 0);
  EXPECT_EQ(list.Current().Path(), dir);
}

TEST_F(FileListBoxTest, ReadingEndsWithNoEntrySelected) {
  WriteFile(dir + "/x.map", "x");
  WriteFile(dir + "/y.MAP", "y");
  list.SetItemIndex(1);
  ASSERT_EQ(list.ItemIndex(), 1);
  list.SetMask("*.MAP");
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.FileName(), "");
}

TEST_F(FileListBoxTest, UserSelectionRunsChangeUnlessEntryOfLastRun) {
  WriteFile(dir + "/a.map", "a");
  WriteFile(dir + "/b.map", "b");
  list.EnsureCreated();  // ran with no entry selected
  const struct {
    const char* what;
    bool user;
    int index;
    bool runs;
  } steps[] = {
      {"program selects a", false, 0, false},
      {"user selects a", true, 0, true},
      {"user selects a again", true, 0, false},
      {"user selects b", true, 1, true},
      {"program selects a", false, 0, false},
      {"user selects b, the entry of the last run", true, 1, false},
      {"user selects a", true, 0, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    const int before = changes;
    if (s.user)
      list.UserSelect(s.index);
    else
      list.SetItemIndex(s.index);
    EXPECT_EQ(list.ItemIndex(), s.index);
    EXPECT_EQ(changes - before, s.runs ? 1 : 0);
    if (s.runs) {
      EXPECT_EQ(index_at_change, s.index);
    }
  }
}

TEST_F(FileListBoxTest, SelectedPathJoinsDirectoryAndName) {
  WriteFile(dir + "/Map One.map", "1");
  list.SetItemIndex(0);
  EXPECT_EQ(list.FileName(), dir + "/Map One.map");
  list.SetItemIndex(5);  // no such entry
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.FileName(), "");
}

// Runs f while the process cannot open another file: listing a directory fails then
// ("Too many open files"), while changing into it still works. The sanitizers' run time needs
// descriptors of its own to check an object (it would report a false error), so there the
// test is skipped; the test that lists as a user who may not read covers them.
void WithoutFreeDescriptors(const std::function<void()>& f) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need free descriptors";
#endif
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  try {
    f();
  } catch (...) {
    setrlimit(RLIMIT_NOFILE, &saved);
    throw;
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// A reading is all or nothing: after a failed one the list is empty, no entry is selected and
// the list has the directory it was given, so the selected path never joins that directory
// with a name listed from another one.
TEST_F(FileListBoxTest, FailedReadingLeavesTheListEmptyWithTheNewDirectory) {
  MakeDir(dir + "/old");
  MakeDir(dir + "/new");
  WriteFile(dir + "/old/a.map", "a");
  WriteFile(dir + "/new/b.map", "b");
  list.SetDirectory(dir + "/old");
  list.UserSelect(0);
  ASSERT_EQ(list.FileName(), dir + "/old/a.map");
  int redraws = 0;
  list.OnRedraw = [&] { ++redraws; };
  const int changes_before = changes;
  const unsigned generation_before = list.Generation();

  std::string error;
  WithoutFreeDescriptors([&] { error = MessageOf([&] { list.SetDirectory(dir + "/new/"); }); });
  if (IsSkipped()) return;
  EXPECT_EQ(error, "Too many open files");
  EXPECT_EQ(list.Directory(), dir + "/new");
  EXPECT_TRUE(list.Items().empty());
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.FileName(), "");
  // The error ends the reading: the change handler does not run, a view redraws the empty list.
  EXPECT_EQ(changes, changes_before);
  EXPECT_GE(redraws, 1);
  EXPECT_NE(list.Generation(), generation_before);
  list.SetItemIndex(0);  // nothing to select
  EXPECT_EQ(list.FileName(), "");

  // Pointed at the same directory again, the list reads it anew.
  list.SetDirectory(dir + "/new");
  EXPECT_EQ(list.Items(), std::vector<std::string>{"b.map"});
  EXPECT_EQ(changes, changes_before + 1);
  list.SetItemIndex(0);
  EXPECT_EQ(list.FileName(), dir + "/new/b.map");
}

// A mask change whose reading fails empties the list too, and the next mask that differs only
// in case lists the directory rather than keep the empty list.
TEST_F(FileListBoxTest, FailedReadingOnMaskChangeAndTheNextOneListsAgain) {
  WriteFile(dir + "/a.map", "a");
  list.UserSelect(0);
  ASSERT_EQ(list.FileName(), dir + "/a.map");
  std::string error;
  WithoutFreeDescriptors([&] { error = MessageOf([&] { list.SetMask("*.txt"); }); });
  if (IsSkipped()) return;
  EXPECT_EQ(error, "Too many open files");
  EXPECT_TRUE(list.Items().empty());
  EXPECT_EQ(list.FileName(), "");
  list.SetMask("*.MAP");
  list.SetMask("*.map");
  EXPECT_EQ(list.Items(), std::vector<std::string>{"a.map"});
}

// The same as a player would meet it: a folder that can be entered but not listed, as a user
// who is not root (the test drops to "nobody" in a child process).
TEST(FileListBox, FolderThatCannotBeListedLeavesTheListEmpty) {
  TempDir tmp;
  const std::string dir = RealPath(tmp.Path());
  MakeDir(dir + "/old");
  MakeDir(dir + "/locked");
  WriteFile(dir + "/old/a.map", "a");
  WriteFile(dir + "/locked/b.map", "b");
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir + "/old").c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir + "/locked").c_str(), 0111), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    if (opendir((dir + "/locked").c_str())) _exit(11);  // still listable: nothing to show
    FileListBox list(dir + "/old");
    list.SetItemIndex(0);
    if (list.FileName() != dir + "/old/a.map") _exit(12);
    if (MessageOf([&] { list.SetDirectory(dir + "/locked"); }) != "File access denied") _exit(13);
    if (list.Directory() != dir + "/locked") _exit(14);
    if (!list.Items().empty() || list.ItemIndex() != -1 || !list.FileName().empty()) _exit(15);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A current directory that was deleted has no path: the list's first reading fails and leaves
// it empty, instead of the program ending when the window is built.
TEST(FileListBox, DeletedCurrentDirectoryGivesAnEmptyList) {
  CurrentDirGuard guard;
  TempDir tmp;
  const std::string gone = tmp / "gone";
  MakeDir(gone);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);

  std::unique_ptr<FileListBox> list;
  EXPECT_EQ(MessageOf([&] { list = std::make_unique<FileListBox>(""); }), "");
  ASSERT_TRUE(list);
  EXPECT_EQ(MessageOf([&] { list->EnsureCreated(); }), "File not found");
  EXPECT_TRUE(list->Created());
  EXPECT_TRUE(list->Items().empty());
  EXPECT_EQ(list->FileName(), "");

  // A directory given later is read as usual.
  WriteFile(tmp / "m.map", "m");
  list->SetDirectory(tmp.Path());
  EXPECT_EQ(list->Items(), std::vector<std::string>{"m.map"});
}

TEST(FileListBox, RootKeepsItsSeparator) {
  CurrentDirGuard guard;
  FileListBox list("/tmp", "no such mask");
  list.SetDirectory("/");
  EXPECT_EQ(list.Directory(), "/");
  EXPECT_EQ(list.Current().Path(), "/");
}

}  // namespace
}  // namespace fnrx::test
