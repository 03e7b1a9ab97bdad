// SPDX-License-Identifier: GPL-3.0-or-later
// A game directory, a maps directory and a start-up directory in a temporary directory, a
// settings file, the main view double and the launcher on them, and a recording starter.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "FakeMainView.h"
#include "RecordingStarter.h"
#include "TestSupport.h"
#include "launcher/Launcher.h"

namespace fnrx::test {

// Contents of the game's files as the fixture installs them.
constexpr const char* kCommitDat = "[Commit]\r\nCOMMTYPE = 3\r\nNUMPLAYERS = 4\r\n";
constexpr const char* kDuke3DCfg = "[Comm Setup]\r\nPlayerName = \"OLD\"\r\nNumberPlayers = 4\r\n";

class LauncherFixture : public ::testing::Test {
 protected:
  LauncherFixture()
      : root(RealPath(tmp_.Path())),
        game(root + "/game/"),
        maps(root + "/maps/"),
        start(root + "/start/"),
        settings(root + "/FNRX32.INI"),
        state(root + "/state/"),
        state_home_(state) {
    MakeDir(game);
    MakeDir(maps);
    MakeDir(start);
    InstallGame(game);
    if (chdir(start.c_str()) != 0) throw std::runtime_error("chdir failed");
  }

  // The game's programs and files, with scripts of 12, 345 and 6789 bytes.
  static void InstallGame(const std::string& dir) {
    for (const char* program : {"DUKE3D.EXE", "COMMIT.EXE", "SETUP.EXE", "BUILD.EXE"})
      WriteFile(dir + program, std::string("program ") + program, 0755);
    WriteFile(dir + "COMMIT.DAT", kCommitDat);
    WriteFile(dir + "DUKE3D.CFG", kDuke3DCfg);
    WriteFile(dir + "USER.CON", std::string(12, 'u'));
    WriteFile(dir + "GAME.CON", std::string(345, 'g'));
    WriteFile(dir + "DEFS.CON", std::string(6789, 'd'));
  }

  void WriteSettingsFile(const std::string& duke3d_dir, const std::string& maps_dir,
                         const std::string& name = "DUKE", const std::string& num = "1") {
    WriteFile(settings, duke3d_dir + "\r\n" + maps_dir + "\r\n" + name + "\r\n" + num + "\r\n");
  }

  // Builds the window: the view (its list on the current directory) and the launcher.
  void CreateWindow() {
    view = std::make_unique<FakeMainView>();
    launcher = std::make_unique<Launcher>(*view, settings);
    launcher->UseStarter(*starter_in_use);
    view->Attach(launcher.get());
  }

  // Settings for the fixture's directories, then a start-up that must succeed.
  void StartUp(const std::string& num = "1") {
    WriteSettingsFile(game, maps, "DUKE", num);
    CreateWindow();
    launcher->FormCreate();
  }

  LauncherState& State() { return launcher->State(); }
  FileListBox& List() { return view->MapList(); }

 private:
  TempDir tmp_;
  CurrentDirGuard guard_;

 protected:
  const std::string root;      // the temporary directory, as the file system reports it
  const std::string game;      // game directory, with a trailing separator
  const std::string maps;      // maps directory, with a trailing separator
  const std::string start;     // the directory current when the program starts
  const std::string settings;  // the settings file
  const std::string state;     // XDG_STATE_HOME while the test runs

 private:
  StateHomeGuard state_home_;

 protected:
  RecordingStarter starter;
  // What the launcher starts its programs with: the recording starter unless a test says so.
  ProgramStarter* starter_in_use = &starter;
  std::unique_ptr<FakeMainView> view;
  std::unique_ptr<Launcher> launcher;
};

}  // namespace fnrx::test
