// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/GameConfig.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "../support/IsolatedMounts.h"
#include "TestSupport.h"
#include "os/IOError.h"

namespace fnrx {
namespace {

using test::Exists;
using test::FixturePath;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Checks the rewrite of the game's two configuration files at two levels. The first tests pass
// byte strings to RewriteConfigBytes and compare whole results, so line splitting, key matching
// and the end of input are pinned down without a disk. The fixture tests then run
// RewriteGameConfig on files in a temporary directory, with folder, count and alias taken from a
// LauncherState, and look at contents, permissions, leftover names and the error text. The failure
// tests rely on an order: COMMIT.DAT is finished before DUKE3D.CFG is touched, so an error on the
// second file finds the first already rewritten.
TEST(RewriteConfigBytes, ReplacesKeyLinesAndCopiesTheRest) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    // Chooses the keys that count: NUMPLAYERS for COMMIT.DAT, NumberPlayers and PlayerName for
    // DUKE3D.CFG. A key of the other file is ordinary text and is copied.
    GameConfigFile file;
    // A std::string with its own length, not a C string, because one case holds a NUL byte in the
    // middle.
    std::string input;
    // The complete output. Each line leaves with CR LF whatever ended it: "A\r\r\nB" splits into
    // "A", an empty line and "B", which gives "A\r\n\r\nB\r\n".
    std::string expected;
  };
  const auto kCommit = GameConfigFile::kCommitDat;
  const auto kCfg = GameConfigFile::kDuke3DCfg;
  // Every case runs with 4 players and the alias "NUKEM".
  const Case cases[] = {
      {"empty input", kCommit, "", ""},
      {"every key line, any case, any tail", kCommit,
       "NUMPLAYERS = 2\r\nnumplayers=6\r\nNumPlayersX\r\nCOMMTYPE = 3\r\n",
       "NUMPLAYERS = 4\r\nNUMPLAYERS = 4\r\nNUMPLAYERS = 4\r\nCOMMTYPE = 3\r\n"},
      {"short, indented or commented lines stay", kCommit,
       "NUMPLAYER\r\n NUMPLAYERS = 2\r\n; NUMPLAYERS\r\n",
       "NUMPLAYER\r\n NUMPLAYERS = 2\r\n; NUMPLAYERS\r\n"},
      {"other bytes are copied as they are", kCommit, "A = \"\x80\xff\"\t \0x\r\n"s,
       "A = \"\x80\xff\"\t \0x\r\n"s},
      {"last line without line end gains CR LF", kCommit, "A = 1\r\nNUMPLAYERS = 2",
       "A = 1\r\nNUMPLAYERS = 4\r\n"},
      {"a lone CR ends a line", kCommit, "A\rB\r", "A\r\nB\r\n"},
      {"CR then CR LF: an empty line between", kCommit, "A\r\r\nB", "A\r\n\r\nB\r\n"},
      {"a lone LF belongs to the line", kCommit, "A\n\rB\r\n", "A\n\r\nB\r\n"},
      {"LF-only file: one line, decided by its start", kCommit, "[Commit]\nNUMPLAYERS = 2\n",
       "[Commit]\nNUMPLAYERS = 2\n\r\n"},
      {"LF-only file starting with a key keeps the lines after it", kCommit,
       "NUMPLAYERS = 2\nCOMMTYPE = 1\n", "NUMPLAYERS = 4\nCOMMTYPE = 1\n\r\n"},
      {"LF-only alias line keeps the rest", kCfg, "PlayerName = \"a\"\nRTSName = \"X\"",
       "PlayerName = \"NUKEM\"\nRTSName = \"X\"\r\n"},
      {"Ctrl-Z ends the input", kCommit, "NUMPLAYERS = 2\r\n\x1aNUMPLAYERS = 3\r\n",
       "NUMPLAYERS = 4\r\n"},
      {"Ctrl-Z inside a line", kCommit, "AB\032CD\r\n", "AB\r\n"},
      {"Ctrl-Z first", kCommit, "\032A\r\n", ""},
      {"DUKE3D.CFG keys stay in COMMIT.DAT", kCommit, "PlayerName = \"X\"\r\nNumberPlayers = 1\r\n",
       "PlayerName = \"X\"\r\nNumberPlayers = 1\r\n"},
      {"both keys of DUKE3D.CFG", kCfg,
       "[Comm Setup]\r\nNumberPlayers = 2\r\nPlayerName = \"fsd\"\r\nRTSName = \"DUKE.RTS\"\r\n",
       "[Comm Setup]\r\nNumberPlayers = 4\r\nPlayerName = \"NUKEM\"\r\nRTSName = \"DUKE.RTS\"\r\n"},
      {"keys by their first 13 and 10 characters", kCfg,
       "numberplayers=8\r\nPLAYERNAMEXYZ\r\nplayername\r\n",
       "NumberPlayers = 4\r\nPlayerName = \"NUKEM\"\r\nPlayerName = \"NUKEM\"\r\n"},
      {"near misses stay", kCfg, "NUMBERPLAYER = 1\r\nPLAYERNAM\r\nNUMPLAYERS = 2\r\n",
       "NUMBERPLAYER = 1\r\nPLAYERNAM\r\nNUMPLAYERS = 2\r\n"},
      {"no key lines: copied line for line", kCfg, "[Setup]\r\nA = 1\r\nB",
       "[Setup]\r\nA = 1\r\nB\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RewriteConfigBytes(c.file, c.input, 4, "NUKEM"), c.expected) << c.what;
  }
}

// The count goes out in plain decimal, 0 and 255 included, and the alias is put between the quotes
// without escaping, so A"B C keeps its inner quote.
TEST(RewriteConfigBytes, WritesCountAndAliasAsStored) {
  const std::string cfg = "NumberPlayers = 2\r\nPlayerName = \"fsd\"\r\n";
  EXPECT_EQ(RewriteConfigBytes(GameConfigFile::kDuke3DCfg, cfg, 0, ""),
            "NumberPlayers = 0\r\nPlayerName = \"\"\r\n");
  EXPECT_EQ(RewriteConfigBytes(GameConfigFile::kDuke3DCfg, cfg, 255, "A\"B C"),
            "NumberPlayers = 255\r\nPlayerName = \"A\"B C\"\r\n");
  // A lone LF from a hand-edited settings file would split the line: it is left out, and a
  // second rewrite gives the same file.
  const std::string once = RewriteConfigBytes(GameConfigFile::kDuke3DCfg, cfg, 2, "A\nB");
  EXPECT_EQ(once, "NumberPlayers = 2\r\nPlayerName = \"AB\"\r\n");
  EXPECT_EQ(RewriteConfigBytes(GameConfigFile::kDuke3DCfg, once, 2, "A\nB"), once);
  // COMMIT.DAT has no alias line, so the "X" passed here must not show up in the result.
  EXPECT_EQ(RewriteConfigBytes(GameConfigFile::kCommitDat, "NUMPLAYERS = 2\r\n", 8, "X"),
            "NUMPLAYERS = 8\r\n");
}

// Replaces every whole line `from` (with its CR LF) by `to`; fails the test unless found.
std::string ReplaceLine(std::string text, const std::string& from, const std::string& to) {
  // The CR LF is part of the search, so a longer line that merely begins with the text does not
  // match: "NUMPLAYERS = 2" is not found in "NUMPLAYERS = 25".
  const std::size_t pos = text.find(from + "\r\n");
  // EXPECT and not ASSERT, because ASSERT macros need a function that returns void; the next line
  // therefore has to check for npos itself.
  EXPECT_NE(pos, std::string::npos) << from;
  // Replaces from.size() characters, without the CR LF that was searched for, so the line keeps
  // its end.
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

// The names in dir.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  // A folder that cannot be opened gives an empty set, which then fails the caller's comparison.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    ::closedir(d);
  }
  return names;
}

// GoogleTest builds a new fixture for each test, so no test sees the files or state of another.
class GameConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.Duke3DDir = tmp_.Path() + "/";
    // The count 4 and the alias below differ from the old values in the test files, so a replaced
    // line can be told from a copied one.
    state_.NumPlayers = 4;
    state_.PlayerName = "NUKEM";
  }
  std::string Game(const std::string& name) const { return tmp_ / name; }

  // Runs the rewrite and gives the words of its error ("" when none).
  std::string Rewrite() {
    // Only EInOutError is turned into text. Another exception type leaves this function and fails
    // the test instead of being compared as a message.
    try {
      RewriteGameConfig(state_);
    } catch (const EInOutError& e) {
      return e.what();
    }
    return "";
  }

  TempDir tmp_;
  LauncherState state_;
};

TEST_F(GameConfigTest, RealFilesChangeOnlyInTheirKeyLines) {
  const std::string commit = ReadFile(FixturePath("real/duke3d-1.3d-sementsul-mydisk/COMMIT.DAT"));
  const std::string cfgs[] = {
      ReadFile(FixturePath("real/duke3d-1.3d-sementsul-mydisk/DUKE3D.CFG")),
      ReadFile(FixturePath("real/duke3d-atomic-1.4-vladiablo/DUKE3D.CRLF-RESTORED.CFG")),
  };
  const std::string old_names[] = {"fsd", "DUKE"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Both files are written anew in each round, so the second round again starts from unreplaced
    // key lines.
    WriteFile(Game("COMMIT.DAT"), commit);
    // Mode 0600 is narrower than what a newly created file usually gets, so a replacement file
    // that did not take over the old mode would show.
    WriteFile(Game("DUKE3D.CFG"), cfgs[i], 0600);
    ASSERT_EQ(Rewrite(), "");
    // The expected text is the input with one line exchanged, so a change to any other byte fails
    // too.
    EXPECT_EQ(ReadFile(Game("COMMIT.DAT")),
              ReplaceLine(commit, "NUMPLAYERS = 2", "NUMPLAYERS = 4"));
    std::string expected = ReplaceLine(cfgs[i], "NumberPlayers = 2", "NumberPlayers = 4");
    expected =
        ReplaceLine(expected, "PlayerName = \"" + old_names[i] + "\"", "PlayerName = \"NUKEM\"");
    EXPECT_EQ(ReadFile(Game("DUKE3D.CFG")), expected);
    struct stat st;
    ASSERT_EQ(::stat(Game("DUKE3D.CFG").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the file's permissions are kept";
    EXPECT_EQ(Entries(tmp_.Path()), (std::set<std::string>{"COMMIT.DAT", "DUKE3D.CFG"}));
  }
}

TEST_F(GameConfigTest, LfOnlyFileBecomesOneLineWithCrLf) {
  // As stored on GitHub the file lost its CRs: to the game's line rules it is one line that
  // starts "[Setup]", so nothing in it is replaced.
  const std::string cfg = ReadFile(FixturePath("real/duke3d-atomic-1.4-vladiablo/DUKE3D.CFG"));
  // A proper CR LF file beside the LF-only one shows that the run did replace what it could.
  WriteFile(Game("COMMIT.DAT"), "NUMPLAYERS = 2\r\n");
  WriteFile(Game("DUKE3D.CFG"), cfg);
  ASSERT_EQ(Rewrite(), "");
  EXPECT_EQ(ReadFile(Game("DUKE3D.CFG")), cfg + "\r\n");
  EXPECT_EQ(ReadFile(Game("COMMIT.DAT")), "NUMPLAYERS = 4\r\n");
}

TEST_F(GameConfigTest, NamesKeepTheirSpellingOnDisk) {
  WriteFile(Game("commit.dat"), "NUMPLAYERS = 2\r\n");
  WriteFile(Game("Duke3D.cfg"), "PlayerName = \"X\"\r\n");
  // A scratch file left over from before, linked to the game's file, is not written through.
  ASSERT_EQ(::link(Game("commit.dat").c_str(), Game("commit.new").c_str()), 0);
  // This leftover is spelled in capitals and is read-only, so it has to be removed or replaced
  // rather than opened for writing.
  WriteFile(Game("DUKE3D.NEW"), "stale", 0444);
  ASSERT_EQ(Rewrite(), "");
  EXPECT_EQ(ReadFile(Game("commit.dat")), "NUMPLAYERS = 4\r\n");
  EXPECT_EQ(ReadFile(Game("Duke3D.cfg")), "PlayerName = \"NUKEM\"\r\n");
  // The set has exactly two names: both leftovers are gone and no second file in another spelling
  // was made.
  EXPECT_EQ(Entries(tmp_.Path()), (std::set<std::string>{"commit.dat", "Duke3D.cfg"}));
}

constexpr char kCommitOld[] = "[Commit]\r\nNUMPLAYERS = 2\r\n";
constexpr char kCommitNew[] = "[Commit]\r\nNUMPLAYERS = 4\r\n";

// The padding makes the file about 40 KB and puts both key lines at its very end, so a write that
// stops early loses them.
std::string BigCfg(const std::string& player_line) {
  std::string cfg = "[Setup]\r\n";
  for (int i = 0; i < 2000; ++i) cfg += "; padding line " + std::to_string(i) + "\r\n";
  return cfg + "NumberPlayers = 2\r\n" + player_line + "\r\n";
}

// After a failure every game file is still there, whole: with its old or its new content.
TEST_F(GameConfigTest, FailuresLeaveEveryFileWhole) {
  const std::string cfg_old = BigCfg("PlayerName = \"OLD\"");
  struct Case {
    const char* what;
    // Run after both files are in place, to break one thing before the rewrite.
    std::function<void()> arrange;
    const char* error;
    // True when the failure comes from DUKE3D.CFG or its scratch name, since COMMIT.DAT is done by
    // then.
    bool commit_rewritten;
  };
  const Case cases[] = {
      {"COMMIT.DAT missing", [&] { ::unlink(Game("COMMIT.DAT").c_str()); }, "File not found",
       false},
      {"DUKE3D.CFG missing", [&] { ::unlink(Game("DUKE3D.CFG").c_str()); }, "File not found", true},
      {"COMMIT.DAT read-only", [&] { ::chmod(Game("COMMIT.DAT").c_str(), 0444); },
       "File access denied", false},
      {"DUKE3D.CFG read-only", [&] { ::chmod(Game("DUKE3D.CFG").c_str(), 0444); },
       "File access denied", true},
      {"scratch name taken by a directory", [&] { test::MakeDir(Game("DUKE3D.NEW")); },
       "File access denied", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left a read-only file, a missing one or a directory under the
    // scratch name, so the folder is rebuilt.
    test::RemoveTree(tmp_.Path());
    test::MakeDir(tmp_.Path());
    WriteFile(Game("COMMIT.DAT"), kCommitOld);
    WriteFile(Game("DUKE3D.CFG"), cfg_old);
    c.arrange();
    // Read after arrange, so that a file the case removed is expected to stay missing and not to
    // be created.
    const bool had_commit = Exists(Game("COMMIT.DAT"));
    const bool had_cfg = Exists(Game("DUKE3D.CFG"));
    struct stat before = {};
    ::stat(Game("DUKE3D.CFG").c_str(), &before);

    EXPECT_EQ(Rewrite(), c.error);
    if (had_commit) {
      EXPECT_EQ(ReadFile(Game("COMMIT.DAT")), c.commit_rewritten ? kCommitNew : kCommitOld);
    }
    if (had_cfg) {
      // The old content in every case, as each one fails at this file or before it.
      EXPECT_EQ(ReadFile(Game("DUKE3D.CFG")), cfg_old);
      struct stat after = {};
      ::stat(Game("DUKE3D.CFG").c_str(), &after);
      // A read-only file must still be read-only after the refused rewrite.
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
    // DUKE3D.NEW is not checked here because one case puts a directory of that name there itself.
    EXPECT_FALSE(Exists(Game("COMMIT.NEW")));
    EXPECT_EQ(Exists(Game("COMMIT.DAT")), had_commit);
    EXPECT_EQ(Exists(Game("DUKE3D.CFG")), had_cfg);
  }
}

TEST_F(GameConfigTest, WriteFailureKeepsTheOldFile) {
  const std::string cfg_old = BigCfg("PlayerName = \"OLD\"");
  WriteFile(Game("COMMIT.DAT"), kCommitOld);
  WriteFile(Game("DUKE3D.CFG"), cfg_old);
  {
    // COMMIT.DAT fits, the rewritten DUKE3D.CFG does not.
    test::FileSizeLimit limit(cfg_old.size() / 2);
    EXPECT_EQ(Rewrite(), "I/O error 112");
  }
  EXPECT_EQ(ReadFile(Game("COMMIT.DAT")), kCommitNew);
  EXPECT_EQ(ReadFile(Game("DUKE3D.CFG")), cfg_old);
  EXPECT_EQ(Entries(tmp_.Path()), (std::set<std::string>{"COMMIT.DAT", "DUKE3D.CFG"}));
}

TEST_F(GameConfigTest, FullDiskKeepsTheOldFile) {
  const std::string cfg_old = BigCfg("PlayerName = \"OLD\"");
  // With more than 32 KiB for each copy, the old file and its replacement together need more than
  // 64 KiB.
  ASSERT_GT(cfg_old.size(), 32u * 1024);
  // The checks inside return a sentence for the first thing that went wrong, and "" when all held;
  // the test judges that report afterwards.
  const std::string report = test::RunIsolated([&]() -> std::string {
    // Room for the old file, not for a second copy beside it.
    if (!test::MountTmpfs(tmp_.Path(), 64)) return "skip: no tmpfs mount";
    // Written after the mount, since a mount hides what the folder held before.
    WriteFile(Game("COMMIT.DAT"), kCommitOld);
    WriteFile(Game("DUKE3D.CFG"), cfg_old);
    const std::string error = Rewrite();
    if (error != "I/O error 112") return "rewrite reported \"" + error + "\"";
    if (ReadFile(Game("COMMIT.DAT")) != kCommitNew) return "COMMIT.DAT not rewritten";
    if (ReadFile(Game("DUKE3D.CFG")) != cfg_old) return "DUKE3D.CFG damaged";
    if (Exists(Game("DUKE3D.NEW"))) return "scratch file left behind";
    return "";
  });
  // Where tmpfs cannot be mounted the test counts as skipped, not as failed.
  if (test::IsSkip(report)) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace fnrx
