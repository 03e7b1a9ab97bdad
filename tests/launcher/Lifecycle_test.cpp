// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shut-down: their order, what a failure in the middle leaves behind, and what
// the window shows afterwards.
#include <sys/stat.h>

#include "LauncherFixture.h"
#include "os/Paths.h"

namespace fnrx::test {
namespace {

using Lifecycle = LauncherFixture;

const std::string kHelpLines =
    "\r\n"
    "1. Directory of Duke3D.exe (ending with \"/\"!)\r\n"
    "2. Map file directory (ending with \"/\"!)\r\n"
    "3. Name of Player (in capitals!)\r\n"
    "4. Number of players (1-8)\r\n";

TEST_F(Lifecycle, FirstRunWithoutSettingsFileShowsDesignedWindowAndWritesEmptySettings) {
  WriteFile(start + "s1.map", "s1");
  WriteFile(start + "S0.MAP", "s0");
  WriteFile(maps + "A.MAP", "a");
  CreateWindow();

  EXPECT_EQ(ErrorOf([&] { launcher->FormCreate(); }), "File not found");
  EXPECT_EQ(State().Duke3DDir, "");
  EXPECT_EQ(State().MapsDir, "");
  EXPECT_EQ(State().NumPlayers, 0);
  // The controls as designed.
  EXPECT_EQ(view->NumPlayerIndex(), 0);
  EXPECT_EQ(view->NameFieldText(), "");
  EXPECT_TRUE(view->UserMapChecked());
  EXPECT_TRUE(view->UserMapEnabled());
  for (auto label :
       {ValueLabel::kMapVal, ValueLabel::kUserVal, ValueLabel::kGameVal, ValueLabel::kDefsVal})
    EXPECT_EQ(view->Caption(label), "");

  // Shown, the list reads the start-up directory with the designed mask.
  List().EnsureCreated();
  EXPECT_EQ(List().Items(), (std::vector<std::string>{"S0.MAP", "s1.map"}));
  EXPECT_EQ(List().ItemIndex(), -1);
  EXPECT_EQ(State().MapInfFile, ".TXT");

  launcher->FormDestroy();
  EXPECT_EQ(ReadFile(settings), "\r\n\r\n\r\n0\r\n" + kHelpLines);
  EXPECT_TRUE(starter.calls.empty());
}

struct PlayerCountCase {
  const char* fourth_line;
  int selected_index;
  int num_players;
};

TEST_F(Lifecycle, FourthValueSelectsPlayerCount) {
  const PlayerCountCase cases[] = {
      {"3", 2, 3}, {"0", -1, 0}, {"12", 7, 8}, {"258", 1, 2}, {"$A", 7, 8}, {"1", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fourth_line);
    StartUp(c.fourth_line);
    EXPECT_EQ(view->NumPlayerIndex(), c.selected_index);
    EXPECT_EQ(State().NumPlayers, c.num_players);
    launcher->FormDestroy();
    EXPECT_EQ(ReadFile(settings), game + "\r\n" + maps + "\r\nDUKE\r\n" +
                                      std::to_string(c.num_players) + "\r\n" + kHelpLines);
  }
}

TEST_F(Lifecycle, StartUpWithMapsSelectsFirstMapAndShowsItsNotes) {
  WriteFile(maps + "b.map", std::string(20, 'b'));
  WriteFile(maps + "A.MAP", std::string(4321, 'a'));
  WriteFile(maps + "A.TXT", "notes of A");
  WriteFile(start + "x.map", "x");
  StartUp("2");

  EXPECT_EQ(List().Directory() + "/", maps);
  EXPECT_EQ(List().Mask(), "*.MAP");
  EXPECT_EQ(List().Items(), (std::vector<std::string>{"A.MAP", "b.map"}));
  EXPECT_EQ(List().ItemIndex(), 0);
  EXPECT_EQ(view->MemoText(), "notes of A");
  EXPECT_EQ(State().MapInfFile, maps + "A.TXT");
  EXPECT_EQ(view->Caption(ValueLabel::kMapVal), "4321");
  EXPECT_EQ(view->Caption(ValueLabel::kUserVal), "12");
  EXPECT_EQ(view->Caption(ValueLabel::kGameVal), "345");
  EXPECT_EQ(view->Caption(ValueLabel::kDefsVal), "6789");
  EXPECT_EQ(view->NameFieldText(), "DUKE");
  EXPECT_EQ(State().PlayerName, "DUKE");
  EXPECT_EQ(view->NumPlayerIndex(), 1);
  EXPECT_TRUE(view->UserMapChecked());
  EXPECT_TRUE(view->BuildEnabled());
  EXPECT_FALSE(State().CommitHidden);
  EXPECT_EQ(State().BuildMap, "");
  EXPECT_EQ(List().Current().Path() + "/", maps);
}

TEST_F(Lifecycle, FirstMapWithoutNotesKeepsTextOfStrayNotesFileOfNoSelection) {
  // The readings with no map selected load ".TXT" of the maps directory; the first map, which
  // has no notes, does not clear it.
  WriteFile(maps + "A.MAP", "a");
  WriteFile(maps + ".TXT", "stray");
  StartUp();
  EXPECT_EQ(view->MemoText(), "stray");
  EXPECT_EQ(State().MapInfFile, maps + "A.TXT");
}

TEST_F(Lifecycle, NoMapsLeavesNoteFileOfNoSelectionAndClearsAndDisablesUserMap) {
  WriteFile(maps + "notes.txt", "not a map");
  StartUp();
  EXPECT_EQ(State().MapInfFile, ".TXT");
  EXPECT_EQ(List().Count(), 0);
  EXPECT_FALSE(view->UserMapChecked());
  EXPECT_FALSE(view->UserMapEnabled());
  EXPECT_FALSE(view->MapListEnabled());
  EXPECT_FALSE(view->BuildEnabled());
  EXPECT_FALSE(view->MemoEnabled());
  EXPECT_FALSE(view->MapValVisible());
}

TEST_F(Lifecycle, MissingBuildExeDisablesBuildButton) {
  WriteFile(maps + "A.MAP", "a");
  ASSERT_EQ(unlink((game + "BUILD.EXE").c_str()), 0);
  StartUp();
  EXPECT_FALSE(view->BuildEnabled());
  EXPECT_TRUE(view->UserMapChecked());
}

TEST_F(Lifecycle, GameFilesAreFoundWithoutRegardToCase) {
  WriteFile(maps + "A.MAP", "a");
  ASSERT_EQ(rename((game + "USER.CON").c_str(), (game + "user.con").c_str()), 0);
  ASSERT_EQ(rename((game + "BUILD.EXE").c_str(), (game + "Build.Exe").c_str()), 0);
  StartUp();
  EXPECT_EQ(view->Caption(ValueLabel::kUserVal), "12");
  EXPECT_TRUE(view->BuildEnabled());
}

TEST_F(Lifecycle, BadFourthValueEndsStartUpKeepingValuesRead) {
  WriteFile(start + "s.map", "s");
  WriteSettingsFile(game, maps, "NUKEM", "-5x");
  CreateWindow();
  EXPECT_EQ(ErrorOf([&] { launcher->FormCreate(); }), "Invalid numeric input");
  EXPECT_EQ(State().Duke3DDir, game);
  EXPECT_EQ(State().MapsDir, maps);
  EXPECT_EQ(State().PlayerName, "NUKEM");
  EXPECT_EQ(State().NumPlayers, 5);
  // Nothing after step 1 ran: the controls are as designed, the list is the start-up one.
  EXPECT_EQ(view->NameFieldText(), "");
  EXPECT_EQ(view->NumPlayerIndex(), 0);
  EXPECT_EQ(view->Caption(ValueLabel::kUserVal), "");
  EXPECT_EQ(List().Items(), std::vector<std::string>{"s.map"});

  launcher->FormDestroy();
  EXPECT_EQ(ReadFile(settings), game + "\r\n" + maps + "\r\nNUKEM\r\n5\r\n" + kHelpLines);
}

TEST_F(Lifecycle, MissingMapsDirectoryEndsStartUpWithStartDirectoryListed) {
  WriteFile(start + "s.map", "s");
  WriteSettingsFile(game, root + "/nowhere/", "DUKE", "3");
  CreateWindow();
  EXPECT_EQ(ErrorOf([&] { launcher->FormCreate(); }), "File not found");
  EXPECT_EQ(List().Directory() + "/", start);
  EXPECT_EQ(List().Mask(), "*.map");
  EXPECT_EQ(List().Items(), std::vector<std::string>{"s.map"});
  EXPECT_EQ(List().ItemIndex(), -1);
  EXPECT_EQ(view->NameFieldText(), "");
  EXPECT_EQ(view->NumPlayerIndex(), 0);
  EXPECT_EQ(State().NumPlayers, 3);
  EXPECT_EQ(view->Caption(ValueLabel::kUserVal), "");
  EXPECT_EQ(List().Current().Path() + "/", start);
}

TEST_F(Lifecycle, MissingScriptFileEndsStartUpAtFingerprints) {
  const char* scripts[] = {"USER.CON", "GAME.CON", "DEFS.CON"};
  const ValueLabel labels[] = {ValueLabel::kUserVal, ValueLabel::kGameVal, ValueLabel::kDefsVal};
  const char* shown[] = {"12", "345", "6789"};
  for (int missing = 0; missing < 3; ++missing) {
    SCOPED_TRACE(scripts[missing]);
    InstallGame(game);
    ASSERT_EQ(unlink((game + scripts[missing]).c_str()), 0);
    ASSERT_EQ(unlink((game + "BUILD.EXE").c_str()), 0);
    WriteSettingsFile(game, maps, "DUKE", "4");  // an empty maps directory
    CreateWindow();
    EXPECT_EQ(ErrorOf([&] { launcher->FormCreate(); }), "File not found");
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(view->Caption(labels[i]), i < missing ? shown[i] : "") << scripts[i];
    // Steps 3 and before ran, steps 5 to 7 did not.
    EXPECT_EQ(view->NumPlayerIndex(), 3);
    EXPECT_EQ(view->NameFieldText(), "DUKE");
    EXPECT_TRUE(view->UserMapChecked());
    EXPECT_TRUE(view->UserMapEnabled());
    EXPECT_TRUE(view->BuildEnabled());
  }
}

TEST_F(Lifecycle, MissingScriptFileLeavesMapsUnselected) {
  WriteFile(maps + "A.MAP", "a");
  WriteFile(maps + "A.TXT", "notes");
  ASSERT_EQ(unlink((game + "DEFS.CON").c_str()), 0);
  WriteSettingsFile(game, maps);
  CreateWindow();
  EXPECT_EQ(ErrorOf([&] { launcher->FormCreate(); }), "File not found");
  EXPECT_EQ(List().ItemIndex(), -1);
  EXPECT_EQ(view->MemoText(), "");
  EXPECT_EQ(State().MapInfFile, ".TXT");
}

TEST_F(Lifecycle, ShutDownPutsBackRenamedCommitAndMapOutBeforeWritingSettings) {
  WriteFile(maps + "A.MAP", "original A");
  StartUp();
  launcher->SetupButtClick();
  launcher->BuildButtClick();
  WriteFile(game + "A.MAP", "edited A");
  ASSERT_TRUE(Exists(game + "COMMIT.EX_"));

  // The settings file cannot be written: the steps before it have still run.
  ASSERT_EQ(unlink(settings.c_str()), 0);
  MakeDir(settings);
  EXPECT_NE(ErrorOf([&] { launcher->FormDestroy(); }), "(no error)");
  EXPECT_EQ(ReadFile(game + "COMMIT.EXE"), "program COMMIT.EXE");
  EXPECT_FALSE(Exists(game + "COMMIT.EX_"));
  EXPECT_EQ(ReadFile(maps + "A.MAP"), "edited A");
  EXPECT_FALSE(Exists(game + "A.MAP"));
}

TEST_F(Lifecycle, ShutDownWritesSettingsAfterPuttingThingsBack) {
  WriteFile(maps + "A.MAP", "original A");
  StartUp("2");
  launcher->SetupButtClick();
  launcher->BuildButtClick();
  WriteFile(game + "A.MAP", "edited A");
  launcher->FormDestroy();
  EXPECT_TRUE(Exists(game + "COMMIT.EXE"));
  EXPECT_FALSE(Exists(game + "COMMIT.EX_"));
  EXPECT_EQ(ReadFile(maps + "A.MAP"), "edited A");
  EXPECT_FALSE(Exists(game + "A.MAP"));
  EXPECT_EQ(ReadFile(settings), game + "\r\n" + maps + "\r\nDUKE\r\n2\r\n" + kHelpLines);
}

TEST_F(Lifecycle, FailedReturnOfMapKeepsOldSettingsFileAfterRenamingCommitBack) {
  WriteFile(maps + "A.MAP", "original A");
  StartUp();
  launcher->SetupButtClick();
  launcher->BuildButtClick();
  const std::string old_settings = ReadFile(settings);
  State().PlayerName = "CHANGED";
  ASSERT_EQ(unlink((game + "A.MAP").c_str()), 0);  // the working copy is gone

  EXPECT_EQ(ErrorOf([&] { launcher->FormDestroy(); }), "Cannot open file " + game + "A.MAP");
  EXPECT_TRUE(Exists(game + "COMMIT.EXE"));  // step 1 ran before step 2 failed
  EXPECT_EQ(ReadFile(maps + "A.MAP"), "original A");
  EXPECT_EQ(ReadFile(settings), old_settings);
}

TEST_F(Lifecycle, ShutDownSavesMemoOnlyIntoExistingNotesFile) {
  WriteFile(maps + "A.MAP", "a");
  WriteFile(maps + "B.MAP", "b");
  WriteFile(maps + "A.TXT", "old notes");

  // An existing notes file takes the memo, also an empty one.
  StartUp();
  view->UserTypeMemo("");
  launcher->FormDestroy();
  EXPECT_EQ(ReadFile(maps + "A.TXT"), "");

  // Notes typed for a map without a notes file are not written at exit.
  ASSERT_EQ(unlink((maps + "A.TXT").c_str()), 0);
  StartUp();
  view->UserTypeMemo("typed");
  launcher->FormDestroy();
  EXPECT_FALSE(Exists(maps + "A.TXT"));
}

}  // namespace
}  // namespace fnrx::test
