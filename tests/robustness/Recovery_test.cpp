// SPDX-License-Identifier: GPL-3.0-or-later
// The start after a session that did not end: Build, the editor saves, the launcher is killed;
// then something is planted where the launcher left its files (a link, a hard link, a FIFO, a
// directory, another owner's file, a changed map at home, a date in the future), and the
// next start runs. In every case no file the launcher did not make is moved, removed or
// replaced, the edit is never lost, the player is told at most once, and Build works again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "FaultSupport.h"
#include "LauncherRig.h"

namespace fnrx::test {
namespace {

// What the case expects of the start after the kill.
enum class Outcome {
  kKeptBeside,  // the changed copy is kept under `kept` beside the unchanged map, moved out
                // of the game folder
  kLeftAlone,   // nothing in the game and maps folders changes at all
};

struct RecoveryCase {
  const char* what;
  std::string name;  // the map's file name (any bytes a name may hold)
  Outcome outcome;
  // Runs after the kill, before the next start: what the player or an archive does.
  std::function<void(LauncherRig&, const std::string& name)> plant;
  std::string kept = "E1L1~1.MAP";  // for kKeptBeside: the name it is kept under
};

constexpr const char* kEdited = "the edited map";
constexpr const char* kOriginal = "the map before editing";

void SetFutureDate(const std::string& path) {
  struct timeval times[2];
  gettimeofday(&times[0], nullptr);
  times[0].tv_sec += 10 * 365 * 24 * 3600;
  times[1] = times[0];
  ASSERT_EQ(lutimes(path.c_str(), times), 0);
}

// The edited copy goes aside to NAME.player (so the edit survives), and the thing planted
// takes the working copy's name.
void PutEditAside(LauncherRig& rig, const std::string& name) {
  ASSERT_EQ(rename((rig.game + name).c_str(), (rig.game + name + ".player").c_str()), 0);
}

std::vector<RecoveryCase> Cases() {
  const auto nothing = [](LauncherRig&, const std::string&) {};
  return {
      // An editor's save and a file put there by someone else look the same: neither
      // replaces the player's map.
      {"plain edit", "E1L1.MAP", Outcome::kKeptBeside, nothing},
      {"a different map of the same name put into the game folder", "COOL.MAP",
       Outcome::kKeptBeside,
       [](LauncherRig& rig, const std::string& name) {
         // Written over the working copy in place (as cp or an unpacker that truncates does).
         WriteFile(rig.game + name, "a stranger's map");
       },
       "COOL~1.MAP"},
      {"the first free names taken, in any case", "COOL.MAP", Outcome::kKeptBeside,
       [](LauncherRig& rig, const std::string&) {
         WriteFile(rig.maps + "COOL~1.MAP", "taken");
         WriteFile(rig.maps + "cool~2.map", "taken too");
       },
       "COOL~3.MAP"},
      {"name with CR", "A\rB.MAP", Outcome::kKeptBeside, nothing, "AB~1.MAP"},
      {"name with LF", "A\nB.MAP", Outcome::kKeptBeside, nothing, "AB~1.MAP"},
      {"name with 0x1A",
       "A\x1a"
       "B.MAP",
       Outcome::kKeptBeside, nothing, "AB~1.MAP"},
      {"name with 0xFF",
       "A\xff"
       "B.MAP",
       Outcome::kKeptBeside, nothing, "AB~1.MAP"},
      {"a long name with blanks", "My Very Long Map Name.map", Outcome::kKeptBeside, nothing,
       "MyVery~1.map"},
      {"the player's map dated in the future", "E1L1.MAP", Outcome::kKeptBeside,
       [](LauncherRig& rig, const std::string& name) { SetFutureDate(rig.maps + name); }},
      {"the map at home saved anew meanwhile", "E1L1.MAP", Outcome::kKeptBeside,
       [](LauncherRig& rig, const std::string& name) {
         ASSERT_EQ(unlink((rig.maps + name).c_str()), 0);
         WriteFile(rig.maps + name, "saved anew at home");
       }},
      {"the map at home removed", "E1L1.MAP", Outcome::kKeptBeside,
       [](LauncherRig& rig, const std::string& name) {
         ASSERT_EQ(unlink((rig.maps + name).c_str()), 0);
       }},
      {"a symbolic link", "E1L1.MAP", Outcome::kLeftAlone,
       [](LauncherRig& rig, const std::string& name) {
         PutEditAside(rig, name);
         ASSERT_EQ(symlink("../home/.bashrc", (rig.game + name).c_str()), 0);
       }},
      {"a hard link", "E1L1.MAP", Outcome::kLeftAlone,
       [](LauncherRig& rig, const std::string& name) {
         ASSERT_EQ(link((rig.game + name).c_str(), (rig.game + "OTHER.MAP").c_str()), 0);
       }},
      {"a FIFO", "E1L1.MAP", Outcome::kLeftAlone,
       [](LauncherRig& rig, const std::string& name) {
         PutEditAside(rig, name);
         ASSERT_EQ(mkfifo((rig.game + name).c_str(), 0644), 0);
       }},
      {"a directory", "E1L1.MAP", Outcome::kLeftAlone,
       [](LauncherRig& rig, const std::string& name) {
         PutEditAside(rig, name);
         MakeDir(rig.game + name);
       }},
      {"another owner's file", "E1L1.MAP", Outcome::kLeftAlone,
       [](LauncherRig& rig, const std::string& name) {
         ASSERT_EQ(chown((rig.game + name).c_str(), 4321, 4321), 0);
       }},
      {"a newer-dated planted map", "E1L1.MAP", Outcome::kLeftAlone,
       [](LauncherRig& rig, const std::string& name) {
         PutEditAside(rig, name);
         WriteFile(rig.game + name, "planted");
         SetFutureDate(rig.game + name);
       }},
  };
}

// The file's content, or "(none)" (a failed case goes on to the next).
std::string ContentOf(const std::string& path) {
  return Exists(path) ? ReadFile(path) : "(none)";
}

// Start-up, Build of the only map, the editor's save, and a kill.
void BuildEditKill(LauncherRig& rig, const std::string& name) {
  WriteFile(rig.maps + name, kOriginal);
  const std::string said = RunBounded([&]() -> std::string {
    if (std::string e = rig.StartUp(); !e.empty()) return "start-up: " + e;
    if (std::string e = rig.Build(); !e.empty()) return "build: " + e;
    WriteFile(rig.game + name, kEdited);
    raise(SIGKILL);
    return "not killed";
  });
  ASSERT_EQ(said.rfind("child ended abnormally", 0), 0u) << said;
  ASSERT_EQ(ReadFile(rig.game + name), kEdited);
}

// A start-up and shut-down; what the player was told, each message ended by a NUL (no file
// name holds one), or the error.
std::string StartAndEnd(LauncherRig& rig) {
  return RunBounded([&]() -> std::string {
    if (std::string e = rig.StartUp(); !e.empty()) return "start-up: " + e;
    std::string told;
    for (const std::string& m : rig.view->messages) told += m + std::string(1, '\0');
    if (std::string e = rig.ShutDown(); !e.empty()) return "shut-down: " + e;
    return told;
  });
}

// A start-up and a Build of the first map that starts the editor: "" when it does.
std::string StartAndBuild(LauncherRig& rig) {
  return RunBounded([&]() -> std::string {
    if (std::string e = rig.StartUp(); !e.empty()) return "start-up: " + e;
    if (std::string e = rig.Build(); !e.empty()) return "build: " + e;
    return rig.starter.calls.size() == 1 ? "" : "no editor started";
  });
}

// How many messages StartAndEnd reports.
int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\0' ? 1 : 0;
  return n;
}

// A root with a stand-in home folder beside the rig's game and maps folders.
struct Scene {
  Scene() : home(tmp / "home/"), rig(tmp.Path()) {
    MakeDir(home);
    WriteFile(home + ".bashrc", "export PATH=/usr/bin:/bin\n");
    home_before = DescribeTree(home);
  }
  TempDir tmp;
  const std::string home;
  LauncherRig rig;
  std::string home_before;
};

TEST(Recovery, TableOfPlantedCases) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  for (const RecoveryCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    Scene s;
    LauncherRig& rig = s.rig;
    BuildEditKill(rig, c.name);
    c.plant(rig, c.name);
    const TreeSnapshot game = Snapshot(rig.game);
    const TreeSnapshot maps = Snapshot(rig.maps);
    const std::string maps_file = ContentOf(rig.maps + c.name);
    // (Read only where a regular file is there: a planted FIFO would hold the reader.)
    const std::string game_file =
        c.outcome == Outcome::kKeptBeside ? ContentOf(rig.game + c.name) : std::string();

    const std::string told = StartAndEnd(rig);
    ASSERT_EQ(told.find("start-up: "), std::string::npos) << told;
    ASSERT_EQ(told.find("shut-down: "), std::string::npos) << told;
    switch (c.outcome) {
      case Outcome::kKeptBeside: {
        // What was in the game folder under the map's name: the edit or the stranger's file.
        EXPECT_EQ(ContentOf(rig.maps + c.kept), game_file);
        EXPECT_EQ(ContentOf(rig.maps + c.name), maps_file);
        EXPECT_FALSE(Exists(rig.game + c.name));
        EXPECT_EQ(Lines(told), 1) << told;
        EXPECT_NE(told.find("kept as " + rig.maps + c.kept), std::string::npos) << told;
        break;
      }
      case Outcome::kLeftAlone: {
        EXPECT_EQ(TreeDiff(game, Snapshot(rig.game)), "");
        EXPECT_EQ(TreeDiff(maps, Snapshot(rig.maps)), "");
        // The edit is still there, under the name it had or beside it.
        const std::string aside = rig.game + c.name + ".player";
        EXPECT_EQ(ContentOf(Exists(aside) ? aside : rig.game + c.name), kEdited);
        EXPECT_EQ(Lines(told), 1) << told;
        EXPECT_NE(told.find("left as it is"), std::string::npos) << told;
        break;
      }
    }
    EXPECT_TRUE(DescribeTree(s.home) == s.home_before);

    // Told once: the record is forgotten. Once the player has cleared the working copy's
    // name, Build works again.
    EXPECT_EQ(StartAndEnd(rig), "");
    RemoveTree(rig.game + c.name);
    if (!Exists(rig.maps + c.name)) WriteFile(rig.maps + c.name, kOriginal);
    EXPECT_EQ(StartAndBuild(rig), "");
  }
}

TEST(Recovery, AnEvilNameNeverReachesAFileOutsideTheMapsFolder) {
  // CR splits lines of the game's era; the record keeps the whole name.
  Scene s;
  LauncherRig& rig = s.rig;
  const std::string& home = s.home;
  const std::string name = "EVIL\r.bashrc\rX.MAP";
  const char* old_home = getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  setenv("HOME", home.c_str(), 1);
  BuildEditKill(rig, name);
  const std::string told = StartAndEnd(rig);
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
  // The changed copy is kept beside the map under a plain name; the map stays as it was.
  EXPECT_EQ(ReadFile(rig.maps + name), kOriginal);
  EXPECT_EQ(ReadFile(rig.maps + "EVILba~1.MAP"), kEdited);
  EXPECT_FALSE(Exists(rig.game + name));
  EXPECT_TRUE(DescribeTree(home) == s.home_before);
  EXPECT_EQ(Lines(told), 1) << told;
}

TEST(Recovery, AnUneditedCopyWithANewDateIsNoEdit) {
  Scene s;
  LauncherRig& rig = s.rig;
  BuildEditKill(rig, "E1L1.MAP");
  // The editor saved nothing new: the copy is the map as it was, only its date changed.
  WriteFile(rig.game + "E1L1.MAP", kOriginal);
  SetFutureDate(rig.game + "E1L1.MAP");
  // (Rewriting keeps the inode: WriteFile truncates the existing file.)
  EXPECT_EQ(StartAndEnd(rig), "");
  EXPECT_EQ(ReadFile(rig.maps + "E1L1.MAP"), kOriginal);
  EXPECT_FALSE(Exists(rig.game + "E1L1.MAP"));
}

TEST(Recovery, NoSessionOutMeansNothingIsTouchedWhateverItsDate) {
  Scene s;
  LauncherRig& rig = s.rig;
  WriteFile(rig.maps + "E1L1.MAP", kOriginal);
  WriteFile(rig.game + "E1L1.MAP", "the player's own copy, newer");
  SetFutureDate(rig.game + "E1L1.MAP");
  EXPECT_EQ(StartAndEnd(rig), "");
  EXPECT_EQ(ReadFile(rig.game + "E1L1.MAP"), "the player's own copy, newer");
  EXPECT_EQ(ReadFile(rig.maps + "E1L1.MAP"), kOriginal);
}

TEST(Recovery, ALauncherKeptInTheGameFolderIgnoresAPlantedRecord) {
  Scene s;
  LauncherRig& rig = s.rig;
  // The archive brought an old-style record naming a pair of files, beside a launcher whose
  // settings file is in the game folder.
  WriteFile(rig.maps + "E1L1.MAP", kOriginal);
  WriteFile(rig.game + "E1L1.MAP", "planted, newer");
  SetFutureDate(rig.game + "E1L1.MAP");
  const std::string planted = rig.game + "E1L1.MAP\r\n" + rig.maps + "E1L1.MAP\r\n";
  WriteFile(rig.game + "FNRX32.OUT", planted);
  WriteFile(rig.root + "/FNRX32.OUT", planted);
  WriteFile(rig.game + "FNRX32.INI", rig.game + "\r\n" + rig.maps + "\r\nDUKE\r\n2\r\n");
  const TreeSnapshot game = Snapshot(rig.game);
  const TreeSnapshot maps = Snapshot(rig.maps);
  EXPECT_EQ(RunBounded([&]() -> std::string {
              FakeMainView view;
              Launcher launcher(view, rig.game + "FNRX32.INI");
              view.Attach(&launcher);
              const std::string e = MessageOf([&] { launcher.FormCreate(); });
              std::string told;
              for (const std::string& m : view.messages) told += m + "\n";
              return e + told;
            }),
            "");
  EXPECT_EQ(TreeDiff(game, Snapshot(rig.game)), "");
  EXPECT_EQ(TreeDiff(maps, Snapshot(rig.maps)), "");
}

TEST(Recovery, AfterAKillCommitExeGetsItsNameBackOnlyWhileItIsTheFileRenamed) {
  Scene s;
  LauncherRig& rig = s.rig;
  WriteFile(rig.maps + "E1L1.MAP", kOriginal);
  const auto setup_and_kill = [&] {
    return RunBounded([&]() -> std::string {
      if (std::string e = rig.StartUp(); !e.empty()) return "start-up: " + e;
      if (std::string e = rig.Setup(); !e.empty()) return "setup: " + e;
      raise(SIGKILL);
      return "not killed";
    });
  };
  ASSERT_EQ(setup_and_kill().rfind("child ended abnormally", 0), 0u);
  // Another COMMIT.EX_ (an archive's) took the name meanwhile: it stays as it is.
  const std::string renamed = ReadFile(rig.game + "COMMIT.EX_");
  ASSERT_EQ(rename((rig.game + "COMMIT.EX_").c_str(), (rig.game + "COMMIT.KEEP").c_str()), 0);
  WriteFile(rig.game + "COMMIT.EX_", "an archive's COMMIT.EX_");
  const TreeSnapshot game = Snapshot(rig.game);
  const std::string told = StartAndEnd(rig);
  EXPECT_EQ(Lines(told), 1) << told;
  EXPECT_EQ(TreeDiff(game, Snapshot(rig.game)), "");
  EXPECT_EQ(ReadFile(rig.game + "COMMIT.KEEP"), renamed);

  // Without a record, a COMMIT.EX_ is never renamed.
  EXPECT_EQ(StartAndEnd(rig), "");
  EXPECT_EQ(TreeDiff(game, Snapshot(rig.game)), "");
}

}  // namespace
}  // namespace fnrx::test
