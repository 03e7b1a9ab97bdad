// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule for replacing a file on real files: links (relative, absolute, to /dev/null,
// dangling), FIFOs, directories, read-only files, modes and owners, long names, fixed scratch
// names, the in-place fallback on a full disk and stale scratch files.
#include "os/FileReplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/IsolatedMounts.h"
#include "TestSupport.h"
#include "os/IOError.h"
#include "os/Paths.h"

namespace fnrx::test {
namespace {

// Folders for one case: dir, where the file is replaced, and home, the player's own files
// outside it, which links in dir point at.
struct Scene {
  TempDir tmp;
  std::string dir = tmp / "dir/";
  std::string home = tmp / "home/";
  Scene() {
    MakeDir(dir);
    MakeDir(home);
    WriteFile(home + ".bashrc", "export PATH=/usr/bin\n", 0644);
    WriteFile(home + "private", "secret", 0600);
  }
};

// Replaces a file the way the notes are written: a link under the name is refused, and when
// no new file can be made the old one is overwritten in place if the new bytes fit.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
  ReplaceRules rules;
  rules.links = LinkRule::kRefuseLink;
  ReplaceFileContent(path, bytes, rules);
}

struct ReplaceCase {
  const char* what;
  std::function<void(Scene&)> arrange;  // puts something under dir + "F"
  LinkRule links;
  // "" : replaced; otherwise the error's message
  std::string error;
  std::string content_after;  // what dir + "F" reads as afterwards (through a link)
  mode_t mode_after;          // dir + "F"'s kind and bits (lstat) afterwards
};

TEST(FileReplace, TableOfWhatIsUnderTheName) {
  const mode_t news = 0666 & ~[] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  const ReplaceCase cases[] = {
      {"nothing yet", [](Scene&) {}, LinkRule::kReplaceLink, "", "new", S_IFREG | news},
      {"a regular file keeps its mode", [](Scene& s) { WriteFile(s.dir + "F", "old", 0640); },
       LinkRule::kReplaceLink, "", "new", S_IFREG | 0640},
      {"a relative link is replaced, not followed",
       [](Scene& s) { ASSERT_EQ(symlink("../home/.bashrc", (s.dir + "F").c_str()), 0); },
       LinkRule::kReplaceLink, "", "new", S_IFREG | news},
      {"an absolute link is replaced, not followed",
       [](Scene& s) { ASSERT_EQ(symlink((s.home + "private").c_str(), (s.dir + "F").c_str()), 0); },
       LinkRule::kReplaceLink, "", "new", S_IFREG | news},
      {"a link to /dev/null is replaced",
       [](Scene& s) { ASSERT_EQ(symlink("/dev/null", (s.dir + "F").c_str()), 0); },
       LinkRule::kReplaceLink, "", "new", S_IFREG | news},
      {"a dangling link is replaced",
       [](Scene& s) { ASSERT_EQ(symlink("nowhere", (s.dir + "F").c_str()), 0); },
       LinkRule::kReplaceLink, "", "new", S_IFREG | news},
      {"a link refused where links are refused",
       [](Scene& s) { ASSERT_EQ(symlink("../home/.bashrc", (s.dir + "F").c_str()), 0); },
       LinkRule::kRefuseLink, "File access denied", "export PATH=/usr/bin\n", S_IFLNK | 0777},
      {"a FIFO is refused",
       [](Scene& s) {
         ASSERT_EQ(mkfifo((s.dir + "F").c_str(), 0666), 0);
         ASSERT_EQ(chmod((s.dir + "F").c_str(), 0666), 0);
       },
       LinkRule::kReplaceLink, "File access denied", "", S_IFIFO | 0666},
      {"a directory is refused",
       [](Scene& s) {
         MakeDir(s.dir + "F");
         ASSERT_EQ(chmod((s.dir + "F").c_str(), 0755), 0);
       },
       LinkRule::kReplaceLink, "File access denied", "", S_IFDIR | 0755},
      {"a read-only file is refused, even for root",
       [](Scene& s) { WriteFile(s.dir + "F", "old", 0444); }, LinkRule::kReplaceLink,
       "File access denied", "old", S_IFREG | 0444},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    c.arrange(s);
    const std::string home_before = DescribeTree(s.home);
    ReplaceRules rules;
    rules.links = c.links;
    const std::string error = RunBounded(
        [&] { return MessageOf([&] { ReplaceFileContent(s.dir + "F", "new", rules); }); });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ModeOf(s.dir + "F"), c.mode_after);
    if (S_ISREG(c.mode_after) || S_ISLNK(c.mode_after)) {
      EXPECT_EQ(ReadFile(s.dir + "F"), c.content_after);
    }
    // Nothing outside the folder changed, and no scratch file is left in it.
    EXPECT_TRUE(DescribeTree(s.home) == home_before);
    EXPECT_EQ(ListNames(s.dir), std::vector<std::string>{"F"});
  }
}

TEST(FileReplace, TheSettingsRuleFollowsALinkAndKeepsIt) {
  Scene s;
  ASSERT_EQ(symlink("../home/private", (s.dir + "F").c_str()), 0);
  ReplaceRules rules;
  rules.links = LinkRule::kFollowLink;
  ReplaceFileContent(s.dir + "F", "new", rules);
  EXPECT_EQ(ReadFile(s.home + "private"), "new");
  EXPECT_EQ(ModeOf(s.home + "private"), S_IFREG | 0600u);
  EXPECT_TRUE(S_ISLNK(ModeOf(s.dir + "F")));
  EXPECT_EQ(ListNames(s.home), (std::vector<std::string>{".bashrc", "private"}));
}

TEST(FileReplace, ModeOwnerAndCaseOfTheName) {
  Scene s;
  // A mode given by the caller (a copy's source's) wins over the old file's.
  WriteFile(s.dir + "A", "old", 0666);
  ReplaceRules rules;
  rules.mode = 0600;
  ReplaceFileContent(s.dir + "A", "new", rules);
  EXPECT_EQ(ModeOf(s.dir + "A"), S_IFREG | 0600u);

  // A file found in another case is the one replaced.
  WriteFile(s.dir + "e1l1.txt", "old", 0640);
  ReplaceFileContent(s.dir + "E1L1.TXT", "new", ReplaceRules());
  EXPECT_EQ(ReadFile(s.dir + "e1l1.txt"), "new");
  EXPECT_FALSE(Exists(s.dir + "E1L1.TXT"));

  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  WriteFile(s.dir + "O", "old", 0644);
  ASSERT_EQ(chown((s.dir + "O").c_str(), 12345, 23456), 0);
  ReplaceFileContent(s.dir + "O", "new", ReplaceRules());
  struct stat st;
  ASSERT_EQ(stat((s.dir + "O").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
  // A copy's owner is whoever copies.
  ReplaceRules copy;
  copy.keep_owner = false;
  ReplaceFileContent(s.dir + "O", "copy", copy);
  ASSERT_EQ(stat((s.dir + "O").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST(FileReplace, NamesUpToTheLimitAreWritten) {
  Scene s;
  for (std::size_t length : {200u, 242u, 243u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".TXT";
    WriteFile(s.dir + name, "old");
    EXPECT_EQ(MessageOf([&] { WriteFileBytes(s.dir + name, "new"); }), "");
    EXPECT_EQ(ReadFile(s.dir + name), "new");
    ASSERT_EQ(unlink((s.dir + name).c_str()), 0);
  }
  EXPECT_TRUE(ListNames(s.dir).empty());
}

TEST(FileReplace, AFixedScratchNameIsCreatedAfreshNeverFollowed) {
  Scene s;
  WriteFile(s.dir + "COMMIT.DAT", "old", 0640);
  ASSERT_EQ(symlink("../home/.bashrc", (s.dir + "COMMIT.NEW").c_str()), 0);
  const std::string home_before = DescribeTree(s.home);
  ReplaceRules rules;
  rules.scratch_name = "COMMIT.NEW";
  ReplaceFileContent(s.dir + "COMMIT.DAT", "new", rules);
  EXPECT_EQ(ReadFile(s.dir + "COMMIT.DAT"), "new");
  EXPECT_EQ(ModeOf(s.dir + "COMMIT.DAT"), S_IFREG | 0640u);
  EXPECT_EQ(ListNames(s.dir), std::vector<std::string>{"COMMIT.DAT"});
  EXPECT_TRUE(DescribeTree(s.home) == home_before);
}

TEST(FileReplace, AFailedWriteLeavesTheOldFileAndNoScratchFile) {
  Scene s;
  WriteFile(s.dir + "F", "old");
  {
    FileSizeLimit limit(16);
    FileReplacement out(s.dir + "F", ReplaceRules());
    EXPECT_EQ(ErrorOf([&] { out.Write(std::string(1000, 'x')); }), "I/O error 112");
  }
  EXPECT_EQ(ReadFile(s.dir + "F"), "old");
  EXPECT_EQ(ListNames(s.dir), std::vector<std::string>{"F"});
}

// The in-place fallback: a directory that takes no new files (for the user writing) holding
// a file that user may write. On a full disk it fails before the old content is touched; with
// room it writes the new content whole. Runs in a child with a small file system of its own,
// as an ordinary user, since root may create files in any directory.
TEST(FileReplace, InPlaceFallbackReservesTheSpaceFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount and to change user";
  TempDir tmp;
  const std::string old = std::string(3000, 'o');
  const std::string report = RunIsolated([&]() -> std::string {
    if (!MountTmpfs(tmp.Path(), 256)) return "skip: no tmpfs mount";
    const std::string dir = tmp / "maps/";
    MakeDir(dir);
    WriteFile(dir + "A.TXT", old, 0666);
    // Fill the disk, then make the folder take no new files for the user who writes.
    const std::string filler = tmp / "filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    static const char block[4096] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    close(fd);
    if (chown(dir.c_str(), 0, 0) != 0 || chmod(dir.c_str(), 0755) != 0) return "chmod failed";
    if (setgid(65534) != 0 || setuid(65534) != 0) return "skip: cannot become nobody";

    std::string error = ErrorOf([&] { WriteFileBytes(dir + "A.TXT", std::string(400000, 'n')); });
    if (error != "I/O error 112") return "full disk said: " + error;
    if (ReadFile(dir + "A.TXT") != old) return "old notes touched on a full disk";
    // Shorter notes fit in the old file's own room.
    error = ErrorOf([&] { WriteFileBytes(dir + "A.TXT", "short"); });
    if (error != "(no error)") return "in place said: " + error;
    if (ReadFile(dir + "A.TXT") != "short") return "in place wrote: " + ReadFile(dir + "A.TXT");
    if (ListNames(dir) != std::vector<std::string>{"A.TXT"}) return "files were left behind";
    return "";
  });
  if (IsSkip(report)) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

TEST(FileReplace, ScratchNamesAndTheJournalOfScratchFiles) {
  EXPECT_TRUE(IsScratchName(".E1L1.MAP.fnrx-a1B2c3"));
  EXPECT_TRUE(IsScratchName(".fnrx-a1B2c3"));
  for (const char* name : {"E1L1.MAP.fnrx-a1B2c3", ".E1L1.MAP.fnrx-a1B2c", ".E1L1.MAP.fnrx-a1B2c!",
                           ".E1L1.MAP", ".E1L1.MAP.fnrx-a1B2c34", "COMMIT.NEW", ".TXT"})
    EXPECT_FALSE(IsScratchName(name)) << name;

  // Every scratch file is reported when made and when gone, committed or abandoned, fixed
  // names too; the journal's own record is not.
  struct Journal : ScratchJournal {
    std::vector<std::string> events;
    void ScratchMade(const std::string& path, const struct stat& st) override {
      struct stat now;
      const bool same = lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino;
      events.push_back((same ? "made " : "made(?) ") + ExtractFileName(path).substr(0, 8));
    }
    void ScratchGone(const std::string& path) override {
      events.push_back("gone " + ExtractFileName(path).substr(0, 8) +
                       (Exists(path) ? " (still there)" : ""));
    }
  } journal;
  Scene s;
  ScratchJournal* before = SetScratchJournal(&journal);
  ReplaceFileContent(s.dir + "A", "a", ReplaceRules());
  { FileReplacement abandoned(s.dir + "B", ReplaceRules()); }
  ReplaceRules fixed;
  fixed.scratch_name = "COMMIT.NEW";
  ReplaceFileContent(s.dir + "C", "c", fixed);
  ReplaceRules own;
  own.journal_scratch = false;
  ReplaceFileContent(s.dir + "D", "d", own);
  SetScratchJournal(before);
  EXPECT_EQ(journal.events,
            (std::vector<std::string>{"made .A.fnrx-", "gone .A.fnrx-", "made .B.fnrx-",
                                      "gone .B.fnrx-", "made COMMIT.N", "gone COMMIT.N"}));
}

}  // namespace
}  // namespace fnrx::test
