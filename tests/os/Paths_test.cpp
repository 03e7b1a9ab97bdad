// SPDX-License-Identifier: GPL-3.0-or-later
// Paths, the lookup without regard to case, renames that never replace, and the I/O error words.
#include "os/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TestSupport.h"
#include "os/IOError.h"

namespace fnrx {
namespace {

using test::CurrentDirGuard;
using test::Exists;
using test::MakeDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(IOErrors, WordsAndErrnoMapping) {
  struct Case {
    int err;
    const char* words;
  } cases[] = {
      {ENOENT, "File not found"},      {ENOTDIR, "Invalid filename"},
      {EMFILE, "Too many open files"}, {ENFILE, "Too many open files"},
      {EACCES, "File access denied"},  {EPERM, "File access denied"},
      {EROFS, "File access denied"},   {EISDIR, "File access denied"},
      {EBUSY, "File access denied"},   {ETXTBSY, "File access denied"},
      {ENOSPC, "I/O error 112"},       {EDQUOT, "I/O error 112"},
      {EEXIST, "I/O error 183"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IOErrorText(IOCodeFromErrno(c.err)), c.words) << c.err;
  }
  EXPECT_EQ(IOErrorText(100), "Read beyond end of file");
  EXPECT_EQ(IOErrorText(101), "Disk full");
  EXPECT_EQ(IOErrorText(106), "Invalid numeric input");
  EXPECT_EQ(IOErrorText(32), "I/O error 32");
  EXPECT_STREQ(EFOpenError("a b").what(), "Cannot open file a b");
  EXPECT_STREQ(EFCreateError("x").what(), "Cannot create file x");
  EXPECT_STREQ(EFCantMove("y").what(), "Cannot move file y");
}

TEST(PathNames, SplittingAndNotesNames) {
  EXPECT_EQ(ExtractFilePath("/maps/E1L1.MAP"), "/maps/");
  EXPECT_EQ(ExtractFileName("/maps/E1L1.MAP"), "E1L1.MAP");
  EXPECT_EQ(ExtractFilePath("E1L1.MAP"), "");
  EXPECT_EQ(ExtractFileName("/maps/"), "");

  EXPECT_EQ(IncludeTrailingSeparator("/g"), "/g/");
  EXPECT_EQ(IncludeTrailingSeparator("/g/"), "/g/");
}

TEST(PathNames, ExpandResolvesAgainstTheCurrentDirectory) {
  TempDir dir;
  CurrentDirGuard guard;
  ASSERT_EQ(::chdir(std::string(dir.Path()).c_str()), 0);
  const std::string cwd = GetCurrentDir();
  EXPECT_EQ(ExpandFileName("a.map"), cwd + "/a.map");
  EXPECT_EQ(ExpandFileName("sub/../b.map"), cwd + "/b.map");
  EXPECT_EQ(ExpandFileName("./sub/"), cwd + "/sub/");  // a trailing separator stays
  EXPECT_EQ(ExpandFileName("/x//y/./z"), "/x/y/z");
  EXPECT_EQ(ExpandFileName("/.."), "/");
}

TEST(CaseLookup, FindsAFileInAnyCaseButPrefersTheExactName) {
  TempDir dir;
  WriteFile(dir / "commit.dat", "lower");
  EXPECT_EQ(ResolveCase(dir / "COMMIT.DAT"), dir / "commit.dat");
  EXPECT_TRUE(FileExists(dir / "Commit.Dat"));
  EXPECT_EQ(FileGetAttr(dir / "COMMIT.DAT"), 0);

  WriteFile(dir / "COMMIT.DAT", "upper");
  EXPECT_EQ(ResolveCase(dir / "COMMIT.DAT"), dir / "COMMIT.DAT");
  EXPECT_EQ(ResolveCase(dir / "commit.dat"), dir / "commit.dat");
  // With two variants and no exact match the choice does not depend on directory order.
  EXPECT_EQ(ResolveCase(dir / "Commit.dat"), dir / "COMMIT.DAT");

  EXPECT_EQ(ResolveCase(dir / "missing.map"), dir / "missing.map");
  EXPECT_FALSE(FileExists(dir / "missing.map"));
}

TEST(CaseLookup, RelativeNamesAreLookedUpInTheCurrentDirectory) {
  TempDir dir;
  CurrentDirGuard guard;
  WriteFile(dir / "commit.ex_", "x");
  ASSERT_EQ(::chdir(std::string(dir.Path()).c_str()), 0);
  EXPECT_EQ(ResolveCase("COMMIT.EX_"), "commit.ex_");
  RenameFile("COMMIT.EX_", "COMMIT.EXE");
  EXPECT_TRUE(Exists(dir / "COMMIT.EXE"));
}

TEST(Attributes, ReadOnlyAndDirectoryBits) {
  TempDir dir;
  WriteFile(dir / "ro.map", "x", 0444);
  WriteFile(dir / "rw.map", "x", 0644);
  MakeDir(dir / "sub");
  EXPECT_EQ(FileGetAttr(dir / "ro.map"), kAttrReadOnly);
  EXPECT_EQ(FileGetAttr(dir / "rw.map"), 0);
  EXPECT_EQ(FileGetAttr(dir / "sub") & kAttrDirectory, kAttrDirectory);
  EXPECT_EQ(FileGetAttr(dir / "none"), -1);
  EXPECT_TRUE(DirectoryExists(dir / "sub"));
  EXPECT_TRUE(DirectoryExists(dir / "sub/"));
  EXPECT_FALSE(DirectoryExists(dir / "rw.map"));
  EXPECT_FALSE(DirectoryExists(""));
  EXPECT_FALSE(FileExists(dir / "sub"));
}

TEST(Renames, NeverReplaceAnExistingTargetInAnyCase) {
  TempDir dir;
  WriteFile(dir / "COMMIT.EXE", "exe");
  WriteFile(dir / "commit.ex_", "hidden");
  try {
    RenameFile(dir / "COMMIT.EX_", dir / "COMMIT.EXE");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Code(), kAlreadyExists);
  }
  EXPECT_EQ(ReadFile(dir / "COMMIT.EXE"), "exe");
  EXPECT_EQ(ReadFile(dir / "commit.ex_"), "hidden");

  // A target that exists only in another case counts as existing too.
  WriteFile(dir / "a.map", "a");
  WriteFile(dir / "B.MAP", "b");
  EXPECT_THROW(RenameFile(dir / "a.map", dir / "b.map"), EInOutError);
  EXPECT_EQ(ReadFile(dir / "B.MAP"), "b");

  RenameFile(dir / "a.map", dir / "c.map");
  EXPECT_FALSE(Exists(dir / "a.map"));
  EXPECT_EQ(ReadFile(dir / "c.map"), "a");

  try {
    RenameFile(dir / "gone", dir / "x");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "File not found");
  }
}

TEST(Deletion, DeleteReportsWhetherAFileWentAway) {
  TempDir dir;
  WriteFile(dir / "X.TXT", "x");
  EXPECT_TRUE(DeleteFile(dir / "x.txt"));
  EXPECT_FALSE(Exists(dir / "X.TXT"));
  EXPECT_FALSE(DeleteFile(dir / "x.txt"));
}

// What a change into a directory would answer, without changing the process's directory: the
// error it would raise, or the whole path it would end in, links resolved.
TEST(CurrentDirectory, EnterableDirectoriesAreCheckedWithoutEnteringThem) {
  TempDir dir;
  const std::string root = test::RealPath(dir.Path());
  test::MakeDir(root + "/a");
  WriteFile(root + "/file", "f");
  ASSERT_EQ(::symlink("a", (root + "/link").c_str()), 0);
  const std::string before = GetCurrentDir();
  struct Case {
    std::string path, base, answer;
  } cases[] = {
      {root + "/a", "", root + "/a"},         {"a", root, root + "/a"},
      {"link/", root, root + "/a"},           {"a/..", root, root},
      {root + "/nope", "", "File not found"}, {"", root, "File not found"},
      {"file", root, "Invalid filename"},
  };
  for (const Case& c : cases) {
    std::string answer;
    try {
      answer = EnterableDirectory(c.path, c.base);
    } catch (const EInOutError& e) {
      answer = e.what();
    }
    EXPECT_EQ(answer, c.answer) << c.path;
  }
  EXPECT_EQ(GetCurrentDir(), before);
}

TEST(Executable, PathIsThisTestProgram) {
  const std::string exe = ExecutablePath();
  EXPECT_EQ(ExtractFileName(exe), "os_tests");
  EXPECT_TRUE(FileExists(exe));
}

}  // namespace
}  // namespace fnrx
