// SPDX-License-Identifier: GPL-3.0-or-later
// The files changing under the running launcher: a read-only game directory, the maps
// directory removed, a map deleted between the listing and the selection. Every command still
// ends with the clear error of its first failed step, loses no file, and leaves the state true
// to the files.
#include <gtest/gtest.h>

#include <memory>

#include "FaultSupport.h"
#include "LauncherRig.h"

namespace fnrx::test {
namespace {

class ChangingFiles : public ::testing::Test {
 protected:
  ChangingFiles() : rig_(tmp_.Path()) {
    WriteFile(rig_.maps + "A.MAP", "map A");
    WriteFile(rig_.maps + "A.TXT", "notes of A");
    WriteFile(rig_.maps + "B.MAP", "map B, longer");
    WriteFile(rig_.maps + "B.TXT", "notes of B");
  }
  void SetUp() override {
    ASSERT_EQ(rig_.StartUp(), "");
    ASSERT_EQ(rig_.List().FileName(), rig_.maps + "A.MAP");
  }

  TempDir tmp_;
  LauncherRig rig_;
};

TEST_F(ChangingFiles, ReadOnlyGameDirectoryRefusesEveryCommandWithItsError) {
  std::unique_ptr<ReadOnlyMount> read_only;
  try {
    read_only = std::make_unique<ReadOnlyMount>(rig_.game);
  } catch (const std::exception& e) {
    GTEST_SKIP() << e.what();
  }
  const TreeSnapshot game = Snapshot(rig_.game);

  EXPECT_EQ(rig_.Launch(), "File access denied");
  EXPECT_EQ(rig_.Setup(), "File access denied");
  EXPECT_FALSE(rig_.State().CommitHidden);
  EXPECT_EQ(rig_.Build(), "Cannot create file " + rig_.game + "/A.MAP");
  EXPECT_EQ(rig_.State().BuildMap, "");
  EXPECT_TRUE(rig_.starter.calls.empty());
  EXPECT_EQ(TreeDiff(game, Snapshot(rig_.game)), "");

  // The settings live elsewhere: the exit still writes them.
  EXPECT_EQ(rig_.ShutDown(), "");
  EXPECT_EQ(ReadFile(rig_.settings).rfind(rig_.game + "\r\n", 0), 0u);
}

TEST_F(ChangingFiles, GameDirectoryTurnedReadOnlyWithAMapOutStillReturnsTheEditedMap) {
  ASSERT_EQ(rig_.Build(), "");
  WriteFile(rig_.game + "A.MAP", "edited A");
  std::unique_ptr<ReadOnlyMount> read_only;
  try {
    read_only = std::make_unique<ReadOnlyMount>(rig_.game);
  } catch (const std::exception& e) {
    GTEST_SKIP() << e.what();
  }
  // The map comes home by copy (its working copy cannot be deleted there, which a move does
  // not report); the rewrite then stops the launch.
  EXPECT_EQ(rig_.Launch(), "File access denied");
  EXPECT_EQ(ReadFile(rig_.maps + "A.MAP"), "edited A");
  EXPECT_EQ(rig_.State().BuildMap, "");
  EXPECT_EQ(ReadFile(rig_.game + "COMMIT.DAT"), RealSample("COMMIT.DAT"));
  EXPECT_EQ(rig_.starter.calls.size(), 1u);  // the editor only
}

TEST_F(ChangingFiles, MapsDirectoryRemovedWhileRunning) {
  rig_.view->UserTypeMemo("typed for A");
  RemoveTree(rig_.maps);

  // The notes of A have nowhere to go: the selection change stops there, the text stays in
  // the memo.
  EXPECT_EQ(rig_.Select(1), "Cannot create file " + rig_.maps + "A.TXT");
  EXPECT_EQ(rig_.view->MemoText(), "typed for A");
  EXPECT_EQ(rig_.State().MapInfFile, rig_.maps + "A.TXT");

  // The list shows B selected; there is no B to copy.
  EXPECT_EQ(rig_.Build(), "Cannot open file " + rig_.maps + "B.MAP");
  EXPECT_EQ(rig_.State().BuildMap, "");
  EXPECT_FALSE(Exists(rig_.game + "B.MAP"));

  // Pointing the list at the missing directory again reports it.
  EXPECT_EQ(MessageOf([&] { rig_.launcher->PointMapListAtMapsDir(); }), "File not found");

  // The game still launches (the map's path is handed over unchecked).
  EXPECT_EQ(rig_.Launch(), "");
  ASSERT_EQ(rig_.starter.calls.size(), 1u);
  EXPECT_EQ(rig_.starter.calls[0].params, "-MAP " + rig_.maps + "B.MAP");

  // No notes file to save into, so the exit writes the settings, and creates no directory.
  EXPECT_EQ(rig_.ShutDown(), "");
  EXPECT_FALSE(Exists(rig_.maps));
  EXPECT_EQ(ReadFile(rig_.settings).rfind(rig_.game + "\r\n" + rig_.maps + "\r\n", 0), 0u);
}

TEST_F(ChangingFiles, MapsDirectoryRemovedWithAMapOutKeepsTheEditedMapAndTheSettings) {
  ASSERT_EQ(rig_.Build(), "");
  WriteFile(rig_.game + "A.MAP", "edited A");
  const std::string settings = ReadFile(rig_.settings);
  RemoveTree(rig_.maps);

  EXPECT_EQ(rig_.ShutDown(), "Cannot create file " + rig_.maps + "A.MAP");
  EXPECT_EQ(ReadFile(rig_.game + "A.MAP"), "edited A");
  EXPECT_EQ(ReadFile(rig_.settings), settings);
}

TEST_F(ChangingFiles, ReadOnlyMapOutForEditingStaysInTheGameDirectory) {
  ASSERT_EQ(chmod((rig_.maps + "A.MAP").c_str(), 0444), 0);
  ASSERT_EQ(rig_.Build(), "");
  WriteFile(rig_.game + "A.MAP", "edited A");
  const std::string settings = ReadFile(rig_.settings);

  // The read-only map in the maps directory refuses to be replaced: the launch stops before
  // the game, the edited copy stays where it is and BuildMap still names it.
  EXPECT_EQ(rig_.Launch(), "Cannot create file " + rig_.maps + "A.MAP");
  EXPECT_EQ(rig_.State().BuildMap, "A.MAP");
  EXPECT_EQ(ReadFile(rig_.game + "A.MAP"), "edited A");
  EXPECT_EQ(ReadFile(rig_.maps + "A.MAP"), "map A");
  EXPECT_EQ(rig_.starter.calls.size(), 1u);  // the editor only

  // So does the exit, before the settings.
  EXPECT_EQ(rig_.ShutDown(), "Cannot create file " + rig_.maps + "A.MAP");
  EXPECT_EQ(ReadFile(rig_.game + "A.MAP"), "edited A");
  EXPECT_EQ(ReadFile(rig_.settings), settings);
}

TEST_F(ChangingFiles, MapDeletedBetweenListingAndSelection) {
  rig_.view->UserTypeMemo("typed for A");
  const std::string chexum_of_a = rig_.view->Caption(ValueLabel::kMapVal);
  ASSERT_EQ(chexum_of_a, "5");
  ASSERT_EQ(unlink((rig_.maps + "B.MAP").c_str()), 0);

  // Selecting the vanished map saves A's notes and shows B's; the fingerprint stays A's.
  EXPECT_EQ(rig_.Select(1), "");
  EXPECT_EQ(ReadFile(rig_.maps + "A.TXT"), "typed for A");
  EXPECT_EQ(rig_.view->MemoText(), "notes of B");
  EXPECT_EQ(rig_.State().MapInfFile, rig_.maps + "B.TXT");
  EXPECT_EQ(rig_.view->Caption(ValueLabel::kMapVal), chexum_of_a);

  // Build names the missing map and records nothing.
  const TreeSnapshot game = Snapshot(rig_.game);
  EXPECT_EQ(rig_.Build(), "Cannot open file " + rig_.maps + "B.MAP");
  EXPECT_EQ(rig_.State().BuildMap, "");
  EXPECT_TRUE(rig_.starter.calls.empty());
  EXPECT_EQ(TreeDiff(game, Snapshot(rig_.game)), "");

  // The exit keeps B's notes (shown, unchanged) and writes the settings.
  EXPECT_EQ(rig_.ShutDown(), "");
  EXPECT_EQ(ReadFile(rig_.maps + "B.TXT"), "notes of B");
  EXPECT_EQ(ReadFile(rig_.maps + "A.MAP"), "map A");
}

TEST_F(ChangingFiles, MapReplacedByADirectoryBetweenListingAndSelection) {
  ASSERT_EQ(unlink((rig_.maps + "B.MAP").c_str()), 0);
  MakeDir(rig_.maps + "B.MAP");
  EXPECT_EQ(rig_.Select(1), "");
  const TreeSnapshot game = Snapshot(rig_.game);
  EXPECT_EQ(rig_.Build(), "Cannot open file " + rig_.maps + "B.MAP");
  EXPECT_EQ(rig_.State().BuildMap, "");
  EXPECT_EQ(TreeDiff(game, Snapshot(rig_.game)), "");
}

}  // namespace
}  // namespace fnrx::test
