// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/Commands.h"

#include <cstdlib>
#include <exception>

#include "dosfiles/LauncherError.h"
#include "launcher/ErrorText.h"
#include "launcher/FileListBox.h"
#include "launcher/MapCheck.h"
#include "launcher/NetworkChoice.h"
#include "launcher/Settings.h"
#include "maps/MapFactsText.h"
#include "os/IOError.h"
#include "os/Paths.h"

namespace fnrx {

namespace {

// The number of entries of the player-count group.
constexpr int kPlayerCountEntries = 8;

std::string GameDirStop(const LauncherState& state) {
  if (DirectoryExists(state.Duke3DDir)) return std::string();
  return "the game directory " + state.Duke3DDir + " does not exist";
}

}  // namespace

CommandStart LaunchStart(const LauncherState& state, const CommandChoices& choices) {
  CommandStart start;
  start.network = choices.network;
  // The program follows the player-count group, not NumPlayers.
  const bool single = choices.num_player_index == 0;
  start.file = state.Duke3DDir + (single ? "DUKE3D.EXE" : "COMMIT.EXE");
  // The map's full path, unquoted: the starter keeps a path that names a file together.
  start.params = choices.user_map ? "-MAP " + choices.map_file : std::string();
  start.dir = state.Duke3DDir;
  // COMMIT.EXE is back under its name by then.
  if (!single && state.CommitHidden) start.later.program_from = state.Duke3DDir + "COMMIT.EX_";
  start.stop = GameDirStop(state);
  if (choices.user_map) start.map = choices.map_file;
  return start;
}

CommandStart SetupStart(const LauncherState& state) {
  CommandStart start;
  start.file = state.Duke3DDir + "SETUP.EXE";
  start.dir = state.Duke3DDir;
  start.stop = GameDirStop(state);
  if (start.stop.empty() && !state.CommitHidden && !FileExists(state.Duke3DDir + "COMMIT.EXE"))
    start.stop = "there is no COMMIT.EXE to hide from the setup program";
  return start;
}

CommandStart BuildStart(const LauncherState& state, const CommandChoices& choices) {
  CommandStart start;
  start.network = choices.network;
  const std::string name = ExtractFileName(choices.map_file);
  start.file = state.Duke3DDir + "BUILD.EXE";
  start.params = name;
  start.dir = state.Duke3DDir;
  // The map is copied into the game directory first.
  start.later.files.push_back(state.Duke3DDir + name);
  if (!state.BuildMap.empty() && state.BuildMap == name)
    start.stop = "the map " + name + " is out for editing already";
  else if (name.empty())
    start.stop = "no map is selected";
  else
    start.stop = GameDirStop(state);
  start.map = state.MapsDir + name;
  return start;
}

CommandStart StartOf(Command command, const LauncherState& state, const CommandChoices& choices) {
  switch (command) {
    case Command::kLaunch:
      return LaunchStart(state, choices);
    case Command::kSetup:
      return SetupStart(state);
    case Command::kBuild:
      break;
  }
  return BuildStart(state, choices);
}

StartPlan PlanCommandStart(const CommandStart& start, const StartEnvironment& env) {
  return PlanStart(start.file, start.params, start.dir, start.network, env, start.later);
}

void CheckStartable(const CommandStart& start, const StartPlan& plan,
                    const ProgramStarter& starter) {
  // A command that ends before its start reports that at its own step.
  if (!start.stop.empty()) return;
  // A map the game cannot load stops the command before anything is renamed or copied.
  if (!start.map.empty()) {
    const std::string refusal = GameMapRefusal(start.dir, start.map);
    if (!refusal.empty()) throw ELauncherError(refusal);
  }
  const std::string failure = starter.CannotStart(plan);
  if (!failure.empty()) throw ELauncherError(failure);
}

std::string PreviewCommand(Command command, const LauncherState& state,
                           const CommandChoices& choices, const StartEnvironment& env) {
  const CommandStart start = StartOf(command, state, choices);
  if (!start.stop.empty()) return "Nothing is started: " + start.stop + ".\n";
  if (!start.map.empty()) {
    const std::string refusal = GameMapRefusal(start.dir, start.map);
    if (!refusal.empty()) return "Nothing is started: " + refusal + "\n";
  }
  return DescribeStart(PlanCommandStart(start, env));
}

int PrintCommand(const std::string& which, const std::string& settings_path,
                 const StartEnvironment& env, std::ostream& out, std::ostream& err) {
  Command command;
  if (which == "launch") {
    command = Command::kLaunch;
  } else if (which == "setup") {
    command = Command::kSetup;
  } else if (which == "build") {
    command = Command::kBuild;
  } else {
    err << "fnrx32: --print-command takes launch, setup or build\n";
    return 2;
  }
  LauncherState state;
  if (!ReadSettingsForCommand(state, settings_path, err)) return 1;
  CommandChoices choices;
  choices.network = ReadNetworkChoice(NetworkFilePath(settings_path));
  // As the window selects it: the entry before NumPlayers, the last for more than eight.
  choices.num_player_index =
      std::min(static_cast<int>(state.NumPlayers) - 1, kPlayerCountEntries - 1);
  try {
    FileListBox list(state.MapsDir, "*.MAP");
    list.EnsureCreated();
    if (list.Count() > 0) {
      list.SetItemIndex(0);
      choices.user_map = true;
      choices.map_file = list.FileName();
    }
  } catch (const std::exception&) {
    // No maps to list: "User Map" is off, as in the window.
  }
  std::string text;
  try {
    text = PreviewCommand(command, state, choices, env);
  } catch (const std::exception& e) {
    err << "fnrx32: " << ErrorDisplayText(e.what()) << "\n";
    return 1;
  }
  // Names in the messages are shown, not acted on by the terminal.
  out << ShownText(text);
  const bool starts =
      text.rfind("Nothing ", 0) != 0 && text.find(kStartWillFail) == std::string::npos;
  return starts ? 0 : 1;
}

}  // namespace fnrx
