// The launcher's logic: start-up and shut-down, the Launch, Setup and Build commands, and the
// map list's selection change. It owns the launcher state and works on the main window through
// MainView. Every failure raises an error that ends the running command at that step.
#pragma once

#include <string>

#include "launcher/Commands.h"
#include "launcher/LauncherState.h"
#include "launcher/MainView.h"

namespace fnrx {

class Launcher {
 public:
  // settings_path: where the settings file is read and written. The view's map list must
  // exist already: its OnChange is set here to run MapListChange.
  Launcher(MainView& view, std::string settings_path);

  LauncherState& State() { return state_; }
  const LauncherState& State() const { return state_; }
  const std::string& SettingsPath() const { return settings_path_; }

  // Start-up (the main window's creation) and shut-down (its destruction).
  void FormCreate();
  void FormDestroy();

  // Commands.
  void StartButtClick();  // Launch
  void SetupButtClick();  // Setup
  void BuildButtClick();  // Build
  void MapListChange();   // the map list's selection changed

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

 private:
  // The window's choices the commands read.
  CommandChoices Choices();
  void ReturnBuildMap();
  void ShowChexum(ValueLabel label, const std::string& path);
  // Loads a notes file into the memo and remembers whether the memo could show all of it.
  void LoadNotesIntoMemo(const std::string& path);
  // Saves the memo into a notes file, unless that would only cut the file short: a memo still
  // holding what was loaded from a file that had more than the memo shows (bytes after a NUL)
  // is left unsaved, so merely looking at such notes never loses their tail.
  void SaveMemoInto(const std::string& path);

  MainView& view_;
  LauncherState state_;
  std::string settings_path_;
  // The notes file whose text the memo shows only in part, and that text as loaded.
  std::string partly_shown_notes_;
  std::string partly_shown_text_;
};

// The size fingerprint: the file's size in decimal, cut to its first 7 characters. Raises the
// I/O error of a file that cannot be opened.
std::string SizeChexum(const std::string& path);

}  // namespace fnrx
