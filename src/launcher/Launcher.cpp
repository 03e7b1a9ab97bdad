#include "launcher/Launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "FmxUtils.h"
#include "launcher/GameConfig.h"
#include "launcher/Settings.h"
#include "platform/IOError.h"
#include "platform/MemoText.h"
#include "platform/Paths.h"

namespace fnrx {

namespace {

// Capacity of the fingerprint text.
constexpr std::size_t kChexumLength = 7;
// The mask the list gets at start-up (its designed mask is "*.map").
constexpr const char* kMapMask = "*.MAP";

}  // namespace

std::string SizeChexum(const std::string& path) {
  // Non-blocking, so that a special file in the file's place cannot hang the launcher.
  int fd = open(ResolveCase(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) RaiseErrno(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    RaiseErrno(err);
  }
  close(fd);
  // A directory is not a file that can be opened for its size.
  if (S_ISDIR(st.st_mode)) RaiseIOError(kAccessDenied);
  return std::to_string(static_cast<unsigned long long>(st.st_size)).substr(0, kChexumLength);
}

Launcher::Launcher(MainView& view, std::string settings_path)
    : view_(view), settings_path_(std::move(settings_path)) {
  // Every reading of the map list and every user's choice of another map runs the selection
  // change, whichever window shows the list.
  view_.MapList().OnChange = [this] { MapListChange(); };
}

void Launcher::FormCreate() {
  // 1. The settings; a failure keeps what was read before it.
  ReadSettings(state_, settings_path_);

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
    if (FileExists(notes)) LoadNotesIntoMemo(notes);
    state_.MapInfFile = notes;
    ShowChexum(ValueLabel::kMapVal, map);
  }

  // 7. Without the map editor there is nothing to build with.
  if (!FileExists(state_.Duke3DDir + "BUILD.EXE")) view_.DisableBuildButton();
}

void Launcher::FormDestroy() {
  // 1. COMMIT.EXE back under its name, in the game directory.
  if (state_.CommitHidden) {
    SetCurrentDir(state_.Duke3DDir);
    RenameFile(state_.Duke3DDir + "COMMIT.EX_", "COMMIT.EXE");
  }
  // 2. The map out for editing back into the maps directory.
  if (!state_.BuildMap.empty()) ReturnBuildMap();
  // 3. The shown map's notes, also an emptied memo, but only into a file that exists.
  if (FileExists(state_.MapInfFile)) SaveMemoInto(state_.MapInfFile);
  // 4. The settings; a failure above leaves the old file as it was.
  WriteSettings(state_, settings_path_);
}

CommandChoices Launcher::Choices() {
  return CommandChoices{view_.NumPlayerIndex(), view_.UserMapChecked(), view_.MapList().FileName()};
}

std::string Launcher::CommandPreview(Command command) {
  return PreviewCommand(command, state_, Choices());
}

void Launcher::StartButtClick() {
  // 5.-6. The program and its parameters, chosen first so that a program this machine cannot
  // start at all stops the command before any file changes.
  const CommandStart start = LaunchStart(state_, Choices());
  CheckStartable(start);
  // 1. The renames below use bare names in the game directory.
  SetCurrentDir(state_.Duke3DDir);
  // 2. COMMIT.EXE back from Setup's rename.
  if (state_.CommitHidden) {
    RenameFile(state_.Duke3DDir + "COMMIT.EX_", "COMMIT.EXE");
    state_.CommitHidden = false;
  }
  // 3. The edited map back, so that the game gets the edited version.
  if (!state_.BuildMap.empty()) {
    ReturnBuildMap();
    state_.BuildMap.clear();
  }
  // 4. Player count and alias into the game's configuration.
  RewriteGameConfig(state_);
  // 7. Started in the game directory and not waited for.
  StartProgram(start.file, start.params, start.dir, kShowDefault);
}

void Launcher::SetupButtClick() {
  const CommandStart start = SetupStart(state_);
  CheckStartable(start);
  SetCurrentDir(state_.Duke3DDir);
  // The setup program must not find the multiplayer driver; once hidden it stays hidden.
  if (!state_.CommitHidden) {
    RenameFile(state_.Duke3DDir + "COMMIT.EXE", "COMMIT.EX_");
    state_.CommitHidden = true;
  }
  StartProgram(start.file, start.params, start.dir, kShowDefault);
}

void Launcher::BuildButtClick() {
  const std::string name = ExtractFileName(view_.MapList().FileName());
  // The same map again: its working copy may hold edits, so it is neither copied over nor
  // handed to a second editor.
  if (!state_.BuildMap.empty() && state_.BuildMap == name) return;
  const CommandStart start = BuildStart(state_, Choices());
  CheckStartable(start);
  if (!state_.BuildMap.empty()) {
    // Another map is out: its edited copy goes back first.
    ReturnBuildMap();
    state_.BuildMap.clear();
  }
  // The name is recorded only once the copy is there, so a failed copy leaves nothing that a
  // later Launch, Build or exit would try to return.
  CopyToPath(state_.MapsDir + name, state_.Duke3DDir);
  state_.BuildMap = name;
  StartProgram(start.file, start.params, start.dir, kShowDefault);
}

void Launcher::MapListChange() {
  FileListBox& list = view_.MapList();
  // 1. The notes shown until now; an empty memo leaves an older notes file alone.
  SaveNotesIfAny();
  // 2.-4. The notes of the newly selected map (".TXT" with no map selected).
  const std::string map = list.FileName();
  const std::string notes = NotesPathOf(map);
  if (FileExists(notes)) {
    LoadNotesIntoMemo(notes);
  } else {
    view_.SetMemoText(std::string());
  }
  state_.MapInfFile = notes;
  // 5. The map's fingerprint; with no map the last one stays.
  if (FileExists(map)) ShowChexum(ValueLabel::kMapVal, map);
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

void Launcher::LoadNotesIntoMemo(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  const std::string text = MemoTextFromFileBytes(bytes);
  view_.SetMemoText(text);
  const bool partly_shown = bytes.find('\0') != std::string::npos;
  partly_shown_notes_ = partly_shown ? path : std::string();
  partly_shown_text_ = partly_shown ? text : std::string();
}

void Launcher::SaveMemoInto(const std::string& path) {
  const std::string memo = view_.MemoText();
  if (!partly_shown_notes_.empty() && path == partly_shown_notes_ && memo == partly_shown_text_)
    return;
  WriteFileBytes(path, memo);
}

void Launcher::PointMapListAtMapsDir() {
  view_.MapList().SetDirectory(state_.MapsDir);
}

void Launcher::ReturnBuildMap() {
  MoveToPath(state_.Duke3DDir + state_.BuildMap, state_.MapsDir + state_.BuildMap);
}

void Launcher::ShowChexum(ValueLabel label, const std::string& path) {
  view_.SetValueCaption(label, SizeChexum(path));
}

}  // namespace fnrx
