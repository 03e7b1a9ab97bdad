// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's logic: start-up and shut-down, the Launch, Setup and Build commands, and the
// map list's selection change. It owns the launcher state and works on the main window through
// MainView. Every failure raises an error that ends the running command at that step.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launcher/Commands.h"
#include "launcher/LauncherState.h"
#include "launcher/MainView.h"
#include "launcher/NetGameExchange.h"
#include "launcher/RouterPorts.h"
#include "launcher/SessionRecord.h"
#include "netplay/NetworkCheck.h"
#include "start/Run.h"
#include "start/StartPlan.h"

namespace fnrx {

class Launcher {
 public:
  // settings_path: where the settings file is read and written. The view's map list must
  // exist already: its OnChange is set here to run MapListChange.
  Launcher(MainView& view, std::string settings_path);
  // The settings file's path is found by find_settings_path when start-up reads the settings
  // (a failure to find it fails that first step, and the window still opens) and, if it was
  // not found then, again when shut-down writes them.
  Launcher(MainView& view, std::function<std::string()> find_settings_path);
  // Ends this session's record: kept for the next start only when something is still out.
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  LauncherState& State() { return state_; }
  const LauncherState& State() const { return state_; }
  const std::string& SettingsPath() const { return settings_path_; }

  // What the commands start with: the launcher's own system starter (SystemStarter) unless
  // the program entry or a test hands in another (which must outlive the launcher).
  void UseStarter(ProgramStarter& starter) { starter_ = &starter; }
  // The process's environment the commands and the preview plan with: as it was when the
  // launcher was made, unless the program entry or a test hands in another.
  void UseStartEnvironment(const StartEnvironment& env) { env_ = env; }
  // The network game the commands plan for (this computer only until the window sets one).
  const DosNetworkChoice& Network() const { return network_; }
  void SetNetwork(const DosNetworkChoice& network) { network_ = network; }
  // How a join's host name is looked up before Launch: the system's lookup unless a test hands
  // in another.
  void UseResolver(HostResolver resolver) { resolver_ = std::move(resolver); }

  // How a hosted game asks the player's router to forward its ports (nothing is asked until
  // the program entry or a test hands a configuration in); handing one in also removes, aside,
  // what launchers killed before left on the router. on_report gets what became of each
  // question, from a thread of the question's own. remove_leftovers false: the caller removes
  // them itself (the program entry does, before anything may wait for the player).
  void UseRouter(const PortMappingConfig& config, bool remove_leftovers = true);
  const PortMappingConfig& RouterConfig() const { return router_config_; }
  void OnRouterReport(PortMappingSet::ReportSink on_report) { router_sink_ = std::move(on_report); }

  // Start-up (the main window's creation) and shut-down (its destruction).
  void FormCreate();
  void FormDestroy();

  // Commands.
  void StartButtClick();  // Launch
  void SetupButtClick();  // Setup
  void BuildButtClick();  // Build
  void MapListChange();   // the map list's selection changed

  // A joining Launch first asks the host's launcher about its game, in a worker; the Launch
  // is pending until the answer is there, and the window then calls ContinueLaunch (which does
  // nothing while the answer is still out).
  bool LaunchPending() const { return pending_join_ != nullptr; }
  // Whether the host of a pending Launch has answered (or its question ended).
  bool LaunchAnswered() const { return pending_join_ && pending_join_->Ready(); }
  void ContinueLaunch();

  // The games this launcher started, each with what it owns (Run.h). The window polls them:
  // the failures reported since the last poll; runs whose programs have ended are ended and
  // let go.
  std::vector<std::string> PollRuns();
  // True while a started program's watch may still report a failure.
  bool WatchingRuns() const;
  // True while a started program is known to run (its end is still to be noticed).
  bool HasRunningRuns() const;
  // Ends every run now (shut-down): what each owns is stopped; the programs go on.
  void EndRuns();

  // What a command would start with the window's current choices (or why nothing); touches
  // no file.
  std::string CommandPreview(Command command);

  // Handlers of the window's own controls that change the state.
  void NumPlayerClick();   // NumPlayers = selected index + 1 (8 bits)
  void NameFieldChange();  // PlayerName = first 10 characters of the alias field

  // Saves the memo into MapInfFile when the memo has at least one line.
  void SaveNotesIfAny();
  // Points the map list at MapsDir (the settings dialog's last step).
  void PointMapListAtMapsDir();

  // This session's record of what it made and has not put back yet (SessionRecord.h): the
  // map out for editing, Setup's rename of COMMIT.EXE, its scratch files.
  const SessionRecord& Record() const { return record_; }

 private:
  // Starts this session's record in the user's state folder and puts right what sessions
  // that did not end (a kill, a crash) left behind, as their own records name it and only
  // where it can prove the file is still the one they made (SessionRecovery.h). Each thing
  // moved, kept or left alone is told to the player once; then those records are forgotten.
  // Without a usable state folder no record is kept and nothing is recovered.
  void RecoverInterruptedSession();
  // Records the map out for editing once Build's copy is there; home_was: the map before it
  // was copied.
  void RecordMapOut(const std::string& name, const FileIdentity& home_was);
  // The window's choices the commands read.
  CommandChoices Choices();
  // Launch's steps from the first file step on, with the choices given, ending with the start
  // of plan (the plan of start, as it was checked); a hosted game's map exchange runs from
  // just before the start until the game ends. info: what the player is told once the game is
  // started ("" nothing).
  void RunLaunch(const CommandStart& start, const StartPlan& plan, const CommandChoices& choices,
                 const ExchangeRole& role, const std::string& info);
  // Starts plan as the run run (which may own parts already) and keeps the run while it has
  // anything to watch or own.
  void StartRun(const StartPlan& plan, std::unique_ptr<Run> run);
  void ReturnBuildMap();
  // True when the notes file may be shown and saved; one that is a link or not a regular
  // file is neither, and the player is told so once.
  bool NotesUsable(const std::string& path);
  void ShowChexum(ValueLabel label, const std::string& path);
  // The settings file's path, found now unless it is known already.
  const std::string& FindSettingsPath();
  // Loads the notes file path, found on disk as found, into the memo and remembers whether
  // the memo could show all of it.
  void LoadNotesIntoMemo(const std::string& path, const std::string& found);
  // Saves the memo into a notes file, unless that would only cut the file short: a memo still
  // holding what was loaded from a file that had more than the memo shows (bytes after a NUL)
  // is left unsaved, so merely looking at such notes never loses their tail.
  // found: the file's name as already found on disk, if it was looked up.
  void SaveMemoInto(const std::string& path, const std::string& found = std::string());

  MainView& view_;
  LauncherState state_;
  std::string settings_path_;
  std::function<std::string()> find_settings_path_;
  SystemStarter system_starter_;
  ProgramStarter* starter_ = &system_starter_;
  StartEnvironment env_ = StartEnvironmentOfProcess();
  DosNetworkChoice network_;
  HostResolver resolver_;  // empty: the system's lookup
  // The notes file whose text the memo shows only in part, and that text as loaded.
  std::string partly_shown_notes_;
  std::string partly_shown_text_;
  // The refused notes files the player has been told about (full paths).
  std::set<std::string> refused_notes_told_;
  SessionRecord record_;
  bool journal_set_ = false;
  ScratchJournal* previous_journal_ = nullptr;
  // A join whose host is being asked, and the plan its click made and checked.
  std::unique_ptr<PendingJoin> pending_join_;
  std::unique_ptr<StartPlan> pending_plan_;
  // The games started, oldest first. A run nobody can watch (the start could not be tried, or
  // a starter that only records) lives until the next hosted game or the shut-down.
  std::vector<std::unique_ptr<Run>> runs_;
  // What the router is asked for a hosted game (its forwardings are a part of that game's run).
  PortMappingConfig router_config_ = NoRouterConfig();
  PortMappingSet::ReportSink router_sink_;
  std::unique_ptr<LeftoverRouterPorts> leftover_ports_;
};

// The size fingerprint: the file's size in decimal, cut to its first 7 characters. Raises the
// I/O error of a file that cannot be opened.
std::string SizeChexum(const std::string& path);

}  // namespace fnrx
