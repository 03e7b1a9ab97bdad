// SPDX-License-Identifier: GPL-3.0-or-later
// One start of a program, planned before it happens: what is executed with which arguments in
// which directory, and for a DOS program the DOSBox configuration it gets. The plan touches no
// file and starts nothing, so the same plan serves the command preview, the check before a
// command's first step and the start itself, which only carries it out.
#pragma once

#include <string>
#include <vector>

#include "netplay/DosNetwork.h"
#include "os/ProcessSpawn.h"
#include "start/DosBox.h"
#include "start/ProgramStarter.h"
#include "start/Run.h"

namespace fnrx {

// What a command's earlier steps will have changed by the time of the start.
struct LaterFiles {
  // The file that will be the program by then (COMMIT.EX_ while Setup keeps COMMIT.EXE
  // renamed), or "": the program itself.
  std::string program_from;
  // Host paths (expanded) of files that will exist by then (a map copied into the game
  // directory).
  std::vector<std::string> files;
};

// What a start takes from the process's environment, read once by the caller (the program
// entry, the launcher) and handed in: the planning itself reads no variable.
struct StartEnvironment {
  std::string home;    // $HOME: the player's own DOSBox configuration is looked for there
  std::string path;    // $PATH (the system's default when unset): where dosbox and wine are
  std::string tmpdir;  // $TMPDIR ("" when unset): where a DOS start's private folder goes
};

// The process's environment as a start needs it, read when called: by the program entry and by
// a launcher when it is made, never by the planning.
StartEnvironment StartEnvironmentOfProcess();

struct StartPlan {
  // What the plan was made from: the program, the parameter text and the working directory as
  // the command named them, and the network choice its lines are for.
  struct Inputs {
    std::string file;
    std::string params;
    std::string dir;
    DosNetworkChoice network;
  } from;
  // Why the start cannot happen at all (no DOSBox, no Wine, no execute bit, parameters DOS
  // cannot take). The start raises it as an error; a command checks it before its first step.
  std::string failure;
  // Why the start will run but fail (the program is missing); the preview says so.
  std::string warning;
  ProgramKind kind = ProgramKind::kMissing;
  std::string file;               // the program, expanded and case resolved
  std::string dir;                // the working directory
  std::string runner;             // what is executed: the program itself, dosbox or wine
  std::vector<std::string> args;  // the runner's arguments (DOS: see RenderStart)
  std::string what;               // the command as a failure message names it

  // DOS programs: what runs in DOSBox, the player's own configuration ("" none) and where the
  // start's private folder goes (DosTempBase).
  DosRun dos;
  std::string user_conf;
  std::string temp_base;
  // A network game's lines (COMMIT.EXE hosting or joining), and what the launcher checks before
  // the command's first step (a host's port, a join's address and tunnel).
  DosNetworkPart network;
};

// Plans the start of file with the parameter text params in the working directory dir:
// native programs directly, DOS programs in DOSBox, Windows programs with Wine. A run of words
// naming an existing file (the longest one) is one argument, so a path with blanks or with
// words that look like options reaches the program whole. network: the player's network game,
// which a DOS start of the multiplayer driver gets its lines for; env: the process's
// environment as the caller read it. The plan depends on these inputs and the files only, so
// the preview and the start plan alike from the same inputs. Raises ELauncherError for a
// network address or port that must not reach DOSBox.
StartPlan PlanStart(const std::string& file, const std::string& params, const std::string& dir,
                    const DosNetworkChoice& network, const StartEnvironment& env,
                    const LaterFiles& later = LaterFiles());

// The plan's network lines for the choice network instead of the one it was made with (a
// join's address once its name is looked up): only the network part changes.
void PlanNetwork(StartPlan& plan, const DosNetworkChoice& network);

// What a plan executes, for the private folder folder of a DOS start.
struct StartCommand {
  std::string program;
  std::vector<std::string> args;
  std::string dir;
  std::string config_path;  // DOS: the generated configuration and its text
  std::string config;
  // DOS network games: the network sections once more, in a file read after the player's own
  // configuration (which DOSBox writes with ipx=false and serialN=dummy), and its text.
  std::string network_config_path;
  std::string network_config;
};
StartCommand RenderStart(const StartPlan& plan, const std::string& folder);

// The name of a DOS start's private folder in the plan's temp_base; the preview shows the
// pattern.
extern const char kDosFolderPattern[];

// A command as text: the working directory, the program and its arguments quoted as a POSIX
// shell reads them, then the generated configuration.
std::string DescribeCommand(const StartCommand& command);
// The preview of a plan: DescribeCommand with the folder's pattern, or why it cannot start
// (kCannotStart and the failure), followed by kStartWillFail and a warning when there is one.
std::string DescribeStart(const StartPlan& plan);
extern const char kCannotStart[];
extern const char kStartWillFail[];
// A word quoted for a POSIX shell where it needs it, control bytes escaped inside $'...' so
// that a terminal shows them harmlessly (ShellQuote).
std::string ShellWord(const std::string& word);

// Carries out a plan: raises its failure; otherwise starts it, detached, and adds its watch to
// run. A DOS start gets a private folder (removed when DOSBox has ended) and a log of DOSBox's
// output (RunLogDir()), and is watched until DOSBox ends; any other start for watch_seconds.
void ExecuteStart(const StartPlan& plan, Run& run, double watch_seconds);

// Where the logs of DOSBox runs go: $XDG_CACHE_HOME/fnrx32 (~/.cache/fnrx32 when unset);
// the newest kRunLogsKept are kept, each named kRunLogPrefix and the time of its run.
std::string RunLogDir();
constexpr std::size_t kRunLogsKept = 5;
constexpr const char* kRunLogPrefix = "dosbox-";

}  // namespace fnrx
