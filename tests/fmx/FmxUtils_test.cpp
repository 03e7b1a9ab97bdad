// SPDX-License-Identifier: GPL-3.0-or-later
#include "FmxUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../support/RecordingStarter.h"
#include "IsolatedMounts.h"
#include "StartEnvironment.h"
#include "TestSupport.h"
#include "os/Paths.h"

namespace fnrx {
namespace {

using test::CurrentDirGuard;
using test::Exists;
using test::ListNames;
using test::MakeDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr std::size_t kBlock = 8192;

// Bytes that differ from block to block, so that a block lost, doubled or reordered shows.
std::string Bytes(std::size_t size, uint32_t seed = 1) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 7u;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return out;
}

// "<error class>: <message>" of the error action raises, or "" when it raises none.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EFOpenError& e) {
    return std::string("EFOpenError: ") + e.what();
  } catch (const EFCreateError& e) {
    return std::string("EFCreateError: ") + e.what();
  } catch (const EFCantMove& e) {
    return std::string("EFCantMove: ") + e.what();
  } catch (const EInOutError& e) {
    return std::string("EInOutError: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "";
}

TEST(CopyToPath, CopiesEveryByteWhateverTheSize) {
  TempDir tmp;
  const std::size_t sizes[] = {0, 1, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock, 3 * kBlock + 100};
  for (std::size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string data = Bytes(size, static_cast<uint32_t>(size));
    WriteFile(tmp / "SRC.MAP", data);
    CopyToPath(tmp / "SRC.MAP", tmp / "NEW.MAP");
    EXPECT_EQ(ReadFile(tmp / "NEW.MAP"), data);
    // An existing, longer target keeps nothing of its old content.
    WriteFile(tmp / "OLD.MAP", Bytes(5 * kBlock, 99));
    CopyToPath(tmp / "SRC.MAP", tmp / "OLD.MAP");
    EXPECT_EQ(ReadFile(tmp / "OLD.MAP"), data);
    EXPECT_EQ(ReadFile(tmp / "SRC.MAP"), data);
    ::unlink((tmp / "NEW.MAP").c_str());
  }
}

TEST(CopyToPath, IntoAnExistingDirectoryAddsTheSourceName) {
  TempDir tmp;
  CurrentDirGuard guard;
  MakeDir(tmp / "game");
  MakeDir(tmp / "maps");
  const std::string data = Bytes(kBlock + 17);
  WriteFile(tmp / "maps/E1L1.MAP", data);
  ASSERT_EQ(::chdir(std::string(tmp.Path()).c_str()), 0);
  // Relative destinations are taken from the current directory; a trailing separator or none.
  const std::string destinations[] = {tmp / "game/", tmp / "game", "game", "game/",
                                      "./maps/../game"};
  for (const std::string& dest : destinations) {
    SCOPED_TRACE(dest);
    CopyToPath("maps/E1L1.MAP", dest);
    EXPECT_EQ(ReadFile(tmp / "game/E1L1.MAP"), data);
    ::unlink((tmp / "game/E1L1.MAP").c_str());
  }
}

TEST(CopyToPath, MissingSourceIsReportedAsPassedIn) {
  TempDir tmp;
  CurrentDirGuard guard;
  ASSERT_EQ(::chdir(std::string(tmp.Path()).c_str()), 0);
  EXPECT_EQ(ErrorOf([] { CopyToPath("sub/../NOPE.MAP", "OUT.MAP"); }),
            "EFOpenError: Cannot open file sub/../NOPE.MAP");
  EXPECT_FALSE(Exists(tmp / "OUT.MAP"));
}

TEST(CopyToPath, TargetThatCannotBeCreatedIsReportedExpanded) {
  TempDir tmp;
  CurrentDirGuard guard;
  ASSERT_EQ(::chdir(std::string(tmp.Path()).c_str()), 0);
  const std::string cwd = GetCurrentDir();
  WriteFile(tmp / "A.MAP", "map");
  EXPECT_EQ(ErrorOf([] { CopyToPath("A.MAP", "nodir/B.MAP"); }),
            "EFCreateError: Cannot create file " + cwd + "/nodir/B.MAP");

  // A read-only target is not overwritten, even by root.
  WriteFile(tmp / "RO.MAP", "keep me", 0444);
  EXPECT_EQ(ErrorOf([] { CopyToPath("A.MAP", "RO.MAP"); }),
            "EFCreateError: Cannot create file " + cwd + "/RO.MAP");
  EXPECT_EQ(ReadFile(tmp / "RO.MAP"), "keep me");
}

TEST(CopyToPath, OntoItselfUnderAnySpellingFailsAndKeepsTheFile) {
  TempDir tmp;
  MakeDir(tmp / "maps");
  MakeDir(tmp / "other");
  const std::string data = Bytes(3 * kBlock + 5);
  const std::string map = tmp / "maps/E1L1.MAP";
  WriteFile(map, data);
  ASSERT_EQ(::symlink((tmp / "maps").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_EQ(::link(map.c_str(), (tmp / "other/HARD.MAP").c_str()), 0);
  struct Case {
    const char* what;
    std::string destination;
    std::string reported;  // the target named in the message
  };
  const Case cases[] = {
      {"same path", map, map},
      {"dot and dot-dot", tmp / "maps/./x/../E1L1.MAP", map},
      {"other case", tmp / "maps/e1l1.map", tmp / "maps/e1l1.map"},
      {"its own directory", tmp / "maps", map},
      {"its own directory with a separator", tmp / "maps/", tmp / "maps//E1L1.MAP"},
      {"through a linked directory", tmp / "link/E1L1.MAP", tmp / "link/E1L1.MAP"},
      {"a hard link", tmp / "other/HARD.MAP", tmp / "other/HARD.MAP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf([&] { CopyToPath(map, c.destination); }),
              "EFCreateError: Cannot create file " + c.reported);
    EXPECT_EQ(ReadFile(map), data);
  }
}

TEST(CopyToPath, FailedWriteIsReportedAndRemovesThePartialTarget) {
  TempDir tmp;
  const std::string data = Bytes(8 * kBlock);
  WriteFile(tmp / "SRC.MAP", data);
  WriteFile(tmp / "OLD.MAP", "old");
  {
    test::FileSizeLimit limit(3 * kBlock + 100);
    EXPECT_EQ(ErrorOf([&] { CopyToPath(tmp / "SRC.MAP", tmp / "NEW.MAP"); }),
              "EInOutError: I/O error 112");
    EXPECT_EQ(ErrorOf([&] { CopyToPath(tmp / "SRC.MAP", tmp / "OLD.MAP"); }),
              "EInOutError: I/O error 112");
  }
  EXPECT_FALSE(Exists(tmp / "NEW.MAP"));
  // An existing target keeps its old content, and no scratch file is left beside it.
  EXPECT_EQ(ReadFile(tmp / "OLD.MAP"), "old");
  EXPECT_EQ(ListNames(tmp.Path()), (std::vector<std::string>{"OLD.MAP", "SRC.MAP"}));
  EXPECT_EQ(ReadFile(tmp / "SRC.MAP"), data);
}

TEST(CopyToPath, OntoAnExistingFileReplacesItWholeWithTheSourcesMode) {
  TempDir tmp;
  const std::string data = Bytes(3 * kBlock + 7);
  WriteFile(tmp / "SRC.MAP", data, 0640);
  WriteFile(tmp / "OLD.MAP", Bytes(9 * kBlock, 9), 0666);
  struct stat before;
  ASSERT_EQ(stat((tmp / "OLD.MAP").c_str(), &before), 0);
  CopyToPath(tmp / "SRC.MAP", tmp / "OLD.MAP");
  EXPECT_EQ(ReadFile(tmp / "OLD.MAP"), data);
  struct stat st;
  ASSERT_EQ(stat((tmp / "OLD.MAP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_NE(st.st_ino, before.st_ino);  // a new file took the name
  EXPECT_EQ(ListNames(tmp.Path()), (std::vector<std::string>{"OLD.MAP", "SRC.MAP"}));
}

TEST(CopyToPath, FullDiskIsReportedAndLeavesNoPartialTarget) {
  TempDir tmp;
  MakeDir(tmp / "small");
  const std::string data = Bytes(40 * kBlock);
  WriteFile(tmp / "SRC.MAP", data);
  const std::string report = test::RunIsolated([&]() -> std::string {
    if (!test::MountTmpfs(tmp / "small", 64)) return "skip: no tmpfs mount";
    const std::string error = ErrorOf([&] { CopyToPath(tmp / "SRC.MAP", tmp / "small"); });
    if (error != "EInOutError: I/O error 112") return "unexpected result: " + error;
    if (Exists(tmp / "small/SRC.MAP")) return "partial target left behind";
    return "";
  });
  if (test::IsSkip(report)) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
  EXPECT_EQ(ReadFile(tmp / "SRC.MAP"), data);
}

TEST(MoveToPath, RenamesToANewPath) {
  TempDir tmp;
  MakeDir(tmp / "maps");
  WriteFile(tmp / "E1L1.MAP", "edited");
  // A read-only source is refused only when the rename fails; here it does not.
  WriteFile(tmp / "RO.MAP", "read-only", 0444);
  MoveToPath(tmp / "E1L1.MAP", tmp / "maps/E1L1.MAP");
  MoveToPath(tmp / "RO.MAP", tmp / "maps/RO.MAP");
  EXPECT_FALSE(Exists(tmp / "E1L1.MAP"));
  EXPECT_FALSE(Exists(tmp / "RO.MAP"));
  EXPECT_EQ(ReadFile(tmp / "maps/E1L1.MAP"), "edited");
  EXPECT_EQ(ReadFile(tmp / "maps/RO.MAP"), "read-only");
}

TEST(MoveToPath, ReplacesAnExistingFileAndRemovesTheSource) {
  TempDir tmp;
  CurrentDirGuard guard;
  MakeDir(tmp / "game");
  MakeDir(tmp / "maps");
  const std::string edited = Bytes(2 * kBlock + 3, 5);
  WriteFile(tmp / "game/E1L1.MAP", edited);
  WriteFile(tmp / "maps/E1L1.MAP", Bytes(6 * kBlock, 6));
  ASSERT_EQ(::chdir(std::string(tmp / "game").c_str()), 0);
  MoveToPath("E1L1.MAP", "../maps/E1L1.MAP");
  EXPECT_FALSE(Exists(tmp / "game/E1L1.MAP"));
  EXPECT_EQ(ReadFile(tmp / "maps/E1L1.MAP"), edited);
}

TEST(MoveToPath, RefusalsKeepBothFiles) {
  TempDir tmp;
  CurrentDirGuard guard;
  ASSERT_EQ(::chdir(std::string(tmp.Path()).c_str()), 0);
  WriteFile(tmp / "RO.MAP", "source", 0444);
  WriteFile(tmp / "TARGET.MAP", "target");
  WriteFile(tmp / "SELF.MAP", "self");
  EXPECT_EQ(ErrorOf([] { MoveToPath("./RO.MAP", "TARGET.MAP"); }),
            "EFCantMove: Cannot move file ./RO.MAP");
  EXPECT_EQ(ErrorOf([] { MoveToPath("sub/../GONE.MAP", "TARGET.MAP"); }),
            "EFOpenError: Cannot open file sub/../GONE.MAP");
  // Onto itself under another spelling: the copy refuses, so the source is not deleted.
  EXPECT_EQ(ErrorOf([] { MoveToPath("SELF.MAP", "self.map"); }).rfind("EFCreateError: ", 0), 0u);
  EXPECT_EQ(ReadFile(tmp / "RO.MAP"), "source");
  EXPECT_EQ(ReadFile(tmp / "TARGET.MAP"), "target");
  EXPECT_EQ(ReadFile(tmp / "SELF.MAP"), "self");
}

TEST(MoveToPath, FailedCopyKeepsTheSource) {
  TempDir tmp;
  const std::string data = Bytes(8 * kBlock);
  WriteFile(tmp / "SRC.MAP", data);
  WriteFile(tmp / "TARGET.MAP", "old");  // the rename fails, so the move copies
  {
    test::FileSizeLimit limit(kBlock + 1);
    EXPECT_EQ(ErrorOf([&] { MoveToPath(tmp / "SRC.MAP", tmp / "TARGET.MAP"); }),
              "EInOutError: I/O error 112");
  }
  EXPECT_EQ(ReadFile(tmp / "SRC.MAP"), data);
  EXPECT_EQ(ReadFile(tmp / "TARGET.MAP"), "old");
}

TEST(MoveToPath, AcrossFileSystemsCopiesAndDeletesOnlyAfterSuccess) {
  TempDir tmp;
  MakeDir(tmp / "small");
  const std::string small_map = Bytes(2 * kBlock + 1, 2);
  const std::string big_map = Bytes(40 * kBlock, 3);
  WriteFile(tmp / "SMALL.MAP", small_map);
  WriteFile(tmp / "BIG.MAP", big_map);
  const std::string report = test::RunIsolated([&]() -> std::string {
    if (!test::MountTmpfs(tmp / "small", 64)) return "skip: no tmpfs mount";
    std::string error = ErrorOf([&] { MoveToPath(tmp / "SMALL.MAP", tmp / "small/SMALL.MAP"); });
    if (!error.empty()) return "small move failed: " + error;
    if (Exists(tmp / "SMALL.MAP")) return "source of the small move left";
    if (ReadFile(tmp / "small/SMALL.MAP") != small_map) return "small move corrupted";
    error = ErrorOf([&] { MoveToPath(tmp / "BIG.MAP", tmp / "small/BIG.MAP"); });
    if (error != "EInOutError: I/O error 112") return "big move: " + error;
    if (Exists(tmp / "small/BIG.MAP")) return "partial target of the big move left";
    return "";
  });
  if (test::IsSkip(report)) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
  EXPECT_EQ(ReadFile(tmp / "BIG.MAP"), big_map);
}

TEST(MoveToPath, SourceThatCannotBeDeletedStillCountsAsMoved) {
  TempDir tmp;
  MakeDir(tmp / "game");
  MakeDir(tmp / "maps");
  WriteFile(tmp / "game/E1L1.MAP", "edited");
  const std::string report = test::RunIsolated([&]() -> std::string {
    // A read-only file system: the rename fails, the copy works, the deletion fails.
    if (!test::BindReadOnly(tmp / "game")) return "skip: no read-only bind mount";
    const std::string error =
        ErrorOf([&] { MoveToPath(tmp / "game/E1L1.MAP", tmp / "maps/E1L1.MAP"); });
    if (!error.empty()) return "move reported " + error;
    if (ReadFile(tmp / "maps/E1L1.MAP") != "edited") return "target content wrong";
    if (!Exists(tmp / "game/E1L1.MAP")) return "source vanished from a read-only mount";
    return "";
  });
  if (test::IsSkip(report)) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

TEST(HasAttributes, NeedsAnExistingPathWithEveryBit) {
  TempDir tmp;
  MakeDir(tmp / "dir");
  WriteFile(tmp / "RW.MAP", "x");
  WriteFile(tmp / "RO.MAP", "x", 0444);
  struct Case {
    std::string path;
    int bits;
    bool expected;
  };
  const Case cases[] = {
      {tmp / "MISSING.MAP", 0, false},
      {tmp / "RW.MAP", 0, true},
      {tmp / "RW.MAP", kAttrReadOnly, false},
      {tmp / "RO.MAP", kAttrReadOnly, true},
      {tmp / "ro.map", kAttrReadOnly, true},  // found without regard to case
      {tmp / "RO.MAP", kAttrReadOnly | kAttrDirectory, false},
      {tmp / "RO.MAP", kAttrDirectory, false},
      {tmp / "dir", kAttrDirectory, true},
      {tmp / "dir/", kAttrDirectory, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasAttributes(c.path, c.bits), c.expected) << c.path << " bits " << c.bits;
  }
}

TEST(StartProgram, HandsTheTextsWholeAndTheNetworkGameToTheStarter) {
  test::RecordingStarter recorder;
  DosNetworkChoice join;
  join.mode = DosNetworkMode::kJoin;
  join.address = "10.0.0.7";
  const std::string dir = "/games/" + std::string(90, 'd') + "/";
  const std::string params = "-MAP /maps/" + std::string(100, 'm') + " with blanks.MAP";
  fnrx::Run run;
  const StartPlan plan = test::TestPlan(dir + "COMMIT.EXE", params, dir, join);
  StartProgram(recorder, plan, run);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].plan, &plan);
  EXPECT_EQ(recorder.calls[0].file, dir + "COMMIT.EXE");
  EXPECT_EQ(recorder.calls[0].params, params);
  EXPECT_EQ(recorder.calls[0].dir, dir);
  EXPECT_EQ(recorder.calls[0].network, join);
}

}  // namespace
}  // namespace fnrx
