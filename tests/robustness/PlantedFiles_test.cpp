// SPDX-License-Identifier: GPL-3.0-or-later
// Maps come from strangers' archives, unpacked into the game and maps folders: symbolic links
// (relative and absolute) to the player's own files, links to /dev/null and /dev/zero, FIFOs,
// sparse files. The whole launcher runs on such folders, each risky run in a child with a time
// limit (a hang fails the test instead of hanging it), beside a stand-in home folder that must
// not change in a byte or an inode. Then sessions that did not end: a kill after Setup, a kill
// while a map is out for editing, a kill in the middle of the copy back; the next start puts
// everything right and loses no edit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LauncherRig.h"
#include "os/FileReplace.h"

namespace fnrx::test {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

class PlantedFiles : public ::testing::Test {
 protected:
  PlantedFiles() : home(tmp_ / "home/"), rig(tmp_.Path()) {
    MakeDir(home);
    WriteFile(home + ".bashrc", "export PATH=/usr/bin:/bin\n");
    WriteFile(home + ".profile", ". ~/.bashrc\n");
    WriteFile(home + "private.map", "the player's private map", 0600);
    home_before_ = DescribeTree(home);
  }

  // Nothing in the stand-in home folder changed.
  void ExpectHomeUntouched() { EXPECT_TRUE(DescribeTree(home) == home_before_); }

  // Runs the steps in a child, bounded: "" when each said nothing, else the first step's
  // message prefixed with its name.
  std::string Session(
      const std::vector<std::pair<const char*, std::function<std::string()>>>& steps) {
    return RunBounded([&]() -> std::string {
      for (const auto& [name, step] : steps) {
        const std::string said = step();
        if (!said.empty()) return std::string(name) + ": " + said;
      }
      return "";
    });
  }

  TempDir tmp_;
  const std::string home;
  LauncherRig rig;

 private:
  std::string home_before_;
};

TEST_F(PlantedFiles, BuildReplacesALinkUnderTheMapsNameInsteadOfWritingThroughIt) {
  // One archive in the game folder: maps/COOL.MAP, and COOL.MAP, a relative link to the
  // player's ~/.bashrc; the maps folder is the archive's.
  const std::string maps = rig.game + "maps/";
  MakeDir(maps);
  WriteFile(maps + "COOL.MAP", "the archive's map");
  ASSERT_EQ(symlink("../home/.bashrc", (rig.game + "COOL.MAP").c_str()), 0);
  rig.WriteSettingsFile(rig.game + "\r\n" + maps + "\r\nDUKE\r\n2\r\n");
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }},
                     {"build", [&] { return rig.Build(); }},
                     {"edit", [&] { return WriteFile(rig.game + "COOL.MAP", "edited"), ""; }},
                     {"shut-down", [&] { return rig.ShutDown(); }}}),
            "");
  ExpectHomeUntouched();
  EXPECT_EQ(ReadFile(maps + "COOL.MAP"), "edited");
}

TEST_F(PlantedFiles, AMapLinkedToAPrivateFileIsCopiedPrivateAndNeverWrittenBack) {
  ASSERT_EQ(symlink((home + "private.map").c_str(), (rig.maps + "COOL.MAP").c_str()), 0);
  std::string copy_mode;
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }},
                     {"build", [&] { return rig.Build(); }},
                     {"mode",
                      [&] {
                        const mode_t mode = ModeOf(rig.game + "COOL.MAP") & 0777;
                        return mode == 0600 ? "" : "the copy is " + std::to_string(mode);
                      }},
                     {"edit", [&] { return WriteFile(rig.game + "COOL.MAP", "edited", 0600), ""; }},
                     {"shut-down", [&] { return rig.ShutDown(); }}}),
            "");
  ExpectHomeUntouched();
  // The edit is kept in the maps folder, in place of the link.
  EXPECT_EQ(ModeOf(rig.maps + "COOL.MAP"), S_IFREG | 0600u);
  EXPECT_EQ(ReadFile(rig.maps + "COOL.MAP"), "edited");
  EXPECT_FALSE(Exists(rig.game + "COOL.MAP"));
}

TEST_F(PlantedFiles, ALinkToDevNullInTheGameFolderCostsNoEdit) {
  WriteFile(rig.maps + "COOL.MAP", "the player's map");
  ASSERT_EQ(symlink("/dev/null", (rig.game + "COOL.MAP").c_str()), 0);
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }},
                     {"build", [&] { return rig.Build(); }},
                     {"edit", [&] { return WriteFile(rig.game + "COOL.MAP", "edited"), ""; }},
                     {"shut-down", [&] { return rig.ShutDown(); }}}),
            "");
  EXPECT_EQ(ReadFile(rig.maps + "COOL.MAP"), "edited");
}

TEST_F(PlantedFiles, NotesThatAreLinksAreNeitherShownNorSavedAndToldOnce) {
  WriteFile(rig.maps + "E1L1.MAP", "1");
  WriteFile(rig.maps + "E2L1.MAP", "2");
  WriteFile(rig.maps + "E2L1.TXT", "notes of E2L1");
  // The notes of "no map" as a hidden relative link, and a map's notes as an absolute one.
  ASSERT_EQ(symlink("../home/.bashrc", (rig.maps + ".TXT").c_str()), 0);
  ASSERT_EQ(symlink((home + ".profile").c_str(), (rig.maps + "E1L1.TXT").c_str()), 0);
  const std::string report = Session(
      {{"start-up", [&] { return rig.StartUp(); }},
       {"memo at start", [&] { return rig.view->MemoText().empty() ? "" : rig.view->MemoText(); }},
       {"select E2L1", [&] { return rig.Select(1); }},
       {"select E1L1", [&] { return rig.Select(0); }},
       {"type", [&] { return rig.view->UserTypeMemo("typed"), ""; }},
       {"select E2L1 again", [&] { return rig.Select(1); }},
       {"select E1L1 again", [&] { return rig.Select(0); }},
       {"shut-down", [&] { return rig.ShutDown(); }},
       {"messages", [&] {
          const std::vector<std::string> want = {
              "The notes file .TXT is a link or not a regular file: its notes are neither shown "
              "nor saved.",
              "The notes file " + rig.maps + "E1L1.TXT" +
                  " is a link or not a regular file: its notes are neither shown nor saved."};
          return rig.view->messages == want ? "" : Joined(rig.view->messages);
        }}});
  EXPECT_EQ(report, "");
  ExpectHomeUntouched();
  EXPECT_EQ(ReadFile(rig.maps + "E2L1.TXT"), "notes of E2L1");
  EXPECT_TRUE(S_ISLNK(ModeOf(rig.maps + ".TXT")));
  EXPECT_TRUE(S_ISLNK(ModeOf(rig.maps + "E1L1.TXT")));
}

// Each case on a launcher of its own: what is planted, the command that meets it (after a
// start-up, which must succeed unless the case is about start-up), and the error it must end
// with, soon.
TEST(PlantedSpecialFiles, NeverHangTheLauncher) {
  struct Case {
    const char* what;
    std::function<void(LauncherRig&)> plant;
    std::function<std::string(LauncherRig&)> action;
    std::function<std::string(const LauncherRig&)> error;
    bool maps_kept = true;  // false where the case itself changes the maps folder
  };
  auto launch = [](LauncherRig& r) { return r.Launch(); };
  auto build = [](LauncherRig& r) { return r.Build(); };
  const Case cases[] = {
      {"a FIFO as FNRX32.INI",
       [](LauncherRig& r) {
         unlink(r.settings.c_str());
         ASSERT_EQ(mkfifo(r.settings.c_str(), 0644), 0);
       },
       nullptr, [](const LauncherRig&) { return std::string("start-up: File access denied"); }},
      {"a FIFO as COMMIT.DAT",
       [](LauncherRig& r) {
         unlink((r.game + "COMMIT.DAT").c_str());
         ASSERT_EQ(mkfifo((r.game + "COMMIT.DAT").c_str(), 0644), 0);
       },
       launch, [](const LauncherRig&) { return std::string("File access denied"); }},
      {"DUKE3D.CFG linked to /dev/zero",
       [](LauncherRig& r) {
         unlink((r.game + "DUKE3D.CFG").c_str());
         ASSERT_EQ(symlink("/dev/zero", (r.game + "DUKE3D.CFG").c_str()), 0);
       },
       launch, [](const LauncherRig&) { return std::string("File access denied"); }},
      {"a DUKE3D.CFG without line ends",
       [](LauncherRig& r) { WriteFile(r.game + "DUKE3D.CFG", std::string(8 << 20, 'x')); }, launch,
       [](const LauncherRig& r) {
         return "Line longer than 65536 bytes in " + r.game + "DUKE3D.CFG";
       }},
      {"a FIFO under the map's name in the game folder",
       [](LauncherRig& r) { ASSERT_EQ(mkfifo((r.game + "COOL.MAP").c_str(), 0644), 0); }, build,
       [](const LauncherRig& r) { return "Cannot create file " + r.game + "/COOL.MAP"; }},
      {"the map replaced by a FIFO after listing", [](LauncherRig&) {},
       [](LauncherRig& r) {
         unlink((r.maps + "COOL.MAP").c_str());
         if (mkfifo((r.maps + "COOL.MAP").c_str(), 0644) != 0) return std::string("mkfifo");
         return r.Build();
       },
       [](const LauncherRig& r) { return "Cannot open file " + r.maps + "COOL.MAP"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    LauncherRig rig(tmp.Path());
    // Over 64 KiB: more than a pipe holds.
    WriteFile(rig.maps + "COOL.MAP", Pattern(100 * 1024, 1));
    c.plant(rig);
    const std::string maps_before = DescribeTree(rig.maps);
    auto kinds = [&] {
      return std::to_string(ModeOf(rig.game + "COMMIT.DAT")) + " " +
             std::to_string(ModeOf(rig.game + "DUKE3D.CFG")) + " " +
             std::to_string(ModeOf(rig.game + "COOL.MAP"));
    };
    const std::string planted = kinds();
    EXPECT_EQ(RunBounded([&] {
                const std::string up = rig.StartUp();
                if (!up.empty() || !c.action) return "start-up: " + up;
                return c.action(rig);
              }),
              c.error(rig));
    // The maps are as they were, and what was planted is still there as it was.
    if (c.maps_kept) {
      EXPECT_TRUE(DescribeTree(rig.maps) == maps_before);
    }
    EXPECT_EQ(kinds(), planted);
  }
}

TEST_F(PlantedFiles, HugeSparseNotesAreRefusedBeforeTheyAreRead) {
  WriteFile(rig.maps + "E1L1.MAP", "1");
  WriteFile(rig.maps + "E1L1.TXT", "");
  ASSERT_EQ(truncate((rig.maps + "E1L1.TXT").c_str(), off_t{16} << 30), 0);
  const std::string maps_before = DescribeTree(rig.maps);
  EXPECT_EQ(Session({{"start-up",
                      [&] {
                        const std::string said = rig.StartUp();
                        return said == "Text exceeds memo capacity" ? "" : "said " + said;
                      }},
                     {"shut-down", [&] { return rig.ShutDown(); }}}),
            "");
  EXPECT_TRUE(DescribeTree(rig.maps) == maps_before);
}

TEST_F(PlantedFiles, NotesOfAMapWithALongNameAreSaved) {
  const std::string name = std::string(247, 'L');
  WriteFile(rig.maps + name + ".MAP", "map");
  WriteFile(rig.maps + name + ".TXT", "old notes");
  WriteFile(rig.maps + "Z.MAP", "map");
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }},
                     {"type", [&] { return rig.view->UserTypeMemo("new notes"), ""; }},
                     {"select", [&] { return rig.Select(1); }}}),
            "");
  EXPECT_EQ(ReadFile(rig.maps + name + ".TXT"), "new notes");
}

// ---- Sessions that did not end ----------------------------------------------------------

// The child ends by a signal at the point the steps reach: SIGKILL, or SIGXFSZ when a write
// passes the file-size limit set beforehand (its default action ends the process there).
void KillHere() {
  raise(SIGKILL);
}
void KillAtTheWriteOfByte(rlim_t bytes) {
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  signal(SIGXFSZ, SIG_DFL);
  rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

constexpr const char* kKilled = "child ended abnormally: ";

TEST_F(PlantedFiles, AfterAKillCommitExeGetsItsNameBack) {
  WriteFile(rig.maps + "E1L1.MAP", "1");
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }},
                     {"setup", [&] { return rig.Setup(); }},
                     {"kill", [&] { return KillHere(), "not killed"; }}}),
            kKilled);
  ASSERT_TRUE(Exists(rig.game + "COMMIT.EX_"));
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }}}), "");
  EXPECT_TRUE(Exists(rig.game + "COMMIT.EXE"));
  EXPECT_FALSE(Exists(rig.game + "COMMIT.EX_"));
  EXPECT_EQ(ReadFile(rig.game + "COMMIT.EXE"), "#!/bin/sh\n# stand-in for COMMIT.EXE\n");
}

TEST_F(PlantedFiles, AnEditLeftOutByAKilledSessionIsKeptBeforeBuildCanOverwriteIt) {
  WriteFile(rig.maps + "E1L1.MAP", "the map before editing");
  WriteFile(rig.maps + "E2L1.MAP", "another map");
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }},
                     {"build", [&] { return rig.Build(); }},
                     {"edit", [&] { return WriteFile(rig.game + "E1L1.MAP", "edited"), ""; }},
                     {"kill", [&] { return KillHere(), "not killed"; }}}),
            kKilled);
  // The next session: the changed copy (an edit, or a stranger's file: nothing tells) is kept
  // beside the map before anything else, the player is told, and a Build of the same map
  // hands the player's map to the editor without touching what was kept.
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }},
                     {"told",
                      [&] {
                        return rig.view->messages.size() == 1 &&
                                       rig.view->messages[0].find("kept as " + rig.maps +
                                                                  "E1L1~1.MAP") != std::string::npos
                                   ? ""
                                   : Joined(rig.view->messages);
                      }},
                     {"build", [&] { return rig.Build(); }},
                     {"shut-down", [&] { return rig.ShutDown(); }}}),
            "");
  EXPECT_EQ(ReadFile(rig.maps + "E1L1~1.MAP"), "edited");
  EXPECT_EQ(ReadFile(rig.maps + "E1L1.MAP"), "the map before editing");
  EXPECT_FALSE(Exists(rig.game + "E1L1.MAP"));
  ExpectHomeUntouched();
}

TEST_F(PlantedFiles, AMapThatMerelySharesANameWithOneInTheGameFolderStaysWhereItIs) {
  // No session was out for editing: the game folder's map is the player's own.
  WriteFile(rig.maps + "E1L1.MAP", "maps folder");
  WriteFile(rig.game + "E1L1.MAP", "game folder, newer");
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }},
                     {"told", [&] { return Joined(rig.view->messages); }},
                     {"shut-down", [&] { return rig.ShutDown(); }}}),
            "");
  EXPECT_EQ(ReadFile(rig.maps + "E1L1.MAP"), "maps folder");
  EXPECT_EQ(ReadFile(rig.game + "E1L1.MAP"), "game folder, newer");
}

TEST_F(PlantedFiles, AKillInTheMiddleOfTheMoveBackLeavesNoScratchFileAndNoLostEdit) {
  const std::string edited = Pattern(300 * 1024, 3);
  WriteFile(rig.maps + "E1L1.MAP", Pattern(200 * 1024, 2));
  WriteFile(rig.maps + "E2L1.MAP", "another map");
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }},
                     {"build", [&] { return rig.Build(); }},
                     {"edit", [&] { return WriteFile(rig.game + "E1L1.MAP", edited), ""; }},
                     {"limit", [&] { return KillAtTheWriteOfByte(64 * 1024), ""; }},
                     {"shut-down", [&] { return rig.ShutDown(); }}}),
            kKilled);
  // The copy back was cut short in a scratch file beside the map.
  bool scratch = false;
  for (const std::string& name : ListNames(rig.maps)) scratch = scratch || IsScratchName(name);
  ASSERT_TRUE(scratch);

  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }},
                     {"shut-down", [&] { return rig.ShutDown(); }}}),
            "");
  // The working copy, whole, is kept beside the map, which the cut copy never replaced.
  EXPECT_EQ(ListNames(rig.maps), (std::vector<std::string>{"E1L1.MAP", "E1L1~1.MAP", "E2L1.MAP"}));
  EXPECT_EQ(ReadFile(rig.maps + "E1L1~1.MAP"), edited);
  EXPECT_EQ(ReadFile(rig.maps + "E1L1.MAP"), Pattern(200 * 1024, 2));
  EXPECT_FALSE(Exists(rig.game + "E1L1.MAP"));
}

TEST_F(PlantedFiles, AKillWhileTheSettingsAreWrittenLeavesTheOldOnesAndNoScratchFile) {
  WriteFile(rig.maps + "E1L1.MAP", "1");
  // A game folder named the long way round, so the settings are far longer than the
  // launcher's record of the scratch file that the kill cuts short.
  std::string long_way = rig.root + "/";
  for (int i = 0; i < 300; ++i) long_way += "./";
  rig.WriteSettingsFile(long_way + "game/\r\n" + rig.maps + "\r\nDUKE\r\n2\r\n");
  const std::string settings = ReadFile(rig.settings);
  ASSERT_GT(settings.size(), 600u);
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }},
                     {"limit", [&] { return KillAtTheWriteOfByte(512), ""; }},
                     {"shut-down", [&] { return rig.ShutDown(); }}}),
            kKilled);
  const auto scratch_files = [&] {
    int n = 0;
    for (const std::string& name : ListNames(rig.root)) n += IsScratchName(name) ? 1 : 0;
    return n;
  };
  ASSERT_EQ(scratch_files(), 1);
  EXPECT_EQ(ReadFile(rig.settings), settings);
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }}}), "");
  EXPECT_EQ(scratch_files(), 0);
  EXPECT_EQ(ReadFile(rig.settings), settings);
}

TEST_F(PlantedFiles, AKillInTheMiddleOfACopyLeavesTheOldFilesWhole) {
  const std::string other = Pattern(50 * 1024, 4);
  WriteFile(rig.maps + "E1L1.MAP", Pattern(200 * 1024, 2));
  WriteFile(rig.game + "E1L1.MAP", other);  // the player's own, not out for editing
  const std::string game_before = DescribeTree(rig.game);
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }},
                     {"limit", [&] { return KillAtTheWriteOfByte(64 * 1024), ""; }},
                     {"build", [&] { return rig.Build(); }}}),
            kKilled);
  EXPECT_EQ(ReadFile(rig.game + "E1L1.MAP"), other);
  EXPECT_EQ(Session({{"start-up", [&] { return rig.StartUp(); }}}), "");
  EXPECT_TRUE(DescribeTree(rig.game) == game_before);
}

}  // namespace
}  // namespace fnrx::test
