// SPDX-License-Identifier: GPL-3.0-or-later
// Build: a map handed to the editor in the game directory, and its edited copy returned.
#include "LauncherFixture.h"

namespace fnrx::test {
namespace {

// Exercises the round trip of a map between the maps directory and the game directory. Two small
// maps are written first, then each test starts the launcher and clicks Build with a recording
// starter, so no editor runs and the tests write the edits themselves. State().BuildMap names the
// map that is out, and the next Build click uses it to bring that map back before handing out
// another. The failure cases check that an error leaves this name, the files and the recorded
// starts in agreement.
class Build : public LauncherFixture {
 protected:
  void SetUp() override {
    WriteFile(maps + "A.MAP", "map A");
    WriteFile(maps + "B.MAP", "map B");
  }
};

TEST_F(Build, BuildAThenBuildBReturnsEditedAAndHandsOutB) {
  StartUp();
  launcher->BuildButtClick();
  EXPECT_EQ(State().BuildMap, "A.MAP");
  EXPECT_EQ(ReadFile(game + "A.MAP"), "map A");
  ASSERT_EQ(starter.calls.size(), 1u);
  EXPECT_EQ(starter.calls[0].file, game + "BUILD.EXE");
  EXPECT_EQ(starter.calls[0].params, "A.MAP");
  EXPECT_EQ(starter.calls[0].dir, game);

  WriteFile(game + "A.MAP", "edited A");
  // Index 1 is B.MAP; A.MAP, at index 0, was selected from the start.
  List().UserSelect(1);
  bool a_back_at_start = false;
  // The checks run inside the start call because the order matters: A must be back and B copied
  // before the editor starts. The state after the click could not show that.
  starter.on_start = [&](const StartCall&) {
    a_back_at_start = ReadFile(maps + "A.MAP") == "edited A" && !Exists(game + "A.MAP") &&
                      ReadFile(game + "B.MAP") == "map B";
  };
  launcher->BuildButtClick();
  ASSERT_EQ(starter.calls.size(), 2u);
  EXPECT_EQ(starter.calls[1].file, game + "BUILD.EXE");
  EXPECT_EQ(starter.calls[1].params, "B.MAP");
  EXPECT_TRUE(a_back_at_start);
  EXPECT_EQ(ReadFile(maps + "A.MAP"), "edited A");
  EXPECT_FALSE(Exists(game + "A.MAP"));
  EXPECT_EQ(State().BuildMap, "B.MAP");
}

TEST_F(Build, BuildTwiceOnSameMapDoesNothing) {
  StartUp();
  launcher->BuildButtClick();
  WriteFile(game + "A.MAP", "edited A");
  launcher->BuildButtClick();
  EXPECT_EQ(starter.calls.size(), 1u);
  // Copying the map out again would have put "map A" over the unsaved-back edit.
  EXPECT_EQ(ReadFile(game + "A.MAP"), "edited A");
  EXPECT_EQ(ReadFile(maps + "A.MAP"), "map A");
  EXPECT_EQ(State().BuildMap, "A.MAP");
}

TEST_F(Build, GameDirectoryEqualToMapsDirectoryKeepsMapAndLaterLaunchWorks) {
  InstallGame(maps);
  WriteSettingsFile(maps, maps);
  CreateWindow();
  launcher->FormCreate();
  ASSERT_EQ(List().FileName(), maps + "A.MAP");

  // Source and target are the same file here, so the copy has to fail before it truncates the
  // target, or the map would be emptied. The expected path has a doubled slash because maps
  // already ends in one.
  EXPECT_EQ(ErrorOf([&] { launcher->BuildButtClick(); }), "Cannot create file " + maps + "/A.MAP");
  EXPECT_EQ(ReadFile(maps + "A.MAP"), "map A");
  EXPECT_TRUE(starter.calls.empty());
  EXPECT_EQ(State().BuildMap, "");

  // Nothing counts as out for editing: Launch and the exit go through.
  launcher->StartButtClick();
  ASSERT_EQ(starter.calls.size(), 1u);
  EXPECT_EQ(starter.calls[0].file, maps + "DUKE3D.EXE");
  EXPECT_EQ(ReadFile(maps + "A.MAP"), "map A");
  launcher->FormDestroy();
  // rfind with position 0 matches only at the start, so this is a prefix test on the first two
  // settings lines.
  EXPECT_EQ(ReadFile(settings).rfind(maps + "\r\n" + maps + "\r\n", 0), 0u);
}

TEST_F(Build, FailedCopyLeavesNothingOutAndSettingsAreWrittenAtExit) {
  StartUp();
  ASSERT_EQ(unlink((maps + "A.MAP").c_str()), 0);  // gone since it was listed
  EXPECT_EQ(ErrorOf([&] { launcher->BuildButtClick(); }), "Cannot open file " + maps + "A.MAP");
  EXPECT_EQ(State().BuildMap, "");
  EXPECT_TRUE(starter.calls.empty());
  launcher->StartButtClick();
  EXPECT_EQ(starter.calls.size(), 1u);
  // A changed name makes the file's content prove that FormDestroy wrote it.
  State().PlayerName = "AFTER";
  launcher->FormDestroy();
  EXPECT_NE(ReadFile(settings).find("\r\nAFTER\r\n"), std::string::npos);
}

TEST_F(Build, NoMapSelectedReturnsMapOutThenFailsOnMapsDirectory) {
  StartUp();
  launcher->BuildButtClick();
  WriteFile(game + "A.MAP", "edited A");
  // The settings dialog points the list at another maps directory: no map is selected.
  const std::string other = root + "/other/";
  MakeDir(other);
  State().MapsDir = other;
  launcher->PointMapListAtMapsDir();
  ASSERT_EQ(List().ItemIndex(), -1);

  // With no selection the path to copy is the bare directory, so opening it fails, but only after
  // the return step has run.
  EXPECT_EQ(ErrorOf([&] { launcher->BuildButtClick(); }), "Cannot open file " + other);
  // The map out went back to the maps directory of now.
  EXPECT_EQ(ReadFile(other + "A.MAP"), "edited A");
  EXPECT_FALSE(Exists(game + "A.MAP"));
  EXPECT_EQ(State().BuildMap, "");
  EXPECT_EQ(starter.calls.size(), 1u);
}

TEST_F(Build, ReadOnlyMapCannotBeReplacedAndStaysOut) {
  WriteFile(maps + "A.MAP", "map A", 0444);
  StartUp();
  launcher->BuildButtClick();
  EXPECT_EQ(ReadFile(game + "A.MAP"), "map A");
  WriteFile(game + "A.MAP", "edited A");
  List().UserSelect(1);
  // The return of A.MAP fails first, so B.MAP is never copied and the start count stays at 1.
  EXPECT_EQ(ErrorOf([&] { launcher->BuildButtClick(); }), "Cannot create file " + maps + "A.MAP");
  // Neither copy is lost, and the edited one still counts as out.
  EXPECT_EQ(ReadFile(maps + "A.MAP"), "map A");
  EXPECT_EQ(ReadFile(game + "A.MAP"), "edited A");
  EXPECT_EQ(State().BuildMap, "A.MAP");
  EXPECT_FALSE(Exists(game + "B.MAP"));
  EXPECT_EQ(starter.calls.size(), 1u);
}

}  // namespace
}  // namespace fnrx::test
