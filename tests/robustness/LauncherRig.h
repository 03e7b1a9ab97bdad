// SPDX-License-Identifier: GPL-3.0-or-later
// A whole launcher on real files for the robustness tests: a game directory with the real
// DUKE3D.CFG and COMMIT.DAT samples, a maps directory, a start-up directory and a settings file
// below one root directory (which may lie on a small file system of the test's own), the main
// view double and the launcher on them, and a recording program starter.
#pragma once

#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "../support/FakeMainView.h"
#include "../support/RecordingStarter.h"
#include "TestSupport.h"
#include "launcher/Launcher.h"

namespace fnrx::test {

inline std::string RealSample(const std::string& name) {
  return ReadFile(FixturePath("real/duke3d-1.3d-sementsul-mydisk/" + name));
}

class LauncherRig {
  // The state folder's base lies outside root, so what a test snapshots below root is the
  // player's files only.
  TempDir state_dir_;

 public:
  // root: an existing directory, without a trailing separator.
  explicit LauncherRig(std::string root)
      : root(std::move(root)),
        game(this->root + "/game/"),
        maps(this->root + "/maps/"),
        start(this->root + "/start/"),
        settings(this->root + "/FNRX32.INI"),
        state(state_dir_.Path() + "/"),
        state_home_(state) {
    MakeDir(game);
    MakeDir(maps);
    MakeDir(start);
    for (const char* program : {"DUKE3D.EXE", "COMMIT.EXE", "SETUP.EXE", "BUILD.EXE"})
      WriteFile(game + program, std::string("#!/bin/sh\n# stand-in for ") + program + "\n", 0755);
    WriteFile(game + "COMMIT.DAT", RealSample("COMMIT.DAT"));
    WriteFile(game + "DUKE3D.CFG", RealSample("DUKE3D.CFG"));
    WriteFile(game + "USER.CON", std::string(1200, 'u'));
    WriteFile(game + "GAME.CON", std::string(3450, 'g'));
    WriteFile(game + "DEFS.CON", std::string(678, 'd'));
    WriteSettingsFile(game + "\r\n" + maps + "\r\nDUKE\r\n2\r\n");
    if (chdir(start.c_str()) != 0) throw std::runtime_error("chdir failed");
  }

  void WriteSettingsFile(const std::string& bytes) { WriteFile(settings, bytes); }

  // Builds the window (its list on the current directory) and the launcher.
  void CreateWindow() {
    view = std::make_unique<FakeMainView>();
    launcher = std::make_unique<Launcher>(*view, settings);
    launcher->UseStarter(starter);
    view->Attach(launcher.get());
  }

  // Builds the window and runs the start-up sequence; its error message, "" for none.
  std::string StartUp() {
    CreateWindow();
    return MessageOf([&] { launcher->FormCreate(); });
  }

  LauncherState& State() { return launcher->State(); }
  FileListBox& List() { return view->MapList(); }
  // The user picks entry index of the map list; the error message of the handler it runs.
  std::string Select(int index) {
    return MessageOf([&] { view->MapList().UserSelect(index); });
  }
  std::string Launch() {
    return MessageOf([&] { launcher->StartButtClick(); });
  }
  std::string Setup() {
    return MessageOf([&] { launcher->SetupButtClick(); });
  }
  std::string Build() {
    return MessageOf([&] { launcher->BuildButtClick(); });
  }
  std::string ShutDown() {
    return MessageOf([&] { launcher->FormDestroy(); });
  }

  const std::string root;      // as given
  const std::string game;      // game directory, with a trailing separator
  const std::string maps;      // maps directory, with a trailing separator
  const std::string start;     // the directory current when the program starts
  const std::string settings;  // the settings file
  const std::string state;     // XDG_STATE_HOME while the rig lives
  RecordingStarter starter;
  std::unique_ptr<FakeMainView> view;
  std::unique_ptr<Launcher> launcher;

 private:
  CurrentDirGuard guard_;
  StateHomeGuard state_home_;
};

}  // namespace fnrx::test
