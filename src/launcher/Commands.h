// SPDX-License-Identifier: GPL-3.0-or-later
// What Launch, Setup and Build start: the program, its parameter text and directory, chosen
// from the launcher's state and the window's choices. The commands start exactly this; the
// command preview (the buttons' tooltips, --print-command) describes it through the same plan.
#pragma once

#include <ostream>
#include <string>

#include "launcher/LauncherState.h"
#include "netplay/DosNetwork.h"
#include "start/ProgramStarter.h"
#include "start/StartPlan.h"

namespace fnrx {

enum class Command { kLaunch, kSetup, kBuild };

// What the window shows at the moment: the player-count entry (-1 for none), "User Map" and
// the map list's selected file; and the network game the player chose.
struct CommandChoices {
  int num_player_index = 0;
  bool user_map = false;
  std::string map_file;
  DosNetworkChoice network;
};

// The start a command ends with.
struct CommandStart {
  std::string file;
  std::string params;
  std::string dir;
  LaterFiles later;          // what the command's steps before the start will have changed
  DosNetworkChoice network;  // the network game the start plans for
  // Why the command ends before its start (its steps report that with their own errors); ""
  // when it gets there.
  std::string stop;
  // The user map the command gives the game ("" for none): checked before the first step.
  std::string map;
};

CommandStart LaunchStart(const LauncherState& state, const CommandChoices& choices);
CommandStart SetupStart(const LauncherState& state);
CommandStart BuildStart(const LauncherState& state, const CommandChoices& choices);
CommandStart StartOf(Command command, const LauncherState& state, const CommandChoices& choices);

// The plan of start: the one planning function behind the clicks, the preview and
// --print-command, so that what is shown is what a click with the same inputs starts. Raises
// ELauncherError for a network choice that must not reach DOSBox.
StartPlan PlanCommandStart(const CommandStart& start, const StartEnvironment& env);

// The check before a command's first step: raises why the game cannot load the map, or why
// the start could not happen on this machine at all (no DOSBox, no Wine, no execute bit,
// parameters DOS cannot take), so that nothing is renamed, copied or rewritten for it. plan:
// the plan of start, the very one starter (which will start it) is asked about.
void CheckStartable(const CommandStart& start, const StartPlan& plan,
                    const ProgramStarter& starter);

// The command preview: what a click would start, or why it would start nothing.
std::string PreviewCommand(Command command, const LauncherState& state,
                           const CommandChoices& choices, const StartEnvironment& env);

// fnrx32 --print-command launch|setup|build: the preview for the settings file at
// settings_path, with the choices a freshly opened window would show (the settings' player
// count; "User Map" checked and the first map selected when the maps directory lists maps;
// the network choice of the network file beside the settings file).
// Reads files, writes none. Returns the exit status: 0 when the click would start a program, 1
// when it would not (or the settings cannot be read), 2 for an unknown command.
int PrintCommand(const std::string& which, const std::string& settings_path,
                 const StartEnvironment& env, std::ostream& out, std::ostream& err);

}  // namespace fnrx
