// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/Launcher.h"

#include <utility>

#include "FmxUtils.h"
#include "dosfiles/LauncherError.h"
#include "dosfiles/MemoText.h"
#include "dosfiles/TextFile.h"
#include "launcher/GameConfig.h"
#include "launcher/MapNotes.h"
#include "launcher/NetworkStart.h"
#include "launcher/SessionRecovery.h"
#include "launcher/Settings.h"
#include "launcher/SettingsLocation.h"
#include "os/FileInfo.h"
#include "os/FileReplace.h"
#include "os/IOError.h"
#include "os/Paths.h"

namespace fnrx {

namespace {

// Capacity of the fingerprint text.
constexpr std::size_t kChexumLength = 7;

}  // namespace

std::string SizeChexum(const std::string& path) {
  return std::to_string(OpenedFileSize(path)).substr(0, kChexumLength);
}

Launcher::Launcher(MainView& view, std::string settings_path)
    : view_(view), settings_path_(std::move(settings_path)) {
  // Every reading of the map list and every user's choice of another map runs the selection
  // change, whichever window shows the list.
  view_.MapList().OnChange = [this] { MapListChange(); };
}

Launcher::Launcher(MainView& view, std::function<std::string()> find_settings_path)
    : Launcher(view, std::string()) {
  find_settings_path_ = std::move(find_settings_path);
}

Launcher::~Launcher() {
  if (journal_set_) {
    // Another launcher's record may have become the journal since; that one stays.
    ScratchJournal* current = SetScratchJournal(previous_journal_);
    if (current != &record_) SetScratchJournal(current);
  }
}

const std::string& Launcher::FindSettingsPath() {
  if (settings_path_.empty() && find_settings_path_) settings_path_ = find_settings_path_();
  return settings_path_;
}

void Launcher::FormCreate() {
  // 1. The settings; a failure keeps what was read before it. What a session that did not end
  // left behind is put right before anything else touches it, also after a failure here.
  try {
    ReadSettings(state_, FindSettingsPath());
  } catch (...) {
    RecoverInterruptedSession();
    throw;
  }
  RecoverInterruptedSession();

  // 2. The maps directory and the mask. The list's first use reads the directory that was
  // current when the window was built; each change reads anew and runs the selection change.
  FileListBox& list = view_.MapList();
  list.SetDirectory(state_.MapsDir);
  list.SetMask(kMapMask);

  // 3. Alias and player count; the controls' own handlers run inside these changes.
  view_.SetNameFieldText(state_.PlayerName);
  view_.SelectNumPlayer(static_cast<int>(state_.NumPlayers) - 1);

  // 4. Fingerprints of the game's three script files, in this order.
  ShowChexum(ValueLabel::kUserVal, state_.Duke3DDir + "USER.CON");
  ShowChexum(ValueLabel::kGameVal, state_.Duke3DDir + "GAME.CON");
  ShowChexum(ValueLabel::kDefsVal, state_.Duke3DDir + "DEFS.CON");

  // 5. Nothing is renamed or out for editing at start.
  state_.CommitHidden = false;
  state_.BuildMap.clear();

  // 6. The first map, or no map controls at all.
  if (list.Count() == 0) {
    view_.ClearAndDisableUserMap();
  } else {
    list.SetItemIndex(0);
    const std::string map = list.FileName();
    const std::string notes = NotesPathOf(map);
    // Unlike a selection change, the memo is neither saved nor cleared here.
    const FoundFile found = list.Find(notes);
    if (found.exists && NotesUsable(found.path)) LoadNotesIntoMemo(notes, found.path);
    state_.MapInfFile = notes;
    ShowChexum(ValueLabel::kMapVal, map);
  }

  // 7. Without the map editor there is nothing to build with.
  if (!FileExists(state_.Duke3DDir + "BUILD.EXE")) view_.DisableBuildButton();
}

void Launcher::FormDestroy() {
  // A join still asking its host stops first, and is waited for: nothing it would write into
  // the maps folder may come after the window.
  pending_join_.reset();
  EndRuns();
  // The games' forwardings on the router are being removed aside: given a short while to end
  // before the launcher goes (what a silent router keeps, the next start removes).
  AwaitRouterRemovals();
  // 1. COMMIT.EXE back under its name, in the game directory.
  if (state_.CommitHidden) {
    view_.MapList().Current().Enter(state_.Duke3DDir);
    RenameFile(state_.Duke3DDir + "COMMIT.EX_", state_.Duke3DDir + "COMMIT.EXE");
    record_.ClearHidden();
  }
  // 2. The map out for editing back into the maps directory.
  if (!state_.BuildMap.empty()) ReturnBuildMap();
  // 3. The shown map's notes, also an emptied memo, but only into a file that exists.
  const FoundFile notes = view_.MapList().Find(state_.MapInfFile);
  if (notes.exists) SaveMemoInto(state_.MapInfFile, notes.path);
  // 4. The settings; a failure above leaves the old file as it was. The first write into the
  // user's configuration directory makes the settings' folder there.
  const std::string& settings = FindSettingsPath();
  CreateSettingsFolder(settings);
  WriteSettings(state_, settings);
}

CommandChoices Launcher::Choices() {
  return CommandChoices{view_.NumPlayerIndex(), view_.UserMapChecked(), view_.MapList().FileName(),
                        network_};
}

std::string Launcher::CommandPreview(Command command) {
  return PreviewCommand(command, state_, Choices(), env_);
}

void Launcher::StartButtClick() {
  // A Launch waiting for its host's answer goes on by itself.
  if (pending_join_) return;
  // 5.-6. The program and its parameters, chosen and planned first so that a program this
  // machine cannot start at all stops the command before any file changes. The click makes
  // one plan: the one checked here is the one started.
  CommandChoices choices = Choices();
  const CommandStart start = LaunchStart(state_, choices);
  auto plan = std::make_unique<StartPlan>(PlanCommandStart(start, env_));
  CheckStartable(start, *plan, *starter_);
  // So are a network game's checks (a host's port, a join's host looked up and asked): a
  // refusal or a cancelled wait leaves everything as it was. DOSBox gets the address found.
  if (!CheckNetworkBeforeStart(start, *plan, view_, resolver_, &choices.network)) return;
  // A name looked up becomes the address found: only the plan's network lines change.
  if (!(choices.network == start.network)) PlanNetwork(*plan, choices.network);
  const ExchangeRole role = ExchangeRoleFor(state_, choices);
  if (role.kind == ExchangeRole::Kind::kJoin) {
    // Before any file step: the host may play another map or have other scripts.
    pending_join_ = std::make_unique<PendingJoin>(role.address, role.port, state_.Duke3DDir,
                                                  state_.MapsDir, choices);
    pending_plan_ = std::move(plan);
    return;
  }
  RunLaunch(start, *plan, choices, role, std::string());
}

void Launcher::ContinueLaunch() {
  if (!pending_join_ || !pending_join_->Ready()) return;
  // Taken out before its answer, which raises what the asking raised: a join ends here either
  // way, and is never answered a second time with nothing.
  const std::unique_ptr<PendingJoin> join = std::move(pending_join_);
  std::unique_ptr<StartPlan> plan = std::move(pending_plan_);
  const JoinPlan answer = join->Result();
  CommandChoices choices = join->Choices();
  if (answer.outcome == JoinPlan::Outcome::kRefused) throw ELauncherError(answer.refusal);
  // The host's tunnel answered, its launcher did not: most often a router that forwards only
  // UDP. Both would then play maps of their own without knowing it, so the player decides.
  if (answer.outcome == JoinPlan::Outcome::kAsBefore &&
      !view_.AskGoOn(HostLauncherSilentText(choices.network.port), kPlayOwnMap))
    return;
  if (answer.outcome == JoinPlan::Outcome::kPlay &&
      (choices.user_map != !answer.map_path.empty() || choices.map_file != answer.map_path)) {
    // The host's map, whatever was selected here. The click's plan was made and checked on the
    // player's own choice, before anything was asked or received, so that a start that cannot
    // happen asks no host and receives no map; the host's map is an input only its answer
    // brings. The plan is made for it now, once, and checked (the map, the program) before
    // the first file step; its network lines are the click's (the address found).
    choices.user_map = !answer.map_path.empty();
    choices.map_file = answer.map_path;
    const CommandStart start = LaunchStart(state_, choices);
    plan = std::make_unique<StartPlan>(PlanCommandStart(start, env_));
    CheckStartable(start, *plan, *starter_);
  }
  RunLaunch(LaunchStart(state_, choices), *plan, choices, ExchangeRole(), answer.info);
}

void Launcher::UseRouter(const PortMappingConfig& config, bool remove_leftovers) {
  router_config_ = config;
  leftover_ports_.reset();
  if (remove_leftovers) leftover_ports_ = std::make_unique<LeftoverRouterPorts>(config);
}

std::vector<std::string> Launcher::PollRuns() {
  std::vector<std::string> failures;
  // Taken out first: a caller may show a failure in a loop of its own that polls again.
  std::vector<std::unique_ptr<Run>> runs = std::move(runs_);
  runs_.clear();
  std::vector<std::unique_ptr<Run>> still;
  for (std::unique_ptr<Run>& run : runs) {
    for (std::string& failure : run->Poll()) failures.push_back(std::move(failure));
    if (!run->Ended()) still.push_back(std::move(run));
  }
  for (std::unique_ptr<Run>& run : runs_) still.push_back(std::move(run));
  runs_ = std::move(still);
  return failures;
}

bool Launcher::WatchingRuns() const {
  for (const std::unique_ptr<Run>& run : runs_)
    if (run->Watching()) return true;
  return false;
}

bool Launcher::HasRunningRuns() const {
  for (const std::unique_ptr<Run>& run : runs_)
    if (run->Running()) return true;
  return false;
}

void Launcher::EndRuns() {
  std::vector<std::unique_ptr<Run>> runs = std::move(runs_);
  runs_.clear();
  for (std::unique_ptr<Run>& run : runs) run->End();
}

void Launcher::StartRun(const StartPlan& plan, std::unique_ptr<Run> run) {
  StartProgram(*starter_, plan, *run);
  if (run->HasWatch() || run->HasParts()) runs_.push_back(std::move(run));
}

void Launcher::RunLaunch(const CommandStart& start, const StartPlan& plan,
                         const CommandChoices& choices, const ExchangeRole& role,
                         const std::string& info) {
  // 1. The game directory becomes the folder bare names are taken in (the process's own current
  // directory stays where it is: worker threads may be reading files meanwhile).
  view_.MapList().Current().Enter(state_.Duke3DDir);
  // 2. COMMIT.EXE back from Setup's rename.
  if (state_.CommitHidden) {
    RenameFile(state_.Duke3DDir + "COMMIT.EX_", state_.Duke3DDir + "COMMIT.EXE");
    state_.CommitHidden = false;
    record_.ClearHidden();
  }
  // 3. The edited map back, so that the game gets the edited version.
  if (!state_.BuildMap.empty()) {
    ReturnBuildMap();
    state_.BuildMap.clear();
  }
  // 4. Player count and alias into the game's configuration.
  RewriteGameConfig(state_);
  // A hosted game describes itself from now until it ends: the map as step 3 left it. What an
  // earlier game of this launcher owns (its server at the same port) gives way to this one.
  // The same goes for an earlier game's forwardings on the router.
  auto run = std::make_unique<Run>();
  std::string exchange_note;
  if (role.kind == ExchangeRole::Kind::kHost || start.network.mode == DosNetworkMode::kHost)
    for (const std::unique_ptr<Run>& earlier : runs_) earlier->StopParts();
  if (role.kind == ExchangeRole::Kind::kHost) {
    std::shared_ptr<ExchangeServer> server;
    exchange_note = StartHostExchange(state_, choices, role.port, &server);
    if (server) run->Attach(std::make_unique<ExchangePart>(std::move(server)));
  }
  // A hosted game asks the router to forward its ports, aside; the answer comes by itself.
  // The forwardings are a part of the game's run, removed when it ends.
  if (const std::shared_ptr<PortMappingSet> ports =
          OpenRouterPorts(plan, router_config_, router_sink_))
    run->Attach(std::make_unique<RouterPortsPart>(ports));
  // 7. Started in the game directory and not waited for; the exchange lives as long as it.
  StartRun(plan, std::move(run));
  if (!exchange_note.empty()) view_.ShowMessage(exchange_note);
  if (!info.empty()) view_.ShowMessage(info);
}

void Launcher::SetupButtClick() {
  const CommandStart start = SetupStart(state_);
  const StartPlan plan = PlanCommandStart(start, env_);
  CheckStartable(start, plan, *starter_);
  view_.MapList().Current().Enter(state_.Duke3DDir);
  // The setup program must not find the multiplayer driver; once hidden it stays hidden.
  if (!state_.CommitHidden) {
    // Recorded before the rename (which keeps the file), so a kill right after it still
    // leaves a record of it.
    HiddenFileEntry hidden;
    const std::string program = ExpandFileName(ResolveCase(state_.Duke3DDir + "COMMIT.EXE"));
    if (IdentifyFile(program, false, hidden.file)) {
      hidden.hidden = ExpandFileName(state_.Duke3DDir + "COMMIT.EX_");
      hidden.back = ExpandFileName(state_.Duke3DDir + "COMMIT.EXE");
      record_.SetHidden(hidden);
    }
    try {
      RenameFile(state_.Duke3DDir + "COMMIT.EXE", state_.Duke3DDir + "COMMIT.EX_");
    } catch (...) {
      record_.ClearHidden();
      throw;
    }
    state_.CommitHidden = true;
  }
  StartRun(plan, std::make_unique<Run>());
}

void Launcher::BuildButtClick() {
  const std::string name = ExtractFileName(view_.MapList().FileName());
  // The same map again: its working copy may hold edits, so it is neither copied over nor
  // handed to a second editor.
  if (!state_.BuildMap.empty() && state_.BuildMap == name) return;
  const CommandStart start = BuildStart(state_, Choices());
  const StartPlan plan = PlanCommandStart(start, env_);
  CheckStartable(start, plan, *starter_);
  if (!state_.BuildMap.empty()) {
    // Another map is out: its edited copy goes back first.
    ReturnBuildMap();
    state_.BuildMap.clear();
  }
  // The map as it is before the copy, so that the next start can tell whether it is still
  // the map the edit belongs onto.
  FileIdentity home_was;
  IdentifyFile(ResolveCase(state_.MapsDir + name), true, home_was);
  // The name is recorded only once the copy is there, so a failed copy leaves nothing that a
  // later Launch, Build or exit would try to return.
  CopyToPath(state_.MapsDir + name, state_.Duke3DDir);
  state_.BuildMap = name;
  RecordMapOut(name, home_was);
  StartRun(plan, std::make_unique<Run>());
}

void Launcher::MapListChange() {
  FileListBox& list = view_.MapList();
  // 1. The notes shown until now; an empty memo leaves an older notes file alone.
  SaveNotesIfAny();
  // 2.-4. The notes of the newly selected map (".TXT" with no map selected).
  // Each name is looked up once, in the names the list read (the folder is read again only
  // when it changed since), and the file that is there is read by the name found.
  const std::string map = list.FileName();
  const std::string notes = NotesPathOf(map);
  const FoundFile found_notes = list.Find(notes);
  if (found_notes.exists && NotesUsable(found_notes.path)) {
    LoadNotesIntoMemo(notes, found_notes.path);
  } else {
    view_.SetMemoText(std::string());
  }
  state_.MapInfFile = notes;
  // 5. The map's fingerprint; with no map the last one stays.
  const FoundFile found_map = list.Find(map);
  if (found_map.exists) ShowChexum(ValueLabel::kMapVal, found_map.path);
}

void Launcher::NumPlayerClick() {
  state_.NumPlayers = static_cast<uint8_t>(view_.NumPlayerIndex() + 1);
}

void Launcher::NameFieldChange() {
  state_.SetPlayerName(view_.NameFieldText());
}

void Launcher::SaveNotesIfAny() {
  const std::string memo = view_.MemoText();
  if (MemoLineCount(memo) >= 1) SaveMemoInto(state_.MapInfFile);
}

void Launcher::LoadNotesIntoMemo(const std::string& path, const std::string& found) {
  // A relative name is read in the current folder; a refusal names it as it was given.
  std::string bytes;
  try {
    bytes = ReadFileBytes(view_.MapList().Current().Resolve(found));
  } catch (const EFOpenError&) {
    throw EFOpenError(found);
  }
  const std::string text = MemoTextFromFileBytes(bytes);
  // Lone line ends become CR LF, so the text can outgrow a file that fitted.
  if (text.size() > kMemoCapacity) throw ELauncherError(kMemoCapacityMessage);
  view_.SetMemoText(text);
  const bool partly_shown = bytes.find('\0') != std::string::npos;
  partly_shown_notes_ = partly_shown ? path : std::string();
  partly_shown_text_ = partly_shown ? text : std::string();
}

void Launcher::SaveMemoInto(const std::string& path, const std::string& found) {
  if (!NotesUsable(found.empty() ? path : found)) return;
  const std::string memo = view_.MemoText();
  if (!partly_shown_notes_.empty() && path == partly_shown_notes_ && memo == partly_shown_text_)
    return;
  // A relative name (".TXT" with no map selected) is written in the current folder; a refusal
  // names it as it was given.
  const std::string& name = found.empty() ? path : found;
  try {
    WriteFileBytes(view_.MapList().Current().Resolve(name), memo);
  } catch (const EFCreateError&) {
    throw EFCreateError(name);
  }
}

void Launcher::PointMapListAtMapsDir() {
  view_.MapList().SetDirectory(state_.MapsDir);
}

void Launcher::ReturnBuildMap() {
  MoveToPath(state_.Duke3DDir + state_.BuildMap, state_.MapsDir + state_.BuildMap);
  record_.ClearMapOut();
}

void Launcher::RecordMapOut(const std::string& name, const FileIdentity& home_was) {
  // Only a safety net: a record that cannot be kept costs no Build.
  MapOutEntry entry;
  entry.working = ExpandFileName(ResolveCase(state_.Duke3DDir + name));
  entry.home = ExpandFileName(ResolveCase(state_.MapsDir + name));
  entry.home_was = home_was;
  if (IdentifyFile(entry.working, true, entry.copy)) record_.SetMapOut(entry);
}

bool Launcher::NotesUsable(const std::string& path) {
  const std::string whole = view_.MapList().Current().Resolve(path);
  if (!NotesFileRefused(whole)) return true;
  if (refused_notes_told_.insert(ExpandFileName(whole)).second)
    view_.ShowMessage("The notes file " + path +
                      " is a link or not a regular file: its notes are neither shown nor saved.");
  return false;
}

void Launcher::RecoverInterruptedSession() {
  if (record_.IsOpen()) return;
  try {
    const std::string folder = LauncherStateFolder();
    if (folder.empty()) return;
    if (record_.Open(folder) && !journal_set_) {
      previous_journal_ = SetScratchJournal(&record_);
      journal_set_ = true;
    }
    for (const std::string& said : RecoverLeftSessions(folder, record_.Name()))
      view_.ShowMessage(said);
  } catch (const std::exception& e) {
    view_.ShowMessage(e.what());
  }
}

void Launcher::ShowChexum(ValueLabel label, const std::string& path) {
  view_.SetValueCaption(label, SizeChexum(path));
}

}  // namespace fnrx
