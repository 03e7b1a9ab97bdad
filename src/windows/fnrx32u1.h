// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: player count, alias, fingerprints, the Launch and Setup buttons and the map
// workshop. It owns the launcher's logic and is the view that logic reads and changes.
#pragma once

#include <QMainWindow>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/FileListBox.h"
#include "launcher/Launcher.h"
#include "launcher/MainView.h"
#include "windows/FieldText.h"
#include "windows/WaitNote.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QTimer;
class TAbout;
class TNetwork;
class TSettings;
namespace fnrx {
class FileListView;
class MapFactsCache;
class TMapPreview;
}  // namespace fnrx

class TMain : public QMainWindow, public fnrx::MainView {
  Q_OBJECT

 public:
  // Builds the window and runs the start-up sequence (FormCreate) on the settings file at
  // settings_path; an error in it is shown and the window is still made.
  explicit TMain(const std::string& settings_path, QWidget* parent = nullptr);
  // The same, with the settings file's path found when start-up reads it: a failure to find
  // it is shown like any failed start-up step. maps_ahead: a listing of the maps folder begun
  // before the window, which start-up takes when it is still the folder's.
  explicit TMain(std::function<std::string()> find_settings_path, QWidget* parent = nullptr,
                 std::unique_ptr<fnrx::ListingAhead> maps_ahead = nullptr);
  // Runs the shut-down sequence unless it has run already.
  ~TMain() override;

  fnrx::Launcher& Logic() { return launcher_; }
  // The dialogs the menu shows; nullptr: none.
  void SetDialogs(TSettings* settings, TAbout* about);
  // The network dialog the menu's "Network" shows; nullptr: none.
  void SetNetworkDialog(TNetwork* network) { network_ = network; }

  // Shut-down sequence; runs once, later calls do nothing. Errors are shown.
  void FormDestroy();

  // Handlers.
  void NumPlayerClick();
  void NameFieldChange();
  void UserMapCheckClick();
  void StartButtClick();
  void SetupButtClick();
  void BuildButtClick();
  void Settings1Click();
  void Network1Click();
  // Opens the map preview beside the window (made at its first opening).
  void MapPreview1Click();
  fnrx::TMapPreview* MapPreviewWindow() const { return map_preview_; }
  fnrx::MapFactsCache& MapFacts() { return *map_facts_; }
  void Help1Click();
  // Beside the designed menu: maps from downloaded archives or map files, checked first.
  void AddMaps1Click();
  // Reads, checks and (after the player's Ok in the summary) adds the files to the maps folder.
  void AddMapFiles(const std::vector<std::string>& files);

  // fnrx::MainView
  int NumPlayerIndex() const override;
  void SelectNumPlayer(int index) override;
  std::string NameFieldText() const override;
  void SetNameFieldText(const std::string& text) override;
  bool UserMapChecked() const override;
  void ClearAndDisableUserMap() override;
  std::string MemoText() const override;
  void SetMemoText(const std::string& text) override;
  void SetValueCaption(fnrx::ValueLabel label, const std::string& caption) override;
  void DisableBuildButton() override;
  fnrx::FileListBox& MapList() override { return map_list_; }
  void ShowMessage(const std::string& text) override;
  bool WaitWhile(const std::function<bool()>& done,
                 const std::function<std::string()>& what) override;
  bool AskGoOn(const std::string& text, const std::string& go_on) override;

  // The command preview a button's tooltip shows: what its click would start.
  QString CommandToolTip(fnrx::Command command);
  // Shows the failures of started programs that have come in; stops watching when no started
  // program is watched any more.
  void PollStartedRuns();
  bool WatchingStartedRuns() const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Files dropped on the window are added as maps (AddMapFiles).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  // Accessible names and descriptions, the buttons' "Copy command" and F10; nothing shown
  // changes.
  void NameAccessibly();
  fnrx::Command CommandOf(const QObject* button) const;
  // The buttons' commands and the selected map's facts as accessible descriptions.
  void DescribeCommands();
  void DescribeSelectedMap();
  void CentreOnScreen();
  void ConnectHandlers();
  void FormCreate();
  void RedrawMapList();
  // The open preview shows the selected map.
  void FollowSelectedMap();
  // The full path of the map list's entry at row ("" for none).
  std::string MapPathAt(int row);
  // The facts line of the entry under the pointer, as its tooltip.
  void ShowMapToolTip(const QPoint& pos, const QPoint& global_pos);
  // Runs a control's change or click handler: inside a change the program makes, an error is
  // held and raised again when the change returns, so that it ends whatever made the change;
  // otherwise the default error display shows it.
  void RunControlHandler(const std::function<void()>& handler);
  void ProgramChange(const std::function<void()>& change);
  // Runs a command's click and then watches what it started.
  void RunCommand(const std::function<void()>& click);

  // The map list's model comes before the logic, which hooks its change handler to it.
  fnrx::FileListBox map_list_;
  fnrx::Launcher launcher_;

  TSettings* settings_ = nullptr;
  TAbout* about_ = nullptr;
  TNetwork* network_ = nullptr;
  bool shut_down_ = false;
  bool shown_once_ = false;
  bool starting_up_ = false;  // inside the start-up sequence
  int change_depth_ = 0;
  std::exception_ptr change_error_;
  bool syncing_map_list_ = false;
  unsigned shown_map_generation_ = 0;            // the map list's reading the list widget shows
  std::unique_ptr<fnrx::BusyCursor> join_busy_;  // while a Launch waits for a host
  // What the router said about a hosted game's ports (made when the first answer comes).
  QDialog* router_note_ = nullptr;
  QTimer* run_timer_ = nullptr;  // polls the started programs while they are watched
  bool polling_runs_ = false;

  QAction* Settings1 = nullptr;
  QAction* Network1 = nullptr;
  QAction* MapPreview1 = nullptr;
  fnrx::MapFactsCache* map_facts_ = nullptr;
  fnrx::TMapPreview* map_preview_ = nullptr;
  std::string tooltip_path_;  // the map whose facts the list's tooltip shows or waits for
  QPoint tooltip_pos_;
  QAction* Help1 = nullptr;
  QAction* AddMaps1 = nullptr;
  QGroupBox* NumPlayer = nullptr;
  QButtonGroup* NumPlayerButtons = nullptr;
  QGroupBox* NameBox = nullptr;
  QLineEdit* NameField = nullptr;
  fnrx::AliasValidator* alias_validator_ = nullptr;
  // The alias's bytes as the program put them into the field; none before it did (a first
  // start has no settings to take them from).
  fnrx::ShownBytes alias_shown_{fnrx::ShownBytes::Encoding::kDos};
  QGroupBox* ChexumBox = nullptr;
  QLabel* Map = nullptr;
  QLabel* MapVal = nullptr;
  QLabel* UserVal = nullptr;
  QLabel* GameVal = nullptr;
  QLabel* DefsVal = nullptr;
  QPushButton* StartButt = nullptr;
  QPushButton* SetupButt = nullptr;
  QGroupBox* MapBox = nullptr;
  QCheckBox* UserMapCheck = nullptr;
  fnrx::FileListView* MapListView = nullptr;
  QPushButton* BuildButt = nullptr;
  QLabel* MapInf = nullptr;
  QPlainTextEdit* MapInfEdit = nullptr;
};
