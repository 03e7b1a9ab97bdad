// SPDX-License-Identifier: GPL-3.0-or-later
// A full disk under every command that writes: the copy of Build, the move that returns an
// edited map, the rewrite of the game's configuration, the notes save and the settings write.
// Each runs twice: on a small file system of the test's own that is filled up, and under a
// file-size limit. After each failure every file of the player and of the game is whole (its
// old content, or for a moved map its edited content in one of the two places), no scratch
// file is left behind, the error is the disk's, and the launcher's state names what is true.
#include <gtest/gtest.h>

#include <memory>

#include "FaultSupport.h"
#include "LauncherRig.h"
#include "launcher/GameConfig.h"
#include "launcher/Settings.h"

namespace fnrx::test {
namespace {

constexpr const char* kDiskFull = "I/O error 112";
constexpr std::size_t kDiskSize = 1024 * 1024;

class FullDisk : public ::testing::TestWithParam<DiskFault> {
 protected:
  void SetUp() override {
    try {
      disk_ = std::make_unique<FullableDisk>(GetParam(), kDiskSize);
    } catch (const std::exception& e) {
      GTEST_SKIP() << "cannot make a small file system here: " << e.what();
    }
    rig_ = std::make_unique<LauncherRig>(disk_->Path());
    WriteFile(rig_->maps + "A.MAP", a_map_);
    WriteFile(rig_->maps + "B.MAP", b_map_);
    WriteFile(rig_->maps + "A.TXT", "notes of A\r\nsecond line");
    ASSERT_EQ(rig_->StartUp(), "");
    ASSERT_EQ(rig_->List().FileName(), rig_->maps + "A.MAP");
  }
  void TearDown() override {
    if (disk_) disk_->Free();
    rig_.reset();
    disk_.reset();
  }

  LauncherRig& Rig() { return *rig_; }
  FullableDisk& Disk() { return *disk_; }

  const std::string a_map_ = Pattern(16 * 1024, 1);
  const std::string b_map_ = Pattern(24 * 1024 + 5, 2);
  const std::string edited_ = Pattern(64 * 1024 + 3, 3);

 private:
  std::unique_ptr<FullableDisk> disk_;
  std::unique_ptr<LauncherRig> rig_;
};

TEST_P(FullDisk, LaunchStartsNothingAndKeepsTheGameConfiguration) {
  const TreeSnapshot game = Snapshot(Rig().game);
  Disk().MakeFull();
  EXPECT_EQ(Rig().Launch(), kDiskFull);
  Disk().Free();
  EXPECT_EQ(TreeDiff(game, Snapshot(Rig().game)), "");
  EXPECT_TRUE(Rig().starter.calls.empty());

  // With room again, the same Launch goes through.
  EXPECT_EQ(Rig().Launch(), "");
  EXPECT_EQ(ReadFile(Rig().game + "COMMIT.DAT"),
            RewriteConfigBytes(GameConfigFile::kCommitDat, RealSample("COMMIT.DAT"), 2, "DUKE"));
  EXPECT_EQ(Rig().starter.calls.size(), 1u);
}

TEST_P(FullDisk, BuildRecordsNoMapAndStartsNoEditor) {
  ASSERT_EQ(Rig().Select(1), "");
  const TreeSnapshot before = Snapshot(Rig().root);
  Disk().MakeFull(8192);
  EXPECT_EQ(Rig().Build(), kDiskFull);
  Disk().Free();
  EXPECT_EQ(TreeDiff(before, Snapshot(Rig().root)), "");
  EXPECT_EQ(Rig().State().BuildMap, "");
  EXPECT_TRUE(Rig().starter.calls.empty());

  // Nothing is out, so the exit puts nothing back and writes the settings.
  EXPECT_EQ(Rig().ShutDown(), "");
  EXPECT_EQ(ReadFile(Rig().maps + "B.MAP"), b_map_);
}

// Build on A, edit it in the game directory, then fill the disk: the return of the edited map
// cannot complete.
class FullDiskWithMapOut : public FullDisk {
 protected:
  void SetUp() override {
    FullDisk::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(Rig().Build(), "");
    ASSERT_EQ(Rig().State().BuildMap, "A.MAP");
    WriteFile(Rig().game + "A.MAP", edited_);
    settings_before_ = ReadFile(Rig().settings);
  }

  // The edited map still exists whole in the game directory, and the maps directory still
  // holds the old map, whole.
  void ExpectEditedMapKept() {
    EXPECT_EQ(ReadFile(Rig().game + "A.MAP"), edited_);
    EXPECT_EQ(ReadFile(Rig().maps + "A.MAP"), a_map_);
    EXPECT_EQ(ReadFile(Rig().maps + "B.MAP"), b_map_);
    EXPECT_EQ(ReadFile(Rig().maps + "A.TXT"), "notes of A\r\nsecond line");
  }

  std::string settings_before_;
};

TEST_P(FullDiskWithMapOut, LaunchKeepsTheEditedMapAndItsName) {
  const TreeSnapshot config = {{"COMMIT.DAT", ReadFile(Rig().game + "COMMIT.DAT")},
                               {"DUKE3D.CFG", ReadFile(Rig().game + "DUKE3D.CFG")}};
  Disk().MakeFull();
  EXPECT_EQ(Rig().Launch(), kDiskFull);
  Disk().Free();
  ExpectEditedMapKept();
  EXPECT_EQ(Rig().State().BuildMap, "A.MAP");
  EXPECT_EQ(ReadFile(Rig().game + "COMMIT.DAT"), config.at("COMMIT.DAT"));
  EXPECT_EQ(ReadFile(Rig().game + "DUKE3D.CFG"), config.at("DUKE3D.CFG"));
  EXPECT_EQ(Rig().starter.calls.size(), 1u);  // the editor only

  // The exit, with room again, brings the edited map home.
  EXPECT_EQ(Rig().ShutDown(), "");
  EXPECT_EQ(ReadFile(Rig().maps + "A.MAP"), edited_);
  EXPECT_FALSE(Exists(Rig().game + "A.MAP"));
}

TEST_P(FullDiskWithMapOut, ShutDownKeepsTheEditedMapAndTheOldSettings) {
  Rig().State().PlayerName = "CHANGED";
  Disk().MakeFull();
  EXPECT_EQ(Rig().ShutDown(), kDiskFull);
  Disk().Free();
  ExpectEditedMapKept();
  // The sequence ended before the settings: the old file, whole.
  EXPECT_EQ(ReadFile(Rig().settings), settings_before_);
}

TEST_P(FullDiskWithMapOut, BuildOfAnotherMapKeepsTheEditedOne) {
  ASSERT_EQ(Rig().Select(1), "");
  Disk().MakeFull();
  EXPECT_EQ(Rig().Build(), kDiskFull);
  Disk().Free();
  ExpectEditedMapKept();
  EXPECT_EQ(Rig().State().BuildMap, "A.MAP");
  EXPECT_FALSE(Exists(Rig().game + "B.MAP"));
}

TEST_P(FullDisk, NotesOfTheShownMapSurviveASelectionChange) {
  const std::string typed = "typed notes\r\nline two";
  Rig().view->UserTypeMemo(typed);
  const TreeSnapshot maps = Snapshot(Rig().maps);
  Disk().MakeFull();
  EXPECT_EQ(Rig().Select(1), kDiskFull);
  Disk().Free();
  // The old notes file is whole; the typed text is still in the memo, still A's.
  EXPECT_EQ(TreeDiff(maps, Snapshot(Rig().maps)), "");
  EXPECT_EQ(Rig().view->MemoText(), typed);
  EXPECT_EQ(Rig().State().MapInfFile, Rig().maps + "A.TXT");

  // The exit saves it.
  EXPECT_EQ(Rig().ShutDown(), "");
  EXPECT_EQ(ReadFile(Rig().maps + "A.TXT"), typed);
}

TEST_P(FullDisk, ShutDownKeepsTheOldNotesAndTheOldSettings) {
  Rig().view->UserTypeMemo("replacement notes");
  Rig().State().PlayerName = "CHANGED";
  const TreeSnapshot before = Snapshot(Rig().root);
  Disk().MakeFull();
  EXPECT_EQ(Rig().ShutDown(), kDiskFull);
  Disk().Free();
  EXPECT_EQ(TreeDiff(before, Snapshot(Rig().root)), "");
}

TEST_P(FullDisk, SettingsWriteKeepsTheOldSettings) {
  // A map without notes is shown, so the exit goes straight to the settings.
  ASSERT_EQ(Rig().Select(1), "");
  ASSERT_FALSE(Exists(Rig().State().MapInfFile));
  Rig().State().PlayerName = "CHANGED";
  const TreeSnapshot before = Snapshot(Rig().root);
  Disk().MakeFull();
  EXPECT_EQ(Rig().ShutDown(), kDiskFull);
  Disk().Free();
  EXPECT_EQ(TreeDiff(before, Snapshot(Rig().root)), "");

  // Written with room, the file reads back as the state it was written from.
  EXPECT_EQ(Rig().ShutDown(), "");
  LauncherState back;
  ReadSettings(back, Rig().settings);
  EXPECT_EQ(back.PlayerName, "CHANGED");
  EXPECT_EQ(back.Duke3DDir, Rig().game);
}

INSTANTIATE_TEST_SUITE_P(Faults, FullDisk,
                         ::testing::Values(DiskFault::kSmallFileSystem, DiskFault::kFileSizeLimit),
                         [](const auto& info) { return DiskFaultName(info.param); });
INSTANTIATE_TEST_SUITE_P(Faults, FullDiskWithMapOut,
                         ::testing::Values(DiskFault::kSmallFileSystem, DiskFault::kFileSizeLimit),
                         [](const auto& info) { return DiskFaultName(info.param); });

}  // namespace
}  // namespace fnrx::test
