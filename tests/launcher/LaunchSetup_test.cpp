// SPDX-License-Identifier: GPL-3.0-or-later
// Launch and Setup: the program chosen, its parameters and directory, the rename of COMMIT.EXE
// and its undoing, and where each command stops when a step fails.
#include "LauncherFixture.h"
#include "os/Paths.h"

namespace fnrx::test {
namespace {

class LaunchSetup : public LauncherFixture {
 protected:
  void SetUp() override {
    WriteFile(maps + "A.MAP", "map A");
    WriteFile(maps + "B.MAP", "map B");
  }
};

TEST_F(LaunchSetup, SetupThenLaunchDoubleRenamesCommitBackBeforeStartingIt) {
  StartUp();
  launcher->SetupButtClick();
  EXPECT_TRUE(State().CommitHidden);
  EXPECT_FALSE(Exists(game + "COMMIT.EXE"));
  EXPECT_EQ(ReadFile(game + "COMMIT.EX_"), "program COMMIT.EXE");
  ASSERT_EQ(starter.calls.size(), 1u);
  EXPECT_EQ(starter.calls[0].file, game + "SETUP.EXE");
  EXPECT_EQ(starter.calls[0].params, "");
  EXPECT_EQ(starter.calls[0].dir, game);

  view->UserClickNumPlayer(1);
  bool commit_back_at_start = false;
  std::string commit_dat_at_start;
  starter.on_start = [&](const StartCall&) {
    commit_back_at_start = Exists(game + "COMMIT.EXE") && !Exists(game + "COMMIT.EX_");
    commit_dat_at_start = ReadFile(game + "COMMIT.DAT");
  };
  launcher->StartButtClick();
  ASSERT_EQ(starter.calls.size(), 2u);
  EXPECT_EQ(starter.calls[1].file, game + "COMMIT.EXE");
  EXPECT_EQ(starter.calls[1].params, "-MAP " + maps + "A.MAP");
  EXPECT_EQ(starter.calls[1].dir, game);
  EXPECT_TRUE(commit_back_at_start);
  EXPECT_EQ(commit_dat_at_start, "[Commit]\r\nCOMMTYPE = 3\r\nNUMPLAYERS = 2\r\n");
  EXPECT_FALSE(State().CommitHidden);
}

// Notes typed while no map is selected go to ".TXT" in the folder made current last: the maps
// folder after the list read it, the game folder once Launch or Setup worked there.
TEST_F(LaunchSetup, NotesOfNoMapGoWhereTheLastCommandWorked) {
  for (const bool setup : {false, true}) {
    SCOPED_TRACE(setup ? "Setup" : "Launch");
    StartUp();
    const std::string other = root + "/other" + (setup ? "S/" : "L/");
    MakeDir(other);
    WriteFile(other + "C.MAP", "c");
    State().MapsDir = other;
    launcher->PointMapListAtMapsDir();
    ASSERT_EQ(State().MapInfFile, ".TXT");
    if (setup)
      launcher->SetupButtClick();
    else
      launcher->StartButtClick();
    view->UserTypeMemo("no map");
    List().UserSelect(0);
    EXPECT_EQ(ReadFile(game + ".TXT"), "no map");
    EXPECT_FALSE(Exists(other + ".TXT"));
    ASSERT_EQ(::unlink((game + ".TXT").c_str()), 0);
    // The next reading of the list makes the maps folder current again.
    view->UserTypeMemo("");
    State().MapsDir = maps;
    launcher->PointMapListAtMapsDir();
    view->UserTypeMemo("no map again");
    List().UserSelect(0);
    EXPECT_EQ(ReadFile(maps + ".TXT"), "no map again");
    ASSERT_EQ(::unlink((maps + ".TXT").c_str()), 0);
    launcher->FormDestroy();
  }
}

TEST_F(LaunchSetup, SetupTwiceRenamesOnce) {
  StartUp();
  launcher->SetupButtClick();
  launcher->SetupButtClick();
  EXPECT_TRUE(State().CommitHidden);
  EXPECT_EQ(ReadFile(game + "COMMIT.EX_"), "program COMMIT.EXE");
  ASSERT_EQ(starter.calls.size(), 2u);
  EXPECT_EQ(starter.calls[1].file, game + "SETUP.EXE");
}

struct LaunchCase {
  const char* name;
  int num_player_index;  // -1: no entry selected
  bool user_map;
  const char* program;
  bool with_map;
  const char* num_players_line;
};

TEST_F(LaunchSetup, ProgramAndParametersFollowPlayerCountAndUserMap) {
  const LaunchCase cases[] = {
      {"single with map", 0, true, "DUKE3D.EXE", true, "NUMPLAYERS = 1"},
      {"single without map", 0, false, "DUKE3D.EXE", false, "NUMPLAYERS = 1"},
      {"octuple with map", 7, true, "COMMIT.EXE", true, "NUMPLAYERS = 8"},
      {"no entry selected", -1, true, "COMMIT.EXE", true, "NUMPLAYERS = 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallGame(game);
    StartUp(std::to_string(c.num_player_index + 1));
    ASSERT_EQ(view->NumPlayerIndex(), c.num_player_index);
    if (!c.user_map) view->UserClickUserMap();
    // The second map is selected by the user.
    List().UserSelect(1);
    starter.calls.clear();
    const std::string cwd = GetCurrentDir();
    launcher->StartButtClick();
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_EQ(starter.calls[0].file, game + c.program);
    EXPECT_EQ(starter.calls[0].params, c.with_map ? "-MAP " + maps + "B.MAP" : "");
    EXPECT_EQ(starter.calls[0].dir, game);
    EXPECT_NE(ReadFile(game + "COMMIT.DAT").find(c.num_players_line), std::string::npos);
    // The game starts in the game directory, which is now the launcher's current folder; the
    // process's own directory stays where it was.
    EXPECT_EQ(List().Current().Path() + "/", game);
    EXPECT_EQ(GetCurrentDir(), cwd);
  }
}

TEST_F(LaunchSetup, ProgramFollowsPlayerCountGroupNotNumPlayers) {
  // A bad fourth value leaves NumPlayers at 5 while the group still shows "Single".
  WriteSettingsFile(game, maps, "DUKE", "5x");
  CreateWindow();
  ASSERT_EQ(ErrorOf([&] { launcher->FormCreate(); }), "Invalid numeric input");
  ASSERT_EQ(view->NumPlayerIndex(), 0);
  launcher->StartButtClick();
  ASSERT_EQ(starter.calls.size(), 1u);
  EXPECT_EQ(starter.calls[0].file, game + "DUKE3D.EXE");
  EXPECT_NE(ReadFile(game + "COMMIT.DAT").find("NUMPLAYERS = 5"), std::string::npos);
}

TEST_F(LaunchSetup, UserMapWithoutSelectedMapPassesMapSwitchAlone) {
  StartUp();
  // The settings dialog points the list at another directory: no map is selected then.
  MakeDir(root + "/other");
  State().MapsDir = root + "/other/";
  launcher->PointMapListAtMapsDir();
  launcher->StartButtClick();
  ASSERT_EQ(starter.calls.size(), 1u);
  EXPECT_EQ(starter.calls[0].params, "-MAP ");
}

TEST_F(LaunchSetup, MissingConfigurationFileStartsNothing) {
  for (const char* file : {"COMMIT.DAT", "DUKE3D.CFG"}) {
    SCOPED_TRACE(file);
    InstallGame(game);
    StartUp();
    ASSERT_EQ(unlink((game + file).c_str()), 0);
    EXPECT_EQ(ErrorOf([&] { launcher->StartButtClick(); }), "File not found");
    EXPECT_TRUE(starter.calls.empty());
  }
}

TEST_F(LaunchSetup, MapOutForEditingIsBackBeforeConfigurationAndStart) {
  StartUp();
  launcher->BuildButtClick();
  WriteFile(game + "A.MAP", "edited A");
  starter.calls.clear();

  // The rewrite fails: the map is back all the same, so it came back before.
  ASSERT_EQ(unlink((game + "COMMIT.DAT").c_str()), 0);
  EXPECT_EQ(ErrorOf([&] { launcher->StartButtClick(); }), "File not found");
  EXPECT_EQ(ReadFile(maps + "A.MAP"), "edited A");
  EXPECT_FALSE(Exists(game + "A.MAP"));
  EXPECT_EQ(State().BuildMap, "");
  EXPECT_TRUE(starter.calls.empty());
}

TEST_F(LaunchSetup, GameGetsEditedMap) {
  StartUp();
  launcher->BuildButtClick();
  WriteFile(game + "A.MAP", "edited A");
  std::string map_at_start;
  bool copy_gone_at_start = false;
  starter.on_start = [&](const StartCall&) {
    map_at_start = ReadFile(maps + "A.MAP");
    copy_gone_at_start = !Exists(game + "A.MAP");
  };
  launcher->StartButtClick();
  ASSERT_EQ(starter.calls.size(), 2u);
  EXPECT_EQ(starter.calls[1].params, "-MAP " + maps + "A.MAP");
  EXPECT_EQ(map_at_start, "edited A");
  EXPECT_TRUE(copy_gone_at_start);
  EXPECT_EQ(State().BuildMap, "");
}

TEST_F(LaunchSetup, MissingGameDirectoryStopsBothCommandsFirst) {
  StartUp();
  State().Duke3DDir = root + "/gone/";
  EXPECT_EQ(ErrorOf([&] { launcher->SetupButtClick(); }), "File not found");
  EXPECT_FALSE(State().CommitHidden);
  EXPECT_EQ(ErrorOf([&] { launcher->StartButtClick(); }), "File not found");
  EXPECT_TRUE(starter.calls.empty());
  EXPECT_EQ(List().Current().Path() + "/", maps);
}

TEST_F(LaunchSetup, SetupWithoutCommitExeStartsNothing) {
  StartUp();
  ASSERT_EQ(unlink((game + "COMMIT.EXE").c_str()), 0);
  EXPECT_EQ(ErrorOf([&] { launcher->SetupButtClick(); }), "File not found");
  EXPECT_FALSE(State().CommitHidden);
  EXPECT_TRUE(starter.calls.empty());
}

TEST_F(LaunchSetup, FailedRenameBackKeepsCommitHiddenAndBothFiles) {
  StartUp();
  launcher->SetupButtClick();
  WriteFile(game + "COMMIT.EXE", "reinstalled");
  starter.calls.clear();
  EXPECT_EQ(ErrorOf([&] { launcher->StartButtClick(); }), "I/O error 183");
  EXPECT_TRUE(State().CommitHidden);
  EXPECT_EQ(ReadFile(game + "COMMIT.EXE"), "reinstalled");
  EXPECT_EQ(ReadFile(game + "COMMIT.EX_"), "program COMMIT.EXE");
  EXPECT_TRUE(starter.calls.empty());
}

TEST_F(LaunchSetup, RenameBackUsesCurrentGameDirectory) {
  StartUp();
  launcher->SetupButtClick();
  // The settings dialog changes the game directory to one without COMMIT.EX_.
  const std::string other = root + "/other/";
  MakeDir(other);
  InstallGame(other);
  State().Duke3DDir = other;
  EXPECT_EQ(ErrorOf([&] { launcher->StartButtClick(); }), "File not found");
  EXPECT_TRUE(State().CommitHidden);
  EXPECT_TRUE(Exists(game + "COMMIT.EX_"));
}

}  // namespace
}  // namespace fnrx::test
