// SPDX-License-Identifier: GPL-3.0-or-later
#include "start/StartPlan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "dosfiles/LauncherError.h"
#include "maps/MapFactsText.h"
#include "os/FileInfo.h"
#include "os/FolderTree.h"
#include "os/IOError.h"
#include "os/NameIndex.h"
#include "os/Paths.h"
#include "os/RunLog.h"
#include "os/UserDirs.h"
#include "start/Run.h"
#include "start/RunWatch.h"

namespace fnrx {

const char kDosFolderPattern[] = "fnrx32-dosbox-XXXXXX";
const char kCannotStart[] = "Nothing can be started: ";
const char kStartWillFail[] = "The start will fail: ";

namespace {

// The arguments of a parameter text: split by the Windows rules, except that the longest run
// of words naming a file (relative names taken in dir) is one argument as it stands.
std::vector<std::string> GroupArguments(const std::string& params, const std::string& dir,
                                        const std::vector<std::string>& will_exist,
                                        NameIndex& index) {
  // A relative folder is made whole once here, not once for each run of words tried.
  FileRuns runs(params, dir.empty() || dir[0] == kPathSep ? dir : ExpandFileName(dir), will_exist,
                index);
  const std::vector<std::pair<std::size_t, std::size_t>>& words = runs.Words();
  std::vector<std::string> args;
  std::size_t plain_from = 0;  // params from here on are not grouped yet
  for (std::size_t w = 0; w < words.size();) {
    const std::size_t begin = words[w].first;
    std::string file;
    const std::size_t last = runs.LongestFrom(w, &file);
    if (last == words.size()) {
      ++w;
      continue;
    }
    for (std::string& arg : SplitCommandLine(params.substr(plain_from, begin - plain_from)))
      args.push_back(std::move(arg));
    args.push_back(params.substr(begin, words[last].second - begin));
    plain_from = words[last].second;
    w = last + 1;
  }
  for (std::string& arg : SplitCommandLine(params.substr(plain_from)))
    args.push_back(std::move(arg));
  return args;
}

std::vector<std::string> ExpandedAll(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& path : paths) out.push_back(ExpandFileName(path));
  return out;
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = ShellWord(program);
  for (const std::string& arg : args) line += " " + ShellWord(arg);
  return line;
}

// The player's own DOSBox configuration in the home folder home, when there is a readable one.
std::string UserDosBoxConf(const std::string& home) {
  if (home.empty() || home[0] != '/') return std::string();
  const std::string user_conf = IncludeTrailingSeparator(home) + kDosBoxUserConf;
  if (IsReadableRegularFile(user_conf)) return user_conf;
  return std::string();
}

// The network part of a plan that cannot start: the failure is what the start raises, but a
// caller that checks the network before it still learns what the game would host or join.
// A choice that must not reach DOSBox leaves it empty (the failure comes first).
DosNetworkPart NetworkPartBeside(const StartPlan& plan, const std::string& dir,
                                 const DosNetworkChoice& network) {
  try {
    return DosNetworkPartFor(plan.file, dir, network);
  } catch (const ELauncherError&) {
    return DosNetworkPart();
  }
}

void StartDos(const StartPlan& plan, Run& run) {
  if (!DirectoryExists(plan.dir)) return;  // nothing to run it in: as a program that cannot start

  const std::string folder = MakeUniqueFolder(plan.temp_base + "/" + kDosFolderPattern);
  StartCommand command;
  try {
    MakeLink(plan.dir, folder + "/C");
    if (!plan.dos.aliases.empty()) {
      MakeFolder(folder + "/D");
      for (const auto& alias : plan.dos.aliases)
        MakeLink(alias.second, folder + "/D/" + alias.first);
    }
    MakeFolder(folder + "/" + kDosReportDrive);
    command = RenderStart(plan, folder);
    WriteNewFile(command.config_path, command.config);
    if (!command.network_config_path.empty())
      WriteNewFile(command.network_config_path, command.network_config);
  } catch (...) {
    RemoveDosFolder(folder.c_str());
    throw;
  }

  // The output of DOSBox goes into a log: in the cache folder, else beside the private
  // folders, in a folder of the player's own. Without any, DOSBox still starts.
  std::string log_path;
  int log_fd = OpenNewRunLog(RunLogDir(), kRunLogPrefix, kRunLogsKept, &log_path);
  if (log_fd < 0)
    log_fd = OpenNewRunLog(plan.temp_base + "/fnrx32-logs-" + std::to_string(UserId()),
                           kRunLogPrefix, kRunLogsKept, &log_path);
  if (log_fd < 0) log_path.clear();

  WatchedSpawn options;
  options.after = RemoveDosFolder;
  options.after_arg = folder.c_str();
  options.log_fd = log_fd;
  options.report_file = folder + "/" + kDosReportDrive + "/" + kDosReportHostName;
  const int fd = SpawnWatched(command.program, command.args, command.dir, options);
  CloseRunLog(log_fd);
  if (fd < 0) {
    RemoveDosFolder(folder.c_str());
    throw ELauncherError("DOSBox could not be started");
  }
  run.Watch(std::make_unique<RunWatch>(fd, plan.what, -1.0, true, log_path));
}

StartPlan PlanAnyStart(const std::string& file, const std::string& params, const std::string& dir,
                       const DosNetworkChoice& network, const StartEnvironment& env,
                       const LaterFiles& later);
StartPlan PlanWindowsStart(const std::string& file, const std::string& params,
                           const std::string& dir, const std::string& path_list,
                           const LaterFiles& later, NameIndex& index);
StartPlan PlanDosStart(const std::string& file, const std::string& params, const std::string& dir,
                       const DosNetworkChoice& network, const StartEnvironment& env,
                       const LaterFiles& later, NameIndex& index);

}  // namespace

std::string ShellWord(const std::string& word) {
  return ShellQuote(word);
}

StartPlan PlanStart(const std::string& file, const std::string& params, const std::string& dir,
                    const DosNetworkChoice& network, const StartEnvironment& env,
                    const LaterFiles& later) {
  StartPlan plan = PlanAnyStart(file, params, dir, network, env, later);
  plan.from = StartPlan::Inputs{file, params, dir, network};
  return plan;
}

void PlanNetwork(StartPlan& plan, const DosNetworkChoice& network) {
  plan.from.network = network;
  // Only a DOS plan gets network lines, and not one whose folder is missing.
  if (plan.kind != ProgramKind::kDos || !plan.warning.empty()) return;
  plan.network = plan.failure.empty() ? DosNetworkPartFor(plan.file, plan.dir, network)
                                      : NetworkPartBeside(plan, plan.dir, network);
}

namespace {

StartPlan PlanAnyStart(const std::string& file, const std::string& params, const std::string& dir,
                       const DosNetworkChoice& network, const StartEnvironment& env,
                       const LaterFiles& later) {
  StartPlan plan;
  if (file.empty()) {
    plan.failure = "No program is named";
    return plan;
  }
  // Every name the plan tries is looked up through one index, so that each directory is read
  // once however many runs of words are tried in it.
  NameIndex index;
  // The program's path is taken relative to the launcher's current directory, before the
  // program's own working directory applies.
  plan.file = index.ResolveCase(ExpandFileName(file));
  const std::string header = later.program_from.empty() ? plan.file : later.program_from;
  plan.kind = ClassifyProgram(header);
  plan.dir = dir;
  const std::vector<std::string> will_exist = ExpandedAll(later.files);

  switch (plan.kind) {
    case ProgramKind::kMissing:
      plan.warning = "the program " + plan.file + " does not exist";
      [[fallthrough]];
    case ProgramKind::kUnknown:
    case ProgramKind::kNative: {
      const PathStatus status =
          plan.kind == ProgramKind::kUnknown ? StatusOf(header) : PathStatus();
      if (status.IsRegularFile() && !status.MarkedExecutable()) {
        plan.failure = "The program " + plan.file +
                       " cannot be started: it is not marked executable and is neither a DOS "
                       "nor a Windows program";
        return plan;
      }
      const std::string root = dir.empty() ? GetCurrentDir() : dir;
      plan.runner = plan.file;
      plan.args = GroupArguments(params, root, will_exist, index);
      plan.what = CommandLine(plan.runner, plan.args);
      return plan;
    }
    case ProgramKind::kWindows:
      return PlanWindowsStart(plan.file, params, dir, env.path, later, index);
    case ProgramKind::kDos:
      break;
  }
  return PlanDosStart(plan.file, params, dir, network, env, later, index);
}

StartPlan PlanWindowsStart(const std::string& file, const std::string& params,
                           const std::string& dir, const std::string& path_list,
                           const LaterFiles& later, NameIndex& index) {
  StartPlan plan;
  plan.kind = ProgramKind::kWindows;
  plan.file = file;
  plan.dir = dir;
  plan.runner = FindOnPath("wine", path_list);
  if (plan.runner.empty()) {
    plan.failure = kNeedWine;
    return plan;
  }
  const std::string root = dir.empty() ? GetCurrentDir() : dir;
  plan.args = {plan.file};
  for (std::string& arg : GroupArguments(params, root, ExpandedAll(later.files), index))
    plan.args.push_back(std::move(arg));
  plan.what = CommandLine(plan.runner, plan.args);
  return plan;
}

StartPlan PlanDosStart(const std::string& file, const std::string& params, const std::string& dir,
                       const DosNetworkChoice& network, const StartEnvironment& env,
                       const LaterFiles& later, NameIndex& index) {
  StartPlan plan;
  plan.kind = ProgramKind::kDos;
  plan.file = file;
  plan.dir = dir;
  plan.runner = FindOnPath("dosbox", env.path);
  if (plan.runner.empty()) {
    plan.failure = kNeedDosBox;
    plan.network = NetworkPartBeside(plan, dir, network);
    return plan;
  }
  plan.temp_base = DosTempBase(env.tmpdir);
  std::string root = dir.empty() ? GetCurrentDir() : ExpandFileName(dir);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  plan.dir = root;
  if (!DirectoryExists(root)) {
    plan.warning = "the folder " + root + " does not exist";
    return plan;
  }
  try {
    plan.dos = PlanDosRun(plan.file, params, root, ExpandedAll(later.files), &index);
  } catch (const ELauncherError& e) {
    plan.failure = e.what();
    plan.network = NetworkPartBeside(plan, root, network);
    return plan;
  }
  plan.user_conf = UserDosBoxConf(env.home);
  plan.network = DosNetworkPartFor(plan.file, root, network);
  plan.what =
      "DOSBox: " + plan.dos.program + (plan.dos.params.empty() ? "" : " ") + plan.dos.params;
  return plan;
}

}  // namespace

StartCommand RenderStart(const StartPlan& plan, const std::string& folder) {
  StartCommand command;
  command.program = plan.runner;
  command.args = plan.args;
  command.dir = plan.dir;
  if (plan.kind != ProgramKind::kDos) return command;
  command.config_path = folder + "/dosbox.conf";
  command.config = DosBoxConfig(folder + "/C", folder + "/D", plan.dos,
                                folder + "/" + kDosReportDrive, plan.network);
  // Ours first: DOSBox runs the [autoexec] sections of all its configuration files one after
  // the other, and ours ends with "exit", so the player's own start-up lines never run while
  // the player's settings (display, sound, speed) still apply.
  command.args = {"-conf", command.config_path};
  if (!plan.user_conf.empty()) {
    command.args.push_back("-conf");
    command.args.push_back(plan.user_conf);
  }
  // The last file read decides a setting: the network sections come again after the player's.
  if (!plan.network.config.empty()) {
    command.network_config_path = folder + "/network.conf";
    command.network_config = plan.network.config;
    command.args.push_back("-conf");
    command.args.push_back(command.network_config_path);
  }
  return command;
}

std::string DescribeCommand(const StartCommand& command) {
  std::string text =
      "cd " + ShellWord(command.dir) + "\n" + CommandLine(command.program, command.args) + "\n";
  if (!command.config_path.empty()) text += "\n" + command.config_path + ":\n" + command.config;
  if (!command.network_config_path.empty())
    text += "\n" + command.network_config_path + ":\n" + command.network_config;
  return text;
}

std::string DescribeStart(const StartPlan& plan) {
  if (!plan.failure.empty()) return kCannotStart + plan.failure + ".\n";
  std::string text;
  try {
    text = DescribeCommand(RenderStart(plan, plan.temp_base + "/" + kDosFolderPattern));
  } catch (const ELauncherError& e) {
    return kCannotStart + std::string(e.what()) + ".\n";
  }
  if (!plan.warning.empty()) text += "\n" + std::string(kStartWillFail) + plan.warning + ".\n";
  return text;
}

void ExecuteStart(const StartPlan& plan, Run& run, double watch_seconds) {
  if (!plan.failure.empty()) throw ELauncherError(plan.failure);
  if (plan.kind == ProgramKind::kDos) {
    StartDos(plan, run);
    return;
  }
  const int fd = SpawnWatched(plan.runner, plan.args, plan.dir, WatchedSpawn());
  // A start that could not even be tried reports nothing, as before.
  if (fd < 0) return;
  run.Watch(std::make_unique<RunWatch>(fd, plan.what, watch_seconds, false, std::string()));
}

std::string RunLogDir() {
  const std::string cache = UserCacheHome();
  return cache.empty() ? std::string() : cache + "fnrx32";
}

StartEnvironment StartEnvironmentOfProcess() {
  const auto value = [](const char* name) {
    const char* text = std::getenv(name);
    return text ? std::string(text) : std::string();
  };
  StartEnvironment env;
  env.home = value("HOME");
  // Without PATH, programs are looked for where a shell would look.
  env.path = std::getenv("PATH") ? value("PATH") : "/usr/local/bin:/usr/bin:/bin";
  env.tmpdir = value("TMPDIR");
  return env;
}

}  // namespace fnrx
