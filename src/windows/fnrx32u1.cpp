// SPDX-License-Identifier: GPL-3.0-or-later
#include "fnrx32u1.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <iterator>
#include <utility>

#include "Aboutu3.h"
#include "AddMapsDialog.h"
#include "ErrorGuard.h"
#include "FieldText.h"
#include "FileListView.h"
#include "FormSupport.h"
#include "MapPreview.h"
#include "Netu4.h"
#include "RouterNote.h"
#include "Setu2.h"
#include "WaitNote.h"
#include "dosfiles/Cp437.h"
#include "os/Paths.h"
#include "start/RunWatch.h"

namespace {

constexpr int kClientWidth = 698;
constexpr int kClientHeight = 321;

// The player-count group: its entries, two columns filled top to bottom.
constexpr const char* kPlayerCounts[] = {"Single",   "Double",   "Triple",   "Quadruple",
                                         "Pentuple", "Sextuple", "Septuple", "Octuple"};
constexpr int kPlayerCountEntries = 8;
constexpr int kPlayerCountColumns = 2;
// The group's size and the height of its caption's font cell.
constexpr int kNumPlayerWidth = 185;
constexpr int kNumPlayerHeight = 105;
constexpr int kCaptionCell = 13;
// The map list's line height.
constexpr int kMapItemHeight = 13;
// The alias field stops typing here.
constexpr int kAliasMaxLength = 10;
// How often the programs started are looked at while they are watched.
constexpr int kRunPollMs = 100;

// A check box that a click anywhere in its rectangle toggles, caption and blank space beside
// it included; Qt's own takes only clicks on its mark and the caption's text.
class WholeCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// CR LF separated memo bytes in the DOS character set <-> the editor's text.
QString MemoBytesToText(const std::string& bytes) {
  std::string utf8 = fnrx::Cp437ToUtf8(bytes);
  std::string text;
  text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') {
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
      text += '\n';
    } else {
      text += utf8[i];
    }
  }
  return QString::fromStdString(text);
}

std::string TextToMemoBytes(const QString& text) {
  std::string bytes;
  for (char c : fnrx::Utf8ToCp437(text.toStdString())) {
    if (c == '\n')
      bytes += "\r\n";
    else
      bytes += c;
  }
  return bytes;
}

}  // namespace

TMain::TMain(const std::string& settings_path, QWidget* parent)
    : TMain(std::function<std::string()>([settings_path] { return settings_path; }), parent) {}

TMain::TMain(std::function<std::string()> find_settings_path, QWidget* parent,
             std::unique_ptr<fnrx::ListingAhead> maps_ahead)
    : QMainWindow(parent),
      // The list reads the directory that is current while the window is built (none when that
      // directory was deleted: its first reading then fails and leaves it empty).
      map_list_(std::string()),
      launcher_(*this, std::move(find_settings_path)) {
  CreateControls();
  ConnectHandlers();
  run_timer_ = new QTimer(this);
  run_timer_->setInterval(kRunPollMs);
  connect(run_timer_, &QTimer::timeout, this, [this] { PollStartedRuns(); });
  map_list_.OnRedraw = [this] { RedrawMapList(); };
  // A hosted game's router answer comes from a thread of its own, and is shown in a note that
  // leaves the window free.
  launcher_.OnRouterReport(fnrx::PostToWindow(this, [this](const fnrx::RouterReport& report) {
    if (shut_down_) return;
    auto* note = static_cast<fnrx::RouterNote*>(router_note_);
    if (!note) router_note_ = note = new fnrx::RouterNote(this);
    note->ShowReport(report);
  }));
  // Start-up points the list at the maps folder; a listing of it begun ahead is of use there
  // only (a later reading lists the folder as it is then).
  map_list_.ListAhead(std::move(maps_ahead));
  FormCreate();
  map_list_.ListAhead(nullptr);
}

TMain::~TMain() {
  map_list_.OnRedraw = nullptr;
  FormDestroy();
}

void TMain::SetDialogs(TSettings* settings, TAbout* about) {
  settings_ = settings;
  about_ = about;
}

void TMain::CreateControls() {
  setObjectName(QStringLiteral("Main"));
  setWindowTitle(QString::fromUtf8(fnrx::kAppTitle));
  setFont(fnrx::FormFont());
  // A system menu and a minimize box; no maximize box, no resizing.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);

  QMenuBar* menu = menuBar();
  menu->setObjectName(QStringLiteral("MainMenu1"));
  Settings1 = menu->addAction(QStringLiteral("Settings"));
  Settings1->setObjectName(QStringLiteral("Settings1"));
  // Beside the designed menu: the choice of a network game for DOSBox starts.
  Network1 = menu->addAction(QStringLiteral("Network"));
  Network1->setObjectName(QStringLiteral("Network1"));
  // Beside the designed menu: a look at the selected map before playing it.
  MapPreview1 = menu->addAction(QStringLiteral("Map Preview"));
  MapPreview1->setObjectName(QStringLiteral("MapPreview1"));
  map_facts_ = new fnrx::MapFactsCache(this);
  // Beside the designed menu: maps from a downloaded archive, checked before they are added.
  AddMaps1 = menu->addAction(QStringLiteral("Add Maps\u2026"));
  AddMaps1->setObjectName(QStringLiteral("AddMaps1"));
  setAcceptDrops(true);
  Help1 = menu->addAction(QStringLiteral("About"));
  Help1->setObjectName(QStringLiteral("Help1"));

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);
  // The window is as large as the menu and the client area, and stays so.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  NumPlayer = fnrx::AddControl<QGroupBox>("NumPlayer", 8, 0, kNumPlayerWidth, kNumPlayerHeight,
                                          QStringLiteral("Multimode"), client);
  NumPlayerButtons = new QButtonGroup(NumPlayer);
  {
    // Entries share the width of the group and the height below its caption.
    const int per_column = (kPlayerCountEntries + kPlayerCountColumns - 1) / kPlayerCountColumns;
    const int width = (kNumPlayerWidth - 10) / kPlayerCountColumns;
    const int room = kNumPlayerHeight - kCaptionCell - 5;
    const int height = room / per_column;
    const int top = kCaptionCell + 1 + (room % per_column) / 2;
    for (int i = 0; i < kPlayerCountEntries; ++i) {
      auto* button = new QRadioButton(QString::fromUtf8(kPlayerCounts[i]), NumPlayer);
      const std::string name = std::string("NumPlayer") + std::to_string(i);
      fnrx::Place(button, name.c_str(), (i / per_column) * width + 8,
                  (i % per_column) * height + top, width, height);
      NumPlayerButtons->addButton(button, i);
    }
    NumPlayerButtons->button(0)->setChecked(true);
  }

  NameBox =
      fnrx::AddControl<QGroupBox>("NameBox", 8, 120, 185, 49, QStringLiteral("Alias"), client);
  NameField = fnrx::AddControl<QLineEdit>("NameField", 32, 16, 121, 21, NameBox);
  NameField->setMaxLength(kAliasMaxLength);
  alias_validator_ = new fnrx::AliasValidator(NameField);
  NameField->setValidator(alias_validator_);

  ChexumBox =
      fnrx::AddControl<QGroupBox>("ChexumBox", 8, 184, 185, 89, QStringLiteral("Chexums"), client);
  Map = fnrx::AddLabel(ChexumBox, "Map", QStringLiteral("Map:"), 31, 16);
  fnrx::AddLabel(ChexumBox, "User", QStringLiteral("User:"), 30, 32);
  fnrx::AddLabel(ChexumBox, "Game", QStringLiteral("Game:"), 24, 48);
  fnrx::AddLabel(ChexumBox, "Defs", QStringLiteral("Defs:"), 30, 64);
  // The value labels have room for the longest fingerprint.
  const int value_width = 185 - 64 - 8;
  MapVal = fnrx::AddLabel(ChexumBox, "MapVal", QString(), 64, 16);
  UserVal = fnrx::AddLabel(ChexumBox, "UserVal", QString(), 64, 32);
  GameVal = fnrx::AddLabel(ChexumBox, "GameVal", QString(), 64, 48);
  DefsVal = fnrx::AddLabel(ChexumBox, "DefsVal", QString(), 64, 64);
  for (QLabel* label : {MapVal, UserVal, GameVal, DefsVal})
    label->resize(value_width, Map->height());

  StartButt =
      fnrx::AddControl<QPushButton>("StartButt", 8, 288, 89, 25, QStringLiteral("Launch"), client);
  SetupButt =
      fnrx::AddControl<QPushButton>("SetupButt", 112, 288, 83, 25, QStringLiteral("Setup"), client);

  MapBox = fnrx::AddControl<QGroupBox>("MapBox", 208, 0, 481, 313, QStringLiteral("Map"), client);
  MapListView = fnrx::AddControl<fnrx::FileListView>("MapList", 16, 40, 113, 217, map_list_,
                                                     kMapItemHeight, MapBox);
  BuildButt =
      fnrx::AddControl<QPushButton>("BuildButt", 32, 272, 81, 25, QStringLiteral("Build"), MapBox);
  // Enter presses a focused button, as in the dialogs (outside a dialog Qt's buttons take
  // only the space bar). None of them is a default button: the window has none.
  for (QPushButton* button : {StartButt, SetupButt, BuildButt}) button->setAutoDefault(true);
  MapInfEdit = fnrx::AddControl<QPlainTextEdit>("MapInfEdit", 144, 40, 321, 257, MapBox);
  MapInfEdit->setFont(fnrx::MemoFont());
  MapInfEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  MapInfEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MapInfEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MapInfEdit->setTabChangesFocus(true);
  UserMapCheck = new WholeCheckBox(QStringLiteral("User Map"), MapBox);
  fnrx::Place(UserMapCheck, "UserMapCheck", 16, 16, 97, 17);
  UserMapCheck->setChecked(true);
  MapInf = fnrx::AddLabel(MapBox, "MapInf", QStringLiteral("Map Information:"), 144, 16);

  // Tab order, within each parent as designed: the player count, the alias, the two buttons,
  // then the map box's list, "Build", memo and check box.
  QWidget* order[] = {NumPlayerButtons->button(0),
                      NameField,
                      StartButt,
                      SetupButt,
                      MapListView,
                      BuildButt,
                      MapInfEdit,
                      UserMapCheck};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  NameAccessibly();
}

void TMain::NameAccessibly() {
  // What a screen reader says for controls whose caption is not their own or not linked to
  // them; nothing here changes what the window shows.
  MapListView->setAccessibleName(QStringLiteral("Maps"));
  MapInfEdit->setAccessibleName(QStringLiteral("Map Information"));
  NameField->setAccessibleName(QStringLiteral("Alias"));
  MapVal->setAccessibleName(QStringLiteral("Map chexum"));
  UserVal->setAccessibleName(QStringLiteral("User chexum"));
  GameVal->setAccessibleName(QStringLiteral("Game chexum"));
  DefsVal->setAccessibleName(QStringLiteral("Defs chexum"));
  // The command a button starts can be copied (a tooltip cannot be selected).
  for (QPushButton* button : {StartButt, SetupButt, BuildButt}) {
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this, [this, button](const QPoint& at) {
      QMenu menu(button);
      QAction* copy = menu.addAction(QStringLiteral("Copy command"));
      copy->setObjectName(QStringLiteral("CopyCommand"));
      connect(copy, &QAction::triggered, this, [this, button] {
        QGuiApplication::clipboard()->setText(CommandToolTip(CommandOf(button)));
      });
      menu.exec(button->mapToGlobal(at));
    });
  }
  // F10 takes the keyboard into the menu bar, as on other desktops.
  auto* menu_key = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(menu_key, &QShortcut::activated, this, [this] {
    menuBar()->setFocus(Qt::MenuBarFocusReason);
    menuBar()->setActiveAction(Settings1);
  });
}

fnrx::Command TMain::CommandOf(const QObject* button) const {
  return button == StartButt   ? fnrx::Command::kLaunch
         : button == SetupButt ? fnrx::Command::kSetup
                               : fnrx::Command::kBuild;
}

void TMain::DescribeCommands() {
  // What only a tooltip showed: the command each button starts, for a screen reader.
  for (QPushButton* button : {StartButt, SetupButt, BuildButt})
    button->setAccessibleDescription(CommandToolTip(CommandOf(button)));
}

void TMain::CentreOnScreen() {
  QScreen* screen = this->screen();
  if (!screen) return;
  // With its frame, where the platform knows the frame before the window appears.
  const QSize outer = frameGeometry().size();
  const QRect area = screen->availableGeometry();
  move(area.x() + (area.width() - outer.width()) / 2,
       area.y() + (area.height() - outer.height()) / 2);
}

void TMain::ConnectHandlers() {
  connect(Settings1, &QAction::triggered, this,
          [this] { fnrx::Guard([this] { Settings1Click(); }); });
  connect(Network1, &QAction::triggered, this,
          [this] { fnrx::Guard([this] { Network1Click(); }); });
  connect(MapPreview1, &QAction::triggered, this,
          [this] { fnrx::Guard([this] { MapPreview1Click(); }); });
  // A list entry's tooltip gives the map's facts in a line, read when first asked for.
  MapListView->viewport()->installEventFilter(this);
  connect(map_facts_, &fnrx::MapFactsCache::Ready, this, [this](const QString& path) {
    if (path.toStdString() == MapPathAt(map_list_.ItemIndex())) {
      const std::shared_ptr<const fnrx::MapPreviewEntry> entry =
          map_facts_->Get(path.toStdString());
      if (entry) MapListView->setAccessibleDescription(QString::fromStdString(entry->line));
    }
    if (QToolTip::isVisible() && path.toStdString() == tooltip_path_)
      ShowMapToolTip(MapListView->viewport()->mapFromGlobal(tooltip_pos_), tooltip_pos_);
  });
  connect(Help1, &QAction::triggered, this, [this] { fnrx::Guard([this] { Help1Click(); }); });
  connect(AddMaps1, &QAction::triggered, this,
          [this] { fnrx::Guard([this] { AddMaps1Click(); }); });
  connect(StartButt, &QPushButton::clicked, this,
          [this] { RunCommand([this] { StartButtClick(); }); });
  connect(SetupButt, &QPushButton::clicked, this,
          [this] { RunCommand([this] { SetupButtClick(); }); });
  connect(BuildButt, &QPushButton::clicked, this,
          [this] { RunCommand([this] { BuildButtClick(); }); });
  // Their tooltips tell what a click would start, worked out when the tooltip is asked for.
  for (QPushButton* button : {StartButt, SetupButt, BuildButt}) button->installEventFilter(this);

  // A new entry became selected, by the user or by the program.
  connect(NumPlayerButtons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) RunControlHandler([this] { NumPlayerClick(); });
  });
  // Entered letters become capitals (the field's validator); every change of the text runs
  // the handler.
  connect(NameField, &QLineEdit::textChanged, this,
          [this] { RunControlHandler([this] { NameFieldChange(); }); });
  connect(UserMapCheck, &QCheckBox::toggled, this,
          [this] { RunControlHandler([this] { UserMapCheckClick(); }); });

  // The user's choice of a map, by keyboard or mouse; the program's choices are made with the
  // list's signals blocked.
  auto user_select = [this](int row) {
    if (syncing_map_list_ || row < 0) return;
    fnrx::Guard([this, row] { map_list_.UserSelect(row); });
    FollowSelectedMap();
  };
  connect(MapListView, &fnrx::FileListView::currentRowChanged, this, user_select);
  connect(MapListView, &fnrx::FileListView::rowClicked, this, user_select);
}

void TMain::FormCreate() {
  starting_up_ = true;
  fnrx::Guard([this] { launcher_.FormCreate(); });
  starting_up_ = false;
  RedrawMapList();
}

void TMain::FormDestroy() {
  if (shut_down_) return;
  shut_down_ = true;
  if (run_timer_) run_timer_->stop();
  fnrx::Guard([this] { launcher_.FormDestroy(); });
}

void TMain::showEvent(QShowEvent* event) {
  if (!shown_once_) CentreOnScreen();
  QMainWindow::showEvent(event);
  if (shown_once_) return;
  shown_once_ = true;
  // A start-up that ended early has not used the map list yet; showing it creates it.
  fnrx::Guard([this] { map_list_.EnsureCreated(); });
  DescribeCommands();
}

void TMain::RunControlHandler(const std::function<void()>& handler) {
  if (change_depth_ == 0) {
    fnrx::Guard(handler);
    return;
  }
  try {
    handler();
  } catch (...) {
    if (!change_error_) change_error_ = std::current_exception();
  }
}

void TMain::ProgramChange(const std::function<void()>& change) {
  std::exception_ptr outer = std::exchange(change_error_, nullptr);
  ++change_depth_;
  change();
  --change_depth_;
  std::exception_ptr error = std::exchange(change_error_, std::move(outer));
  if (error) std::rethrow_exception(error);
}

void TMain::NumPlayerClick() {
  launcher_.NumPlayerClick();
}

void TMain::NameFieldChange() {
  launcher_.NameFieldChange();
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn &&
      (watched == StartButt || watched == SetupButt || watched == BuildButt)) {
    static_cast<QWidget*>(watched)->setAccessibleDescription(CommandToolTip(CommandOf(watched)));
  }
  if (event->type() == QEvent::ToolTip &&
      (watched == StartButt || watched == SetupButt || watched == BuildButt)) {
    const fnrx::Command command = CommandOf(watched);
    auto* help = static_cast<QHelpEvent*>(event);
    // Kept in its lines and unformatted, whatever the text holds.
    QToolTip::showText(help->globalPos(),
                       QStringLiteral("<pre>") + CommandToolTip(command).toHtmlEscaped() +
                           QStringLiteral("</pre>"),
                       static_cast<QWidget*>(watched));
    return true;
  }
  if (event->type() == QEvent::ToolTip && watched == MapListView->viewport()) {
    auto* help = static_cast<QHelpEvent*>(event);
    ShowMapToolTip(help->pos(), help->globalPos());
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMain::UserMapCheckClick() {
  const bool checked = UserMapCheck->isChecked();
  MapListView->setEnabled(checked);
  BuildButt->setEnabled(checked);
  MapInfEdit->setEnabled(checked);
  MapInf->setEnabled(checked);
  Map->setEnabled(checked);
  MapVal->setVisible(checked);
}

QString TMain::CommandToolTip(fnrx::Command command) {
  std::string text;
  try {
    text = launcher_.CommandPreview(command);
  } catch (const std::exception& e) {
    text = fnrx::kCannotStart + std::string(e.what());
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return QString::fromStdString(text);
}

void TMain::RunCommand(const std::function<void()>& click) {
  // A command can take a while (a big map copied for Build, a network game's checks): the busy
  // cursor says so. It is gone again before an error is shown.
  fnrx::Guard([&click] {
    const fnrx::BusyCursor busy;
    click();
  });
  // A program started is watched a while; a failure shows in the error display. A Launch
  // waiting for a host's answer is polled by the same timer.
  if ((launcher_.HasRunningRuns() || launcher_.LaunchPending()) && !run_timer_->isActive())
    run_timer_->start();
  // A Launch that asks a host's launcher first keeps the busy cursor until the answer is in.
  if (launcher_.LaunchPending() && !join_busy_) join_busy_ = std::make_unique<fnrx::BusyCursor>();
}

bool TMain::WatchingStartedRuns() const {
  return run_timer_->isActive() && launcher_.WatchingRuns();
}

void TMain::PollStartedRuns() {
  // The error box runs a loop of its own in which this timer fires again.
  if (polling_runs_) return;
  polling_runs_ = true;
  if (launcher_.LaunchAnswered() || shut_down_) join_busy_.reset();
  if (launcher_.LaunchPending() && !shut_down_) fnrx::Guard([this] { launcher_.ContinueLaunch(); });
  // The runs are polled on after their watch time: a run ends (and stops what it owns, the
  // host's map exchange) when its game does.
  const std::vector<std::string> failures = launcher_.PollRuns();
  if (!launcher_.HasRunningRuns() && !launcher_.LaunchPending()) run_timer_->stop();
  for (const std::string& failure : failures) {
    if (shut_down_) break;
    fnrx::ShowErrorBox(failure);
  }
  polling_runs_ = false;
}

void TMain::StartButtClick() {
  launcher_.StartButtClick();
}

void TMain::SetupButtClick() {
  launcher_.SetupButtClick();
}

void TMain::BuildButtClick() {
  launcher_.BuildButtClick();
}

void TMain::Settings1Click() {
  if (settings_) settings_->exec();
}

void TMain::Network1Click() {
  if (network_) network_->exec();
}

void TMain::MapPreview1Click() {
  if (!map_preview_) {
    // Its place is kept beside the settings file, through the launcher's one writer.
    const std::string& settings = launcher_.SettingsPath();
    const std::string place =
        settings.empty() ? std::string() : fnrx::ExtractFilePath(settings) + "mappreview.ini";
    map_preview_ = new fnrx::TMapPreview(*map_facts_, place, this);
  }
  map_preview_->Open(frameGeometry());
  FollowSelectedMap();
}

void TMain::FollowSelectedMap() {
  DescribeSelectedMap();
  if (!map_preview_ || !map_preview_->isVisible()) return;
  map_preview_->ShowMap(MapPathAt(map_list_.ItemIndex()));
}

void TMain::DescribeSelectedMap() {
  // The selected map's facts, which a tooltip shows, for a screen reader too: read when the
  // player goes through the list by keyboard (maps are read only when asked for).
  const std::string path = MapPathAt(map_list_.ItemIndex());
  const std::shared_ptr<const fnrx::MapPreviewEntry> entry =
      path.empty() || !MapListView->hasFocus() ? nullptr : map_facts_->Get(path);
  MapListView->setAccessibleDescription(entry ? QString::fromStdString(entry->line) : QString());
  DescribeCommands();
}

std::string TMain::MapPathAt(int row) {
  if (!map_list_.Created() || row < 0 || row >= map_list_.Count()) return std::string();
  std::string dir = map_list_.Directory();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + map_list_.Items()[static_cast<std::size_t>(row)];
}

void TMain::ShowMapToolTip(const QPoint& pos, const QPoint& global_pos) {
  const int row = MapListView->rowAt(pos);
  const std::string path = MapPathAt(row);
  tooltip_path_ = path;
  tooltip_pos_ = global_pos;
  if (path.empty()) {
    QToolTip::hideText();
    return;
  }
  const std::shared_ptr<const fnrx::MapPreviewEntry> entry = map_facts_->Get(path);
  const QString line =
      entry ? QString::fromStdString(entry->line) : QStringLiteral("Reading the map...");
  // Shown as it is, whatever the text holds.
  QToolTip::showText(
      global_pos,
      QStringLiteral("<p style='white-space:pre'>") + line.toHtmlEscaped() + QStringLiteral("</p>"),
      MapListView->viewport(), MapListView->rowRect(row));
}

void TMain::Help1Click() {
  if (about_) about_->exec();
}

void TMain::AddMaps1Click() {
  const QStringList chosen = QFileDialog::getOpenFileNames(
      this, QStringLiteral("Add Maps"), QString(),
      QStringLiteral("Maps and archives (*.map *.MAP *.zip *.ZIP *.7z *.rar *.RAR *.tar *.tar.* "
                     "*.tgz);;All files (*)"));
  std::vector<std::string> files;
  for (const QString& f : chosen) files.push_back(QFile::encodeName(f).toStdString());
  if (!files.empty()) AddMapFiles(files);
}

void TMain::AddMapFiles(const std::vector<std::string>& files) {
  const std::string dir = launcher_.State().MapsDir;
  if (!fnrx::DirectoryExists(dir))
    throw std::runtime_error("The maps folder " + dir +
                             " does not exist; choose it in the settings first");
  fnrx::TAddMaps dialog(files, dir, this);
  if (dialog.exec() != QDialog::Accepted) return;
  const fnrx::AddOutcome& outcome = dialog.Outcome();
  // The list reads its folder anew (a change of its mask makes it list the folder; the mask it
  // had is given back at once), then the first map added is selected as the player would.
  const std::string mask = map_list_.Mask();
  const std::string other = mask + "*";
  ProgramChange([&] {
    map_list_.SetMask(other);
    map_list_.SetMask(mask);
  });
  RedrawMapList();
  for (const std::string& name : outcome.added) {
    const std::vector<std::string>& items = map_list_.Items();
    const auto it = std::find(items.begin(), items.end(), name);
    if (it == items.end()) continue;
    map_list_.UserSelect(static_cast<int>(it - items.begin()));
    RedrawMapList();
    FollowSelectedMap();
    break;
  }
  if (!outcome.failures.empty()) {
    std::string text;
    for (const std::string& line : outcome.failures) text += line + "\n";
    ShowMessage(text);
  }
}

void TMain::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMain::dropEvent(QDropEvent* event) {
  std::vector<std::string> files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  if (files.empty()) return;
  event->acceptProposedAction();
  // The summary opens after the drop has ended, so that the dragging program is not held.
  QTimer::singleShot(0, this,
                     [this, files] { fnrx::Guard([this, &files] { AddMapFiles(files); }); });
}

int TMain::NumPlayerIndex() const {
  return NumPlayerButtons->checkedId();
}

void TMain::SelectNumPlayer(int index) {
  const int target = index < 0 ? -1 : std::min(index, kPlayerCountEntries - 1);
  if (target == NumPlayerButtons->checkedId()) return;
  ProgramChange([this, target] {
    if (target >= 0) {
      NumPlayerButtons->button(target)->setChecked(true);
      return;
    }
    // An exclusive group keeps its checked entry; no entry needs the exclusivity off a moment.
    NumPlayerButtons->setExclusive(false);
    NumPlayerButtons->checkedButton()->setChecked(false);
    NumPlayerButtons->setExclusive(true);
  });
}

std::string TMain::NameFieldText() const {
  // The alias's bytes: those of the text the program put in, with what the player edited in
  // the DOS character set.
  return alias_shown_.BytesOf(NameField->text());
}

void TMain::SetNameFieldText(const std::string& text) {
  alias_shown_ = fnrx::ShownBytes(text, fnrx::ShownBytes::Encoding::kDos);
  ProgramChange([this] {
    const fnrx::AliasValidator::ProgramText program(*alias_validator_);
    NameField->setText(alias_shown_.Text());
  });
}

bool TMain::UserMapChecked() const {
  return UserMapCheck->isChecked();
}

void TMain::ClearAndDisableUserMap() {
  ProgramChange([this] { UserMapCheck->setChecked(false); });
  UserMapCheck->setEnabled(false);
}

std::string TMain::MemoText() const {
  // The raw text keeps every character as it is (plain text turns a no-break space, CP437's
  // 0xFF, into a blank); blocks and line breaks are separated by U+2029 and U+2028.
  QString text = MapInfEdit->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return TextToMemoBytes(text);
}

void TMain::SetMemoText(const std::string& text) {
  MapInfEdit->setPlainText(MemoBytesToText(text));
}

void TMain::SetValueCaption(fnrx::ValueLabel label, const std::string& caption) {
  QLabel* target = nullptr;
  switch (label) {
    case fnrx::ValueLabel::kMapVal:
      target = MapVal;
      break;
    case fnrx::ValueLabel::kUserVal:
      target = UserVal;
      break;
    case fnrx::ValueLabel::kGameVal:
      target = GameVal;
      break;
    case fnrx::ValueLabel::kDefsVal:
      target = DefsVal;
      break;
  }
  if (target) target->setText(QString::fromStdString(caption));
}

void TMain::DisableBuildButton() {
  BuildButt->setEnabled(false);
}

void TMain::ShowMessage(const std::string& text) {
  // Like the error display, owned by the application; the launcher goes on when it is closed.
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(fnrx::kAppTitle),
                  QString::fromStdString(text), QMessageBox::Ok);
  box.setObjectName(QStringLiteral("MessageBox"));
  // File names are shown as they are, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

bool TMain::AskGoOn(const std::string& text, const std::string& go_on) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(fnrx::kAppTitle),
                  QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("GoOnBox"));
  box.setTextFormat(Qt::PlainText);
  box.button(QMessageBox::Ok)->setText(QString::fromStdString(go_on));
  box.setDefaultButton(QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  box.setWindowModality(Qt::ApplicationModal);
  return box.exec() == QMessageBox::Ok;
}

bool TMain::WaitWhile(const std::function<bool()>& done, const std::function<std::string()>& what) {
  return fnrx::WaitWithNote(this, done, what);
}

void TMain::RedrawMapList() {
  syncing_map_list_ = true;
  {
    const QSignalBlocker blocker(MapListView);
    // Start-up reads the maps directory more than once; only the reading it ends with is put
    // into the list widget.
    if (map_list_.Created() && map_list_.Generation() != shown_map_generation_ && !starting_up_) {
      MapListView->NamesChanged();
      shown_map_generation_ = map_list_.Generation();
    }
    const int row = map_list_.ItemIndex();
    MapListView->setCurrentRow(row);
  }
  syncing_map_list_ = false;
  FollowSelectedMap();
}
