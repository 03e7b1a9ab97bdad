// SPDX-License-Identifier: GPL-3.0-or-later
// The game's commands run for real: the system program starter hands DOS stand-ins for
// DUKE3D.EXE, SETUP.EXE and BUILD.EXE to the installed DOSBox, headless. Each stand-in appends
// what it saw (its path, command tail, directory, the named file's bytes) to C:\RUNLOG.TXT.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "DosTestSupport.h"
#include "StartEnvironment.h"
#include "StartRecorder.h"
#include "TestSupport.h"
#include "os/IOError.h"
#include "os/Paths.h"
#include "start/DosBox.h"
#include "start/ProgramStarter.h"
#include "start/StartPlan.h"

namespace fnrx {
namespace {

using test::EnvGuard;
using test::Exists;
using test::ListNames;
using test::MakeDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

void Start(const std::string& file, const std::string& params, const std::string& dir) {
  test::SystemStart(file, params, dir, DosNetworkChoice{}, test::TestRun());
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class DosBoxLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef FNRX_DOS_BIN_DIR
    GTEST_SKIP() << "nasm was not found when the tests were built: no DOS stand-ins";
#else
    if (!test::DosBoxInstalled()) GTEST_SKIP() << "DOSBox is not installed (package dosbox)";
    const std::string bin = FNRX_DOS_BIN_DIR;
    recorder_ = ReadFile(bin + "/RECORDER.EXE");
    editor_ = ReadFile(bin + "/EDITOR.EXE");
#endif
    SetUpDirs(tmp_ / "game", tmp_ / "My Maps", tmp_ / "scratch");
  }
  void TearDown() override {
    if (!scratch_.empty()) test::AwaitPrivateFoldersGone(scratch_);
  }

  void SetUpDirs(const std::string& game, const std::string& maps, const std::string& scratch) {
    game_ = game;
    maps_ = maps;
    scratch_ = scratch;
    for (const std::string& d : {game_, maps_, scratch_, home_}) MakeDir(d);
    for (const char* name : {"DUKE3D.EXE", "COMMIT.EXE", "SETUP.EXE"})
      WriteFile(game_ + "/" + name, recorder_);
    WriteFile(game_ + "/BUILD.EXE", editor_);
    env_.Set("SDL_VIDEODRIVER", "dummy");
    env_.Set("SDL_AUDIODRIVER", "dummy");
    env_.Set("HOME", home_);
    env_.Set("TMPDIR", scratch_);
    env_.Set("XDG_CACHE_HOME", cache_);
  }

  // Starts file through the system starter and waits (bounded) until DOSBox has ended and its
  // private folder is gone; then no zombie of the start may be left. The stand-in's log.
  std::string Run(const std::string& file, const std::string& params) {
    Start(file, params, game_);
    if (!test::AwaitPrivateFoldersGone(scratch_))
      ADD_FAILURE() << "DOSBox did not end within the time allowed";
    EXPECT_EQ(test::AwaitWatchedRuns(), std::vector<std::string>{});
    EXPECT_TRUE(test::ZombieChildren().empty());
    const std::string log = game_ + "/RUNLOG.TXT";
    if (!Exists(log)) {
      ADD_FAILURE() << "the DOS program did not run";
      return std::string();
    }
    std::string text = ReadFile(log);
    ::unlink(log.c_str());
    return text;
  }

  TempDir tmp_;
  std::string game_, maps_, scratch_;
  const std::string home_ = tmp_ / "home";
  const std::string cache_ = tmp_ / "cache";
  std::string recorder_, editor_;
  EnvGuard env_;
};

TEST_F(DosBoxLaunchTest, LaunchHandsTheGameAMapWithALongNameThroughAPathItCanOpen) {
  const std::string map = maps_ + "/My Long Map.map";
  WriteFile(map, "MAPDATA-1");
  EXPECT_EQ(Run(game_ + "/DUKE3D.EXE", "-MAP " + map),
            "RUN C:\\DUKE3D.EXE\r\n"
            "TAIL [ -MAP D:\\MYLONGMA.MAP]\r\n"
            "CWD C:\\\r\n"
            "XMS Y\r\n"
            "DATA [MAPDATA-1]\r\n");
  EXPECT_EQ(ReadFile(map), "MAPDATA-1");
  EXPECT_EQ(ListNames(game_),
            (std::vector<std::string>{"BUILD.EXE", "COMMIT.EXE", "DUKE3D.EXE", "SETUP.EXE"}));
  EXPECT_TRUE(ListNames(home_).empty());
}

TEST_F(DosBoxLaunchTest, SetupRunsInTheGameDirectoryWhileCommitIsRenamed) {
  RenameFile(game_ + "/COMMIT.EXE", game_ + "/COMMIT.EX_");
  EXPECT_EQ(Run(game_ + "/SETUP.EXE", ""),
            "RUN C:\\SETUP.EXE\r\n"
            "TAIL []\r\n"
            "CWD C:\\\r\n"
            "XMS Y\r\n"
            "NOFILE\r\n");
  EXPECT_TRUE(Exists(game_ + "/COMMIT.EX_"));
  EXPECT_FALSE(Exists(game_ + "/COMMIT.EXE"));
}

TEST_F(DosBoxLaunchTest, BuildEditsTheGameDirectorysCopyWhichTheReturnCarriesBack) {
  struct Case {
    std::string name;
    std::string tail;
  };
  const Case cases[] = {
      {"My Long Map.map", " D:\\MYLONGMA.MAP"},
      {"E1L1.MAP", " E1L1.MAP"},
  };
  for (const Case& c : cases) {
    WriteFile(maps_ + "/" + c.name, "MAP " + c.name);
    WriteFile(game_ + "/" + c.name, "MAP " + c.name);  // the launcher's copy into the game dir
    EXPECT_EQ(Run(game_ + "/BUILD.EXE", c.name),
              "RUN C:\\BUILD.EXE\r\n"
              "TAIL [" +
                  c.tail +
                  "]\r\n"
                  "CWD C:\\\r\n"
                  "XMS Y\r\n"
                  "DATA [MAP " +
                  c.name + "]\r\n");
    EXPECT_EQ(ReadFile(game_ + "/" + c.name), "MAP " + c.name + "+EDIT");
    // The return of the map: the edited copy replaces the one in the maps directory.
    std::filesystem::rename(game_ + "/" + c.name, maps_ + "/" + c.name);
    EXPECT_EQ(ReadFile(maps_ + "/" + c.name), "MAP " + c.name + "+EDIT");
  }
}

TEST_F(DosBoxLaunchTest, PercentAndRedirectionInHostPathsDoNotChangeWhatRuns) {
  SetUpDirs(tmp_ / "game 100% >g", tmp_ / "maps 50% <m |p", tmp_ / "tmp 10% >t");
  const std::string map = maps_ + "/a%b >c.map";
  WriteFile(map, "ODD MAP");
  const std::vector<std::string> before = ListNames(game_);
  EXPECT_EQ(Run(game_ + "/COMMIT.EXE", "-MAP " + map + " -x 5%"),
            "RUN C:\\COMMIT.EXE\r\n"
            "TAIL [ -MAP D:\\ABC.MAP -x 5%]\r\n"
            "CWD C:\\\r\n"
            "XMS Y\r\n"
            "NOFILE\r\n");
  EXPECT_EQ(ListNames(game_), before);
  EXPECT_EQ(ListNames(tmp_.Path()), Sorted({"game", "My Maps", "scratch", "home", "cache",
                                            "game 100% >g", "maps 50% <m |p", "tmp 10% >t"}));
  EXPECT_EQ(ListNames(maps_), std::vector<std::string>{"a%b >c.map"});
  EXPECT_EQ(ReadFile(map), "ODD MAP");
}

TEST_F(DosBoxLaunchTest, ThePlayersSettingsApplyButNotTheirStartUpLines) {
  MakeDir(home_ + "/.dosbox");
  const std::string conf = home_ + "/.dosbox/dosbox-0.74-3.conf";
  const std::string text =
      "[dos]\nxms=false\n[autoexec]\nmount E \"" + home_ + "\"\necho started> E:\\PLAYER.TXT\n";
  WriteFile(conf, text);
  EXPECT_EQ(Run(game_ + "/DUKE3D.EXE", ""),
            "RUN C:\\DUKE3D.EXE\r\n"
            "TAIL []\r\n"
            "CWD C:\\\r\n"
            "XMS N\r\n"
            "NOFILE\r\n");
  EXPECT_EQ(ListNames(home_), std::vector<std::string>{".dosbox"});
  EXPECT_EQ(ListNames(home_ + "/.dosbox"), std::vector<std::string>{"dosbox-0.74-3.conf"});
  EXPECT_EQ(ReadFile(conf), text);
}

// A value DOSBox does not know is a warning: it takes its default and the game runs, so the
// start has not failed. The warning is kept in the log.
TEST_F(DosBoxLaunchTest, AValueItDoesNotKnowInThePlayersSettingsIsNoFailure) {
  MakeDir(home_ + "/.dosbox");
  WriteFile(home_ + "/.dosbox/dosbox-0.74-3.conf", "[dosbox]\nmachine=foo\n[dos]\nxms=maybe\n");
  EXPECT_EQ(Run(game_ + "/DUKE3D.EXE", ""),
            "RUN C:\\DUKE3D.EXE\r\n"
            "TAIL []\r\n"
            "CWD C:\\\r\n"
            "XMS Y\r\n"
            "NOFILE\r\n");
  const std::vector<std::string> logs = ListNames(cache_ + "/fnrx32");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(ReadFile(cache_ + "/fnrx32/" + logs[0]).find("\"foo\" is not a valid value"),
            std::string::npos);
}

TEST_F(DosBoxLaunchTest, ItsFailuresReachTheErrorDisplayWithTheLogNamed) {
  // Drive C: is a link to the plan's folder: named relative to the current directory, the
  // link in the private folder points at nothing and DOSBox cannot mount it.
  test::CurrentDirGuard cwd;
  ASSERT_EQ(::chdir(ExtractFilePath(game_).c_str()), 0);
  struct Case {
    const char* name;
    std::function<void(StartPlan&)> spoil;  // what goes wrong between the plan and the start
    std::string words;                      // what DOSBox (or its session) said
  };
  const Case cases[] = {
      {"a folder it cannot mount", [&](StartPlan& plan) { plan.dir = ExtractFileName(game_); },
       "doesn't exist."},
      {"a program DOS does not find", [&](StartPlan&) { ::unlink((game_ + "/SETUP.EXE").c_str()); },
       "DOS cannot find the program C:\\SETUP.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPlan plan = test::TestPlan(game_ + "/SETUP.EXE", "", game_);
    ASSERT_EQ(plan.failure, "");
    c.spoil(plan);
    ExecuteStart(plan, test::TestRun(), kRunWatchSeconds);
    const std::vector<std::string> failures = test::AwaitWatchedRuns();
    EXPECT_TRUE(test::AwaitPrivateFoldersGone(scratch_));
    EXPECT_TRUE(test::ZombieChildren().empty());
    ASSERT_EQ(failures.size(), 1u);
    const std::string& text = failures[0];
    EXPECT_EQ(text.rfind("The start of\nDOSBox: C:\\SETUP.EXE\nfailed in DOSBox (the whole "
                         "output is in " +
                             cache_ + "/fnrx32/dosbox-",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
    // The log named holds the whole output, the words included.
    const std::size_t at = text.find(cache_);
    const std::string log = text.substr(at, text.find(')', at) - at);
    EXPECT_NE(test::ReadFile(log).find(c.words), std::string::npos);
    EXPECT_NE(test::ReadFile(log).find("DOSBox version"), std::string::npos);
    if (!test::Exists(game_ + "/SETUP.EXE")) WriteFile(game_ + "/SETUP.EXE", recorder_);
  }
  EXPECT_TRUE(ListNames(home_).empty());
}

// Needs no DOSBox: the start fails before anything runs.
TEST(DosBoxMissing, TheSystemStarterReportsItAndChangesNothing) {
  TempDir tmp;
  for (const char* d : {"game", "empty", "scratch"}) MakeDir(tmp / d);
  // The header of a DOS program (MZ, an old-style relocation table offset).
  std::string mz(64, '\0');
  mz[0] = 'M';
  mz[1] = 'Z';
  mz[0x18] = 0x1C;
  WriteFile(tmp / "game/DUKE3D.EXE", mz);
  EnvGuard env;
  env.Set("PATH", tmp / "empty");
  env.Set("TMPDIR", tmp / "scratch");
  try {
    Start(tmp / "game/DUKE3D.EXE", "-MAP " + (tmp / "game/DUKE3D.EXE"), tmp / "game");
    ADD_FAILURE() << "no error";
  } catch (const ELauncherError& e) {
    EXPECT_STREQ(e.what(), "DOSBox is needed to start DOS programs; install the dosbox package");
  }
  EXPECT_EQ(ListNames(tmp / "game"), std::vector<std::string>{"DUKE3D.EXE"});
  EXPECT_TRUE(ListNames(tmp / "scratch").empty());
}

}  // namespace
}  // namespace fnrx
