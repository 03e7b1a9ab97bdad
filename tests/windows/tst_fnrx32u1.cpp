// SPDX-License-Identifier: GPL-3.0-or-later
#include "tst_fnrx32u1.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <functional>
#include <memory>

#include "WindowTestSupport.h"
#include "dosfiles/Cp437.h"
#include "os/IOError.h"
#include "windows/Aboutu3.h"
#include "windows/FileListView.h"
#include "windows/Setu2.h"
#include "windows/fnrx32u1.h"

using fnrx::wtest::Find;
using fnrx::wtest::GameFixture;
using fnrx::wtest::ModalWatcher;
using fnrx::wtest::ReadBytes;
using fnrx::wtest::RecordingStarter;
using fnrx::wtest::Shown;
using fnrx::wtest::WriteBytes;

namespace {

// The index counts from zero, so PlayerCount(&w, 1) is the "Double" entry for two players and
// index 7 is "Octuple". The name is built in a temporary string that lasts until Find returns, so
// the pointer must not be kept.
QRadioButton* PlayerCount(QWidget* window, int index) {
  return Find<QRadioButton>(window, ("NumPlayer" + std::to_string(index)).c_str());
}

// A group box keeps its caption in title() while buttons and labels use text(), so the widget's
// type has to be tried first. Check boxes and radio buttons go through the QAbstractButton branch.
// Any other widget gives a null string.
QString CaptionOf(QWidget* w) {
  if (auto* box = qobject_cast<QGroupBox*>(w)) return box->title();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  return QString();
}

// An item view receives its mouse events in the viewport, so the click goes there and not to the
// list itself. The row must lie in the visible part of the list, or its centre falls outside the
// viewport.
void ClickRow(fnrx::FileListView* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
}

// The controls whose enabled state follows the "User Map" check box.
const char* const kMapControls[] = {"MapList", "BuildButt", "MapInfEdit", "MapInf", "Map"};

}  // namespace

void TMainTest::windowFrameAndMenu() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));

  QCOMPARE(w.windowTitle(), QString("Fennrox32"));
  QCOMPARE(w.centralWidget()->size(), QSize(698, 321));
  // The designed height of 321 belongs to the client area alone. The menu bar's height depends on
  // style and font, so it is added from the live widget and not written as a number.
  QCOMPARE(w.size(), QSize(698, 321 + w.menuBar()->height()));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  QCOMPARE(w.minimumSize(), w.maximumSize());
  QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  QVERIFY(w.windowFlags() & Qt::WindowSystemMenuHint);

  const QPoint screen_centre = w.screen()->availableGeometry().center();
  // QRect::center() rounds to whole pixels, so the two centres may differ by one when one size is
  // odd and the other even. The Manhattan length adds the differences in x and y, so one pixel in
  // one direction passes and one in both does not.
  QVERIFY2((w.frameGeometry().center() - screen_centre).manhattanLength() <= 1,
           "the window is centred on the screen");

  const QList<QAction*> items = w.menuBar()->actions();
  // The designed two, with the added "Network", "Map Preview" and "Add Maps…" between them.
  QCOMPARE(items.size(), 5);
  QCOMPARE(items[0]->objectName(), QString("Settings1"));
  QCOMPARE(items[0]->text(), QString("Settings"));
  QCOMPARE(items[1]->objectName(), QString("Network1"));
  QCOMPARE(items[1]->text(), QString("Network"));
  QCOMPARE(items[2]->objectName(), QString("MapPreview1"));
  QCOMPARE(items[2]->text(), QString("Map Preview"));
  QCOMPARE(items[3]->objectName(), QString("AddMaps1"));
  QCOMPARE(items[3]->text(), QString::fromUtf8("Add Maps…"));
  QCOMPARE(items[4]->objectName(), QString("Help1"));
  QCOMPARE(items[4]->text(), QString("About"));
  // Each entry is a plain action in the bar with no submenu, so a single click triggers it. The
  // test that opens the dialogs relies on this when it triggers "Settings1" and "Help1" directly.
  for (QAction* item : items) QVERIFY(item->menu() == nullptr);

  // The program's icon is built in.
  QCOMPARE(QPixmap(":/fnrx32.png").size(), QSize(64, 64));
}

void TMainTest::controlsAsDesigned() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));

  struct Row {
    const char* name;
    const char* parent;
    QRect geometry;  // an empty size: only the position is designed (an auto-sized label)
    const char* caption;
  };
  // The positions are relative to the named parent, not to the window. NameField at (32, 16)
  // inside NameBox at (8, 120) therefore lies at (40, 136) in the client area. A null caption
  // means the text is not compared, as with MapVal, whose text comes from the selected map.
  const Row rows[] = {
      {"NumPlayer", "ClientArea", {8, 0, 185, 105}, "Multimode"},
      {"NameBox", "ClientArea", {8, 120, 185, 49}, "Alias"},
      {"NameField", "NameBox", {32, 16, 121, 21}, nullptr},
      {"ChexumBox", "ClientArea", {8, 184, 185, 89}, "Chexums"},
      {"StartButt", "ClientArea", {8, 288, 89, 25}, "Launch"},
      {"SetupButt", "ClientArea", {112, 288, 83, 25}, "Setup"},
      {"MapBox", "ClientArea", {208, 0, 481, 313}, "Map"},
      {"MapList", "MapBox", {16, 40, 113, 217}, nullptr},
      {"BuildButt", "MapBox", {32, 272, 81, 25}, "Build"},
      {"MapInfEdit", "MapBox", {144, 40, 321, 257}, nullptr},
      {"UserMapCheck", "MapBox", {16, 16, 97, 17}, "User Map"},
      {"Map", "ChexumBox", {31, 16, 0, 0}, "Map:"},
      {"User", "ChexumBox", {30, 32, 0, 0}, "User:"},
      {"Game", "ChexumBox", {24, 48, 0, 0}, "Game:"},
      {"Defs", "ChexumBox", {30, 64, 0, 0}, "Defs:"},
      {"MapVal", "ChexumBox", {64, 16, 0, 0}, nullptr},
      {"UserVal", "ChexumBox", {64, 32, 0, 0}, nullptr},
      {"GameVal", "ChexumBox", {64, 48, 0, 0}, nullptr},
      {"DefsVal", "ChexumBox", {64, 64, 0, 0}, nullptr},
      {"MapInf", "MapBox", {144, 16, 0, 0}, "Map Information:"},
  };
  for (const Row& row : rows) {
    QWidget* control = Find(&w, row.name);
    QVERIFY2(control, row.name);
    // The parent is checked before the geometry because the coordinates mean nothing in another
    // parent.
    QVERIFY2(control->parentWidget()->objectName() == row.parent, row.name);
    // A width of 0 marks a label that takes its size from its text and font, so comparing its
    // whole rectangle would make the test depend on the font in use.
    if (row.geometry.width() > 0)
      QVERIFY2(control->geometry() == row.geometry, row.name);
    else
      QVERIFY2(control->pos() == row.geometry.topLeft(), row.name);
    if (row.caption) QCOMPARE(CaptionOf(control), QString(row.caption));
  }

  auto* name_field = Find<QLineEdit>(&w, "NameField");
  QCOMPARE(name_field->maxLength(), 10);
  auto* memo = Find<QPlainTextEdit>(&w, "MapInfEdit");
  QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
  auto* list = Find<fnrx::FileListView>(&w, "MapList");
  // The next two checks read row 0, so the list has to hold a row by now.
  QVERIFY(list->count() > 0);
  QCOMPARE(list->rowRect(0).height(), 13);
  // A null decoration means the rows carry no file icon, only their text.
  QVERIFY(list->model()->index(0, 0).data(Qt::DecorationRole).isNull());
}

// The window is not shown in this test, so the positions have to be set during construction and
// not by a layout pass on showing.
void TMainTest::playerCountFillsColumnsTopToBottom() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  const char* const names[] = {"Single",   "Double",   "Triple",   "Quadruple",
                               "Pentuple", "Sextuple", "Septuple", "Octuple"};
  // The group box and the button group are separate objects: the box draws the frame and is the
  // buttons' parent, and the QButtonGroup gives the ids. Other tests read checkedId() as the
  // zero-based index, which holds because the id of each button equals its index here.
  auto* group = Find<QGroupBox>(&w, "NumPlayer");
  QList<QAbstractButton*> in_group = group->findChild<QButtonGroup*>()->buttons();
  QCOMPARE(in_group.size(), 8);
  for (int i = 0; i < 8; ++i) {
    QRadioButton* button = PlayerCount(&w, i);
    QVERIFY(button);
    QCOMPARE(button->text(), QString(names[i]));
    QCOMPARE(button->parentWidget(), group);
    QCOMPARE(group->findChild<QButtonGroup*>()->id(button), i);
    // Left column first, each column top to bottom, all inside the group.
    QCOMPARE(button->x(), i < 4 ? 8 : 95);
    // Four entries make a column with 21 pixels from one to the next. Index 5, "Sextuple", is the
    // second of the right column: x is 95 and y is 15 + (5 % 4) * 21 = 36.
    QCOMPARE(button->y(), 15 + (i % 4) * 21);
    QVERIFY(group->rect().contains(button->geometry()));
  }
}

void TMainTest::tabOrder() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  // Keyboard focus is given only within the active window. Without waiting for activation,
  // QApplication::focusWidget() could be null and the first key would have no receiver.
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));

  // From the selected player count through the window, as designed.
  PlayerCount(&w, 1)->setFocus();
  const char* const order[] = {"NameField", "StartButt",  "SetupButt",   "MapList",
                               "BuildButt", "MapInfEdit", "UserMapCheck"};
  // Each Tab goes to the widget that holds the focus at that moment, so one wrong step also moves
  // the later ones, and the first name reported is the one to look at. The step from MapInfEdit to
  // UserMapCheck also shows that the memo passes Tab on, where a QPlainTextEdit inserts a tab
  // character by default.
  for (const char* name : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY2(QApplication::focusWidget() == Find(&w, name), name);
  }
}

void TMainTest::startUpShowsSettingsAndFirstMap() {
  GameFixture fx;
  // The watcher is created before the window because a start-up box comes up inside TMain's
  // constructor. Created later, it would miss that box.
  ModalWatcher watcher;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  QCOMPARE(watcher.boxes.size(), 0u);

  const fnrx::LauncherState& state = w.Logic().State();
  QCOMPARE(Find<QLineEdit>(&w, "NameField")->text(), QString("Duke"));
  QCOMPARE(state.PlayerName, std::string("Duke"));  // the program's text keeps its case
  // The button id is the player count less one, so id 1 belongs to the NumPlayers value of 2
  // checked next.
  QCOMPARE(Find<QGroupBox>(&w, "NumPlayer")->findChild<QButtonGroup*>()->checkedId(), 1);
  QCOMPARE(int(state.NumPlayers), 2);

  auto* list = Find<fnrx::FileListView>(&w, "MapList");
  QCOMPARE(list->count(), 2);
  QCOMPARE(list->text(0), QString("A.MAP"));
  QCOMPARE(list->text(1), QString("B.MAP"));
  // Selecting the first map at start-up is what fills the memo, MapInfFile and the map's
  // fingerprint checked below. The current row and the selection are separate things in a Qt item
  // view, so both are checked.
  QCOMPARE(list->currentRow(), 0);
  QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
  QCOMPARE(Find<QPlainTextEdit>(&w, "MapInfEdit")->toPlainText(), QString("Alpha\nnotes"));
  // The path of the notes is the map's own path with the extension exchanged: A.MAP leads to A.TXT
  // in the same folder.
  QCOMPARE(state.MapInfFile, (fx.Maps() + "A.TXT").toStdString());

  QCOMPARE(Find<QLabel>(&w, "MapVal")->text(), QString("111"));
  QCOMPARE(Find<QLabel>(&w, "UserVal")->text(), QString("1000"));
  QCOMPARE(Find<QLabel>(&w, "GameVal")->text(), QString("2000"));
  QCOMPARE(Find<QLabel>(&w, "DefsVal")->text(), QString("300"));
}

// In these rows the check box and the map controls follow the presence of maps alone, while
// "Build" needs both a map and BUILD.EXE. So "no maps" expects it off although BUILD.EXE is there.
void TMainTest::startUpEnablesMapControls_data() {
  QTest::addColumn<bool>("with_maps");
  QTest::addColumn<bool>("with_build");
  QTest::addColumn<bool>("check_on");         // "User Map" checked and enabled
  QTest::addColumn<bool>("map_controls_on");  // list, memo, labels; fingerprint visible
  QTest::addColumn<bool>("build_on");
  QTest::newRow("maps, BUILD.EXE") << true << true << true << true << true;
  QTest::newRow("maps, no BUILD.EXE") << true << false << true << true << false;
  QTest::newRow("no maps") << false << true << false << false << false;
  QTest::newRow("no maps, no BUILD.EXE") << false << false << false << false << false;
}

void TMainTest::startUpEnablesMapControls() {
  QFETCH(bool, with_maps);
  QFETCH(bool, with_build);
  QFETCH(bool, check_on);
  QFETCH(bool, map_controls_on);
  QFETCH(bool, build_on);
  GameFixture fx;
  // The settings and the game folder must be arranged before TMain is constructed, since it reads
  // them there. "No maps" is made by naming an existing but empty folder, so start-up goes through
  // without a message box.
  if (!with_maps) fx.WriteSettings(fx.Game(), fx.Empty(), "Duke", "2");
  if (!with_build) QVERIFY(QFile::remove(fx.Game() + "BUILD.EXE"));
  ModalWatcher watcher;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  QCOMPARE(watcher.boxes.size(), 0u);

  auto* check = Find<QCheckBox>(&w, "UserMapCheck");
  QCOMPARE(check->isChecked(), check_on);
  QCOMPARE(check->isEnabled(), check_on);
  for (const char* name : {"MapList", "MapInfEdit", "MapInf", "Map"})
    QVERIFY2(Find(&w, name)->isEnabled() == map_controls_on, name);
  QCOMPARE(Find(&w, "BuildButt")->isEnabled(), build_on);
  // The map's fingerprint is hidden while the other map controls are greyed out, so it is checked
  // by visibility and not by enabled state.
  QCOMPARE(Find(&w, "MapVal")->isVisible(), map_controls_on);
  // The other fingerprints stay.
  QVERIFY(Find(&w, "UserVal")->isVisible() && Find(&w, "User")->isEnabled());
  // With no map selected there is no name to build from, and MapInfFile is left as the bare
  // extension without any folder.
  if (!with_maps) QCOMPARE(w.Logic().State().MapInfFile, std::string(".TXT"));
}

// The column "selected" is the button id, where -1 is what QButtonGroup reports when nothing is
// checked. A count above 8 ends as 8, so 12 selects id 7. The number is cut to a byte before that:
// 258 - 256 = 2, which selects id 1 and not Octuple.
void TMainTest::startUpSelectsPlayerCount_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<int>("selected");
  QTest::addColumn<int>("num_players");
  QTest::newRow("1") << QByteArray("1") << 0 << 1;
  QTest::newRow("3") << QByteArray("3") << 2 << 3;
  QTest::newRow("0 selects none") << QByteArray("0") << -1 << 0;
  QTest::newRow("12 is Octuple") << QByteArray("12") << 7 << 8;
  QTest::newRow("258 is Double") << QByteArray("258") << 1 << 2;
}

void TMainTest::startUpSelectsPlayerCount() {
  QFETCH(QByteArray, line);
  QFETCH(int, selected);
  QFETCH(int, num_players);
  GameFixture fx;
  fx.WriteSettings(fx.Game(), fx.Maps(), "Duke", line);
  TMain w(fx.SettingsPath());
  QButtonGroup* group = Find<QGroupBox>(&w, "NumPlayer")->findChild<QButtonGroup*>();
  QCOMPARE(group->checkedId(), selected);
  // The buttons are counted one by one because checkedId() names at most one of them and would not
  // reveal a second button left checked.
  int checked = 0;
  for (QAbstractButton* button : group->buttons()) checked += button->isChecked() ? 1 : 0;
  QCOMPARE(checked, selected < 0 ? 0 : 1);
  QCOMPARE(int(w.Logic().State().NumPlayers), num_players);
}

void TMainTest::startUpErrorIsShownAndWindowStillMade() {
  GameFixture fx;
  QVERIFY(QFile::remove(fx.SettingsFile()));
  // The list, first used when the window is shown, lists the directory current at start.
  QVERIFY(QDir::setCurrent(fx.Maps()));
  // The box is expected straight after construction, before the window is shown, and it has no
  // parent window. The failure is caught within the constructor, so the object is complete and can
  // still be used.
  ModalWatcher watcher;
  TMain w(fx.SettingsPath());
  QCOMPARE(watcher.boxes.size(), 1u);
  QCOMPARE(watcher.boxes[0].title, QString("Fennrox32"));
  QCOMPARE(watcher.boxes[0].text, QString("File not found."));
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
  QCOMPARE(watcher.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY(!watcher.boxes[0].has_parent);

  // The controls as designed.
  QVERIFY(PlayerCount(&w, 0)->isChecked());
  QCOMPARE(Find<QLineEdit>(&w, "NameField")->text(), QString());
  QVERIFY(Find<QCheckBox>(&w, "UserMapCheck")->isChecked());
  QCOMPARE(Find<QLabel>(&w, "UserVal")->text(), QString());
  // The radio button "Single" is checked by design, yet the state still holds 0 players: the state
  // is not filled from the designed controls when reading the settings fails.
  QCOMPARE(int(w.Logic().State().NumPlayers), 0);

  QVERIFY(Shown(&w));
  auto* list = Find<fnrx::FileListView>(&w, "MapList");
  QCOMPARE(list->count(), 2);
  // The maps are listed but none is selected, because the start-up steps that would select the
  // first one did not run.
  QCOMPARE(list->currentRow(), -1);
  // Showing the window reads the list for the first time, and that must not bring a second box.
  QCOMPARE(watcher.boxes.size(), 1u);
}

void TMainTest::refusedNotesAreToldOnceInAMessageBox() {
  GameFixture fx;
  // The first map's notes are a link to a file outside the maps directory.
  const QString outside = fx.Root() + "outside.txt";
  WriteBytes(outside, "not notes");
  // QFile::link does not replace an existing file, so the real notes have to go before the link
  // can take their name.
  QVERIFY(QFile::remove(fx.Maps() + "A.TXT"));
  QVERIFY(QFile::link(outside, fx.Maps() + "A.TXT"));
  ModalWatcher watcher;
  {
    // The inner block ends the window's life before the last checks, so that its destructor has
    // already done the shut-down saving when the outside file is read.
    TMain w(fx.SettingsPath());
    QVERIFY(Shown(&w));
    QCOMPARE(watcher.boxes.size(), 1u);
    QCOMPARE(watcher.boxes[0].title, QString("Fennrox32"));
    QCOMPARE(watcher.boxes[0].text, "The notes file " + fx.Maps() +
                                        "A.TXT is a link or not a regular file: its notes are "
                                        "neither shown nor saved.");
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Information);
    QCOMPARE(Find<QPlainTextEdit>(&w, "MapInfEdit")->toPlainText(), QString());
    // Changing the memo gives the shut-down something to save. If it wrote through the link, the
    // outside file would then hold "typed".
    Find<QPlainTextEdit>(&w, "MapInfEdit")->setPlainText("typed");
  }
  // Closing saved nothing through the link and told nothing more.
  QCOMPARE(watcher.boxes.size(), 1u);
  QCOMPARE(ReadBytes(outside), QByteArray("not notes"));
}

void TMainTest::typedAliasBecomesCapitals() {
  GameFixture fx;
  fx.WriteSettings(fx.Game(), fx.Maps(), "", "2");
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  auto* field = Find<QLineEdit>(&w, "NameField");

  // Eleven characters are typed into a field limited to ten, so the "!" is dropped and the rest
  // becomes capitals.
  QTest::keyClicks(field, "duke nukem!");
  QCOMPARE(field->text(), QString("DUKE NUKEM"));
  QCOMPARE(w.Logic().State().PlayerName, std::string("DUKE NUKEM"));

  // Typing in the middle keeps the cursor where it was.
  field->clear();
  QTest::keyClicks(field, "ab");
  QTest::keyClick(field, Qt::Key_Home);
  QTest::keyClicks(field, "c");
  QCOMPARE(field->text(), QString("CAB"));
  // Putting new text into a QLineEdit with setText moves the cursor to the end, which would be 3
  // here. The expected 1, just behind the new "C", shows that the change to capitals leaves the
  // cursor in place.
  QCOMPARE(field->cursorPosition(), 1);
  QCOMPARE(w.Logic().State().PlayerName, std::string("CAB"));
}

void TMainTest::typingKeepsTheCaseOfTheProgramsText() {
  GameFixture fx;
  fx.WriteSettings(fx.Game(), fx.Maps(), "duke", "2");
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  auto* field = Find<QLineEdit>(&w, "NameField");
  QCOMPARE(field->text(), QString("duke"));

  // Only the typed letters become capitals, wherever they go.
  QTest::keyClick(field, Qt::Key_End);
  QTest::keyClicks(field, "x");
  QTest::keyClick(field, Qt::Key_Home);
  QTest::keyClicks(field, "d");
  // From "duke", the typed x gives "dukeX" and the d at the front gives "DdukeX". The stored
  // letters stay small because the whole text is not converted again on each key.
  QCOMPARE(field->text(), QString("DdukeX"));
  // A selection replaced by a typed letter, the same letter but for case.
  field->setSelection(2, 3);
  // The selection covers "uke", positions 2 to 4 of "DdukeX", and the typed u replaces it as "U",
  // which leaves "DdUX". A comparison of old and new text that ignored case could mistake the new
  // letter for the old one.
  QTest::keyClicks(field, "u");
  QCOMPARE(field->text(), QString("DdUX"));
  QCOMPARE(w.Logic().State().PlayerName, std::string("DdUX"));
}

void TMainTest::selectingPlayerCount() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  // The reference is to the window's live state, so the test can read what a handler wrote and
  // also plant a value of its own.
  fnrx::LauncherState& state = w.Logic().State();

  QTest::mouseClick(PlayerCount(&w, 7), Qt::LeftButton);
  QVERIFY(PlayerCount(&w, 7)->isChecked());
  QCOMPARE(int(state.NumPlayers), 8);

  // The already selected entry: the handler does not run.
  state.NumPlayers = 42;
  // The entries give 1 to 8, so 42 cannot come from a handler. Finding it afterwards shows that
  // the second click on the same entry wrote nothing.
  QTest::mouseClick(PlayerCount(&w, 7), Qt::LeftButton);
  QVERIFY(PlayerCount(&w, 7)->isChecked());
  QCOMPARE(int(state.NumPlayers), 42);

  QTest::mouseClick(PlayerCount(&w, 0), Qt::LeftButton);
  QCOMPARE(int(state.NumPlayers), 1);
}

void TMainTest::userMapCheckEnablesMapControls() {
  GameFixture fx;
  // BUILD.EXE is removed before construction so that "Build" starts out disabled although there
  // are maps. That makes the later change by the check box visible.
  QVERIFY(QFile::remove(fx.Game() + "BUILD.EXE"));
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  auto* check = Find<QCheckBox>(&w, "UserMapCheck");
  QVERIFY(!Find(&w, "BuildButt")->isEnabled());

  QTest::mouseClick(check, Qt::LeftButton);
  QVERIFY(!check->isChecked());
  for (const char* name : kMapControls) QVERIFY2(!Find(&w, name)->isEnabled(), name);
  QVERIFY(!Find(&w, "MapVal")->isVisible());
  QVERIFY(Find(&w, "User")->isEnabled() && Find(&w, "UserVal")->isVisible());

  // Checked again: all back, "Build" too although BUILD.EXE is missing.
  QTest::mouseClick(check, Qt::LeftButton);
  QVERIFY(check->isChecked());
  for (const char* name : kMapControls) QVERIFY2(Find(&w, name)->isEnabled(), name);
  QVERIFY(Find(&w, "MapVal")->isVisible());
}

void TMainTest::launchDoubleWithMap() {
  GameFixture fx;
  // The settings start at one player, so the 2 written to both files below can only come from the
  // click on "Double".
  fx.WriteSettings(fx.Game(), fx.Maps(), "Duke", "1");
  RecordingStarter starter;
  ModalWatcher watcher;
  TMain w(fx.SettingsPath());
  // The starter has to be exchanged before the click on "Launch": it records the program,
  // parameters and folder, and the test compares these without running the game.
  w.Logic().UseStarter(starter);
  QVERIFY(Shown(&w));

  QTest::mouseClick(PlayerCount(&w, 1), Qt::LeftButton);
  QTest::mouseClick(Find(&w, "StartButt"), Qt::LeftButton);

  QCOMPARE(watcher.boxes.size(), 0u);
  QCOMPARE(starter.calls.size(), 1u);
  // Two players go through COMMIT.EXE. With one player the same button starts DUKE3D.EXE, as the
  // test of the Enter key expects.
  QCOMPARE(QString::fromStdString(starter.calls[0].file), fx.Game() + "COMMIT.EXE");
  QCOMPARE(QString::fromStdString(starter.calls[0].params), "-MAP " + fx.Maps() + "A.MAP");
  QCOMPARE(QString::fromStdString(starter.calls[0].dir), fx.Game());
  // The files are compared whole, so the other entries, their order and the CR LF line ends have
  // to be right as well, not just the player count.
  QCOMPARE(ReadBytes(fx.Game() + "COMMIT.DAT"),
           QByteArray("NUMPLAYERS = 2\r\nSOCKETNUMBER = 34889\r\n"));
  QCOMPARE(ReadBytes(fx.Game() + "DUKE3D.CFG"),
           QByteArray("[Comm Setup]\r\nNumberPlayers = 2\r\nPlayerName = \"Duke\"\r\n"));
}

void TMainTest::errorInHandlerIsShownAndWindowGoesOn() {
  GameFixture fx;
  RecordingStarter starter;
  ModalWatcher watcher;
  TMain w(fx.SettingsPath());
  w.Logic().UseStarter(starter);
  QVERIFY(Shown(&w));
  // The contents are kept so that the same file can be put back later, which shows that the window
  // recovers once the cause is gone.
  const QByteArray commit_dat = ReadBytes(fx.Game() + "COMMIT.DAT");
  QVERIFY(QFile::remove(fx.Game() + "COMMIT.DAT"));

  QTest::mouseClick(Find(&w, "StartButt"), Qt::LeftButton);
  QCOMPARE(watcher.boxes.size(), 1u);
  QCOMPARE(watcher.boxes[0].title, QString("Fennrox32"));
  QCOMPARE(watcher.boxes[0].text, QString("File not found."));
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
  QCOMPARE(watcher.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  // The error on COMMIT.DAT stops the launch before the program is started, so no game runs with a
  // configuration that was only partly written.
  QCOMPARE(starter.calls.size(), 0u);

  // The window goes on with the next event.
  QTest::mouseClick(PlayerCount(&w, 7), Qt::LeftButton);
  QCOMPARE(int(w.Logic().State().NumPlayers), 8);
  WriteBytes(fx.Game() + "COMMIT.DAT", commit_dat);
  QTest::mouseClick(Find(&w, "StartButt"), Qt::LeftButton);
  QCOMPARE(starter.calls.size(), 1u);
  QCOMPARE(watcher.boxes.size(), 1u);
}

void TMainTest::memoShowsAndKeepsDosCharacters() {
  GameFixture fx;
  // Every byte but NUL and the line ends, in two lines.
  QByteArray notes;
  // The first line gets the bytes 0x01 to 0x7F without CR and LF, 125 in all, and the second gets
  // the 128 bytes from 0x80 up. The break is added just before 0x80 so that the notes contain
  // exactly one line end.
  for (int b = 1; b < 256; ++b) {
    if (b == '\r' || b == '\n') continue;
    if (b == 0x80) notes += "\r\n";
    notes += char(b);
  }
  WriteBytes(fx.Maps() + "A.TXT", notes);
  TMain w(fx.SettingsPath());
  auto* memo = Find<QPlainTextEdit>(&w, "MapInfEdit");

  const QString shown = memo->toPlainText();
  // Two blocks mean that no control character was taken for a line break of its own. Otherwise the
  // text could not be saved back unchanged.
  QCOMPARE(memo->blockCount(), 2);
  QVERIFY(shown.contains(QChar(0x2554)));  // 0xC9, box drawing
  QVERIFY(shown.contains(QChar(0x03B1)));  // 0xE0, alpha
  QVERIFY(shown.contains(QChar(0x00E9)));  // 0x82, e acute
  // MemoText() turns the shown Unicode text back into code page 437 with CR LF line ends, so this
  // checks the way back before a file is involved.
  QCOMPARE(QByteArray::fromStdString(w.MemoText()), notes);

  // Saved back byte for byte at the end.
  w.FormDestroy();
  QCOMPARE(ReadBytes(fx.Maps() + "A.TXT"), notes);
}

void TMainTest::memoFontHasDosGlyphs() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  const QFont font = Find(&w, "MapInfEdit")->font();
  QCOMPARE(font.pixelSize(), 12);
  // QFontInfo reports the font that is really used, where QFont would just repeat the family asked
  // for even after a substitution.
  QCOMPARE(QFontInfo(font).family(), QString("DejaVu Sans Mono"));
  const QFontMetrics metrics(font);
  // Bytes below 0x20 are left out along with 0x7F. Each remaining byte is decoded to its Unicode
  // character first, because the font is asked by code point and not by DOS byte. A failure names
  // the byte in hexadecimal.
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;  // a control character, not a glyph
    const QString c = QString::fromStdString(fnrx::Cp437ToUtf8(std::string(1, char(b))));
    QVERIFY2(metrics.inFontUcs4(c.toUcs4().at(0)), qPrintable(QString::number(b, 16)));
  }
}

void TMainTest::userSelectsMap() {
  GameFixture fx;
  ModalWatcher watcher;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  auto* list = Find<fnrx::FileListView>(&w, "MapList");
  auto* memo = Find<QPlainTextEdit>(&w, "MapInfEdit");

  ClickRow(list, 1);
  QCOMPARE(list->currentRow(), 1);
  QCOMPARE(Find<QLabel>(&w, "MapVal")->text(), QString("222"));
  QCOMPARE(memo->toPlainText(), QString());
  // B has no notes file yet, which is why the memo is empty, but its path is already set so that
  // typed notes have somewhere to go.
  QCOMPARE(w.Logic().State().MapInfFile, (fx.Maps() + "B.TXT").toStdString());

  // Notes typed for B reach its new notes file when A is selected again.
  QTest::keyClicks(memo, "Bravo");
  // Changing the map must save the memo before MapInfFile moves on and the new notes are loaded.
  // In the other order "Bravo" would be lost or end up in A.TXT.
  ClickRow(list, 0);
  QCOMPARE(ReadBytes(fx.Maps() + "B.TXT"), QByteArray("Bravo"));
  QCOMPARE(memo->toPlainText(), QString("Alpha\nnotes"));
  QCOMPARE(Find<QLabel>(&w, "MapVal")->text(), QString("111"));
  QCOMPARE(watcher.boxes.size(), 0u);
}

void TMainTest::menuShowsDialogsModally() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  // The dialogs are children of the window but live on the stack. Being declared after it, they
  // are destroyed first and take themselves off its list of children. Declared before it, they
  // would still be on that list when the window deletes its children.
  TSettings settings(w.Logic(), &w);
  TAbout about(&w);
  w.SetDialogs(&settings, &about);

  QStringList seen;
  ModalWatcher watcher;
  // A modal dialog keeps trigger() from returning until it is closed, so the button has to be
  // clicked from this callback. The checks on "seen" can then follow directly after each trigger.
  watcher.on_dialog = [&](QWidget* dialog) {
    seen << dialog->objectName();
    // Shown modally over the main window, which takes no input meanwhile.
    if (dialog->isModal() && dialog->parentWidget() == &w) seen << "modal";
    const char* button = dialog == &settings ? "CancelButt" : "OkButt";
    QTest::mouseClick(Find(dialog, button), Qt::LeftButton);
  };
  w.findChild<QAction*>("Settings1")->trigger();
  QCOMPARE(seen, QStringList({"Settings", "modal"}));
  QVERIFY(!settings.isVisible());
  w.findChild<QAction*>("Help1")->trigger();
  QCOMPARE(seen, QStringList({"Settings", "modal", "About", "modal"}));
  QVERIFY(!about.isVisible());
  QCOMPARE(watcher.boxes.size(), 0u);
}

void TMainTest::shutDownRunsOnceAndWritesSettings() {
  GameFixture fx;
  fx.WriteSettings(fx.Game(), fx.Maps(), "", "2");
  // The window is held by a pointer so that the test can destroy it at a chosen point and look at
  // the files afterwards.
  auto w = std::make_unique<TMain>(fx.SettingsPath());
  QVERIFY(Shown(w.get()));
  QTest::keyClicks(Find(w.get(), "NameField"), "zap");
  QTest::mouseClick(PlayerCount(w.get(), 4), Qt::LeftButton);
  auto* memo = Find<QPlainTextEdit>(w.get(), "MapInfEdit");
  memo->setPlainText("Edited\nnotes");

  w->FormDestroy();
  const QByteArray game = fx.Game().toUtf8(), maps = fx.Maps().toUtf8();
  // The four values come first, in a fixed order: game folder, maps folder, alias and player
  // count. A blank line and the explanations follow. The click on index 4 gives the 5, and "zap"
  // arrives as capitals.
  QCOMPARE(ReadBytes(fx.SettingsFile()), game + "\r\n" + maps + "\r\nZAP\r\n5\r\n\r\n" +
                                             "1. Directory of Duke3D.exe (ending with \"/\"!)\r\n"
                                             "2. Map file directory (ending with \"/\"!)\r\n"
                                             "3. Name of Player (in capitals!)\r\n"
                                             "4. Number of players (1-8)\r\n");
  // The memo holds a plain "\n", and the file gets CR LF.
  QCOMPARE(ReadBytes(fx.Maps() + "A.TXT"), QByteArray("Edited\r\nnotes"));

  // Once only: neither a second call nor the window's destruction writes again.
  QVERIFY(QFile::remove(fx.SettingsFile()));
  w->FormDestroy();
  // The settings file was deleted above, so its absence after the destructor shows that the
  // earlier FormDestroy() call is remembered by the window.
  w.reset();
  QVERIFY(!QFile::exists(fx.SettingsFile()));
}

void TMainTest::startUpInDeletedCurrentDirectory() {
  GameFixture fx;
  const QString gone = fx.Root() + "gone";
  QVERIFY(QDir().mkdir(gone));
  // The order matters: the process enters the folder first and removes it afterwards, which leaves
  // it with a current directory that no longer has a name. Linux allows this removal.
  QVERIFY(QDir::setCurrent(gone));
  QVERIFY(QDir().rmdir(gone));
  ModalWatcher watcher;
  // The list's directory is the deleted one, which has no path: its first reading fails.
  TMain w(fx.SettingsPath());
  QCOMPARE(watcher.boxes.size(), 1u);
  QCOMPARE(watcher.boxes[0].title, QString("Fennrox32"));
  QCOMPARE(watcher.boxes[0].text, QString("File not found."));
  QVERIFY(Shown(&w));
  QCOMPARE(Find<fnrx::FileListView>(&w, "MapList")->count(), 0);
  // With nothing listed there is no selected file, and FileName() has to give an empty name and
  // not fail.
  QCOMPARE(w.MapList().FileName(), std::string());
  // The settings were read before the step that failed.
  QCOMPARE(w.Logic().State().MapsDir, fx.Maps().toStdString());
  QCOMPARE(watcher.boxes.size(), 1u);
}

void TMainTest::startUpWithoutSettingsPath() {
  GameFixture fx;
  QVERIFY(QDir::setCurrent(fx.Maps()));
  ModalWatcher watcher;
  int asked = 0;
  // The constructor also takes a function that supplies the settings path. This one raises an
  // error and returns no path, so its return type has to be spelled out.
  auto w = std::make_unique<TMain>([&]() -> std::string {
    ++asked;
    fnrx::RaiseIOError(fnrx::kFileNotFound);
  });
  QCOMPARE(asked, 1);
  QCOMPARE(watcher.boxes.size(), 1u);
  QCOMPARE(watcher.boxes[0].text, QString("File not found."));
  QVERIFY(Shown(w.get()));
  QCOMPARE(Find<fnrx::FileListView>(w.get(), "MapList")->count(), 2);  // the start directory's maps
  // Shut-down asks again, and shows why the settings cannot be written.
  w->FormDestroy();
  // The path is not remembered after a failure: start-up asked once and shut-down asks a second
  // time. Each failure brings a box of its own, which makes two.
  QCOMPARE(asked, 2);
  QCOMPARE(watcher.boxes.size(), 2u);
}

void TMainTest::failedMapListReadingEmptiesTheList() {
  GameFixture fx;
  const QString other = fx.Root() + "other/";
  QVERIFY(QDir().mkdir(other));
  WriteBytes(other + "C.MAP", "c");
  ModalWatcher watcher;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  auto* list = Find<fnrx::FileListView>(&w, "MapList");
  QCOMPARE(list->count(), 2);

  // The new folder can be entered but not listed: no file can be opened meanwhile.
  w.Logic().State().MapsDir = other.toStdString();
  rlimit saved{};
  QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup() returns the lowest unused descriptor number, and the limit is one above the highest
  // number allowed. If it returns 17, then 0 to 16 are in use, and a limit of 17 leaves no number
  // for a new file.
  const int lowest_free = dup(0);
  QVERIFY(lowest_free >= 0);
  close(lowest_free);
  rlimit tight = saved;
  // Just the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without special rights.
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
  QString error;
  // The exception is kept as text and compared later, because a failing check leaves the function
  // at once. The limit has to be restored first, or the tests that follow could not open files
  // either.
  try {
    w.Logic().PointMapListAtMapsDir();
  } catch (const std::exception& e) {
    error = e.what();
  }
  QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
  QCOMPARE(error, QString("Too many open files"));

  // An old row left in the list would be joined with the new MapsDir into a path like other/A.MAP,
  // which does not exist. So a failed reading has to clear the rows and the selected name
  // together.
  QCOMPARE(list->count(), 0);
  QCOMPARE(w.MapList().FileName(), std::string());
  // Launch then passes no map of the old folder under the new one's name.
  RecordingStarter starter;
  w.Logic().UseStarter(starter);
  QTest::mouseClick(Find(&w, "StartButt"), Qt::LeftButton);
  QCOMPARE(starter.calls.size(), 1u);
  QVERIFY(!QString::fromStdString(starter.calls[0].params).contains("A.MAP"));
  QCOMPARE(watcher.boxes.size(), 0u);
}

void TMainTest::aliasCountsCharactersInDosCharacterSet_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QByteArray>("bytes");  // PlayerName, in code page 437
  // Ten umlauts take 20 bytes in UTF-8 but 10 in code page 437, where the capital is 0x8E. All ten
  // must fit, so the limit counts characters and not UTF-8 bytes.
  QTest::newRow("ten umlauts") << QString::fromUtf8("ääääääääääää")
                               << QString::fromUtf8("ÄÄÄÄÄÄÄÄÄÄ") << QByteArray(10, '\x8E');
  QTest::newRow("a letter and umlauts")
      << QString::fromUtf8("aäääää") << QString::fromUtf8("AÄÄÄÄÄ")
      << QByteArray("A\x8E\x8E\x8E\x8E\x8E");
  // Code page 437 has the small ë at 0x89 but no capital for it, so the letter stays small and is
  // not dropped.
  QTest::newRow("no capital in the code page")
      << QString::fromUtf8("zoë") << QString::fromUtf8("ZOë") << QByteArray("ZO\x89");
  QTest::newRow("characters the code page lacks")
      << QString::fromUtf8("€łd✓u") << "DU" << QByteArray("DU");
  // The letter and the combining mark arrive as two key events and have to be joined into one
  // character, since the code page has no combining marks. The expected bytes are split into two
  // literals because "\x8EE" would be read as one long hexadecimal escape.
  QTest::newRow("umlaut as letter and mark")
      << QString::fromUtf8("a\u0308e") << QString::fromUtf8("ÄE")
      << QByteArray(
             "\x8E"
             "E");
  // Sigma becomes its capital, 0xE4. The sharp s stays at 0xE1, since its usual capital is the two
  // letters "SS".
  QTest::newRow("box drawing and Greek")
      << QString::fromUtf8("╔σß") << QString::fromUtf8("╔Σß") << QByteArray("\xC9\xE4\xE1");
}

void TMainTest::aliasCountsCharactersInDosCharacterSet() {
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  QFETCH(QByteArray, bytes);
  GameFixture fx;
  fx.WriteSettings(fx.Game(), fx.Maps(), "", "1");
  RecordingStarter starter;
  ModalWatcher watcher;
  auto w = std::make_unique<TMain>(fx.SettingsPath());
  w->Logic().UseStarter(starter);
  QVERIFY(Shown(w.get()));
  auto* field = Find<QLineEdit>(w.get(), "NameField");
  // Typed one key at a time, with the characters a keyboard layout gives.
  for (QChar c : typed)
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
  QCOMPARE(field->text(), shown);
  QCOMPARE(QByteArray::fromStdString(w->Logic().State().PlayerName), bytes);

  // Into the game's configuration and the settings file in the same bytes.
  QTest::mouseClick(Find(w.get(), "StartButt"), Qt::LeftButton);
  QCOMPARE(watcher.boxes.size(), 0u);
  QVERIFY(ReadBytes(fx.Game() + "DUKE3D.CFG").contains("PlayerName = \"" + bytes + "\"\r\n"));
  w->FormDestroy();
  // The trailing "1" is the player count on the line after the alias, so the match also shows that
  // the alias stands in its own place in the file.
  QVERIFY(ReadBytes(fx.SettingsFile()).contains("\r\n" + bytes + "\r\n1\r\n"));
}

void TMainTest::storedAliasKeepsItsBytes() {
  GameFixture fx;
  // Written by a Latin-1 or a DOS editor: 0xDC is U with umlaut in Latin-1.
  fx.WriteSettings(fx.Game(), fx.Maps(), "M\xDCLLER", "1");
  ModalWatcher watcher;
  auto w = std::make_unique<TMain>(fx.SettingsPath());
  QVERIFY(Shown(w.get()));
  auto* field = Find<QLineEdit>(w.get(), "NameField");
  // The stored bytes are read as code page 437, where 0xDC is the lower half block. The field
  // therefore shows that character and not the umlaut.
  QCOMPARE(field->text(), QString::fromUtf8("M▄LLER"));  // as the game shows it
  QCOMPARE(w->Logic().State().PlayerName, std::string("M\xDCLLER"));
  w->FormDestroy();
  QVERIFY(ReadBytes(fx.SettingsFile()).contains("\r\nM\xDCLLER\r\n1\r\n"));
  QCOMPARE(watcher.boxes.size(), 0u);

  // Edited: what the player left alone keeps its bytes.
  w.reset();
  w = std::make_unique<TMain>(fx.SettingsPath());
  field = Find<QLineEdit>(w.get(), "NameField");
  QVERIFY(Shown(w.get()));
  QTest::keyClick(field, Qt::Key_End);
  QTest::keyClicks(field, "s");
  // The second window reads the file that the first one wrote, so the byte 0xDC has by now gone
  // through a full save and load as well as an edit.
  QCOMPARE(w->Logic().State().PlayerName, std::string("M\xDCLLERS"));
}

void TMainTest::aliasEditsOnAFirstStart_data() {
  QTest::addColumn<bool>("first_start");
  QTest::newRow("first start, no settings file") << true;
  QTest::newRow("settings with an empty alias") << false;
}

void TMainTest::aliasEditsOnAFirstStart() {
  QFETCH(bool, first_start);
  GameFixture fx;
  if (first_start)
    QVERIFY(QFile::remove(fx.SettingsFile()));
  else
    fx.WriteSettings(fx.Game(), fx.Maps(), "", "1");
  ModalWatcher watcher;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  // A first start says only that it found no settings.
  QCOMPARE(watcher.boxes.size(), first_start ? 1u : 0u);
  auto* field = Find<QLineEdit>(&w, "NameField");
  QVERIFY(field);
  // The lambda reads the state anew on each call, so every check below sees the alias as it is
  // after the latest edit.
  const auto alias = [&w] { return QByteArray::fromStdString(w.Logic().State().PlayerName); };

  // Typed: one letter, then one that code page 437 holds beyond ASCII.
  field->setFocus();
  QTest::keyClicks(field, "d");
  QCOMPARE(field->text(), QString("D"));
  QCOMPARE(alias(), QByteArray("D"));
  // The capital of ü is 0x9A in code page 437. The key event carries the character as its text, as
  // a keyboard layout would deliver it.
  QTest::sendKeyEvent(QTest::Click, field, Qt::Key_Udiaeresis, QString::fromUtf8("ü"),
                      Qt::NoModifier);
  QCOMPARE(field->text(), QString::fromUtf8("DÜ"));
  QCOMPARE(alias(), QByteArray("D\x9A"));
  // Pasted, with a character the code page lacks.
  QApplication::clipboard()->setText(QString::fromUtf8("ke€n"));
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(field->text(), QString::fromUtf8("DÜKEN"));
  QCOMPARE(alias(), QByteArray("D\x9AKEN"));
  // Deleted: one character behind the cursor, one in front of it, then all.
  QTest::keyClick(field, Qt::Key_Backspace);
  // Backspace at the end turns "DÜKEN" into "DÜKE", and Delete at the front then leaves "ÜKE". The
  // stored bytes have to lose the matching one each time: one removed at the wrong end would still
  // give the right length.
  QTest::keyClick(field, Qt::Key_Home);
  QTest::keyClick(field, Qt::Key_Delete);
  QCOMPARE(field->text(), QString::fromUtf8("ÜKE"));
  QCOMPARE(alias(), QByteArray("\x9AKE"));
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Delete);
  QCOMPARE(field->text(), QString());
  QCOMPARE(alias(), QByteArray());
}

void TMainTest::everyWayIntoAliasGivesCapitals_data() {
  QTest::addColumn<QString>("way");
  QTest::addColumn<QString>("entered");
  QTest::addColumn<QString>("shown");
  // Five ways in and three kinds of text make 15 rows. The long text is cut from 15 letters to 10.
  // In the last kind the euro sign is dropped and the ë stays small, so "zoë€x" is shown as
  // "ZOëX".
  for (const char* way :
       {"Ctrl+V", "context menu paste", "middle click", "drag and drop", "input method"}) {
    QTest::newRow((std::string(way) + ", lower case").c_str()) << way << "duke"
                                                               << "DUKE";
    QTest::newRow((std::string(way) + ", too long").c_str()) << way << "abcdefghijklmno"
                                                             << "ABCDEFGHIJ";
    QTest::newRow((std::string(way) + ", lacking characters").c_str())
        << way << QString::fromUtf8("zoë€x") << QString::fromUtf8("ZOëX");
  }
}

void TMainTest::everyWayIntoAliasGivesCapitals() {
  QFETCH(QString, way);
  QFETCH(QString, entered);
  QFETCH(QString, shown);
  GameFixture fx;
  fx.WriteSettings(fx.Game(), fx.Maps(), "", "1");
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  auto* field = Find<QLineEdit>(&w, "NameField");
  field->setFocus();
  QClipboard* clipboard = QApplication::clipboard();

  if (way == "Ctrl+V") {
    clipboard->setText(entered);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
  } else if (way == "context menu paste") {
    clipboard->setText(entered);
    // What the context menu's "Paste" runs.
    QMetaObject::invokeMethod(field, "paste");
  } else if (way == "middle click") {
    // The selection clipboard that a middle click pastes from exists on X11 but not on every
    // platform. Skipping keeps its absence from counting as a failure.
    if (!clipboard->supportsSelection()) QSKIP("no selection clipboard on this platform");
    clipboard->setText(entered, QClipboard::Selection);
    QTest::mouseClick(field, Qt::MiddleButton);
  } else if (way == "drag and drop") {
    // A real drag would need the window system, so its events are made by hand. They are sent in
    // the order a widget expects: enter, move, then drop. All three point to the same data, which
    // has to outlive them.
    QMimeData data;
    data.setText(entered);
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
  } else if (way == "input method") {
    // An input method delivers its text in one event without any key press, so capitals made in a
    // key handler alone would miss it.
    QInputMethodEvent event;
    event.setCommitString(entered);
    QApplication::sendEvent(field, &event);
  }
  QCOMPARE(field->text(), shown);
  // The state holds code page 437 bytes and is decoded before the comparison. A field that shows
  // the right text over a wrong stored alias fails here.
  QCOMPARE(QString::fromStdString(fnrx::Cp437ToUtf8(w.Logic().State().PlayerName)), shown);
}

void TMainTest::enterPressesFocusedButton_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("program");
  QTest::addColumn<int>("key");
  // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter, so both
  // have to be handled and each gets its own rows.
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
    const std::string k = key == Qt::Key_Return ? "Return" : "Enter";
    QTest::newRow(("Launch, " + k).c_str()) << "StartButt"
                                            << "DUKE3D.EXE" << key;
    QTest::newRow(("Setup, " + k).c_str()) << "SetupButt"
                                           << "SETUP.EXE" << key;
    QTest::newRow(("Build, " + k).c_str()) << "BuildButt"
                                           << "BUILD.EXE" << key;
  }
}

void TMainTest::enterPressesFocusedButton() {
  QFETCH(QString, button);
  QFETCH(QString, program);
  QFETCH(int, key);
  GameFixture fx;
  // One player makes "Launch" start DUKE3D.EXE directly, the program its rows expect. With two it
  // would be COMMIT.EXE.
  fx.WriteSettings(fx.Game(), fx.Maps(), "Duke", "1");
  RecordingStarter starter;
  ModalWatcher watcher;
  TMain w(fx.SettingsPath());
  w.Logic().UseStarter(starter);
  QVERIFY(Shown(&w));
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  QWidget* target = Find(&w, button.toUtf8().constData());
  target->setFocus();
  QVERIFY(target->hasFocus());
  // A QPushButton presses itself on Space. On Enter it does so just when it is a default or
  // auto-default button, which Qt arranges by itself only inside a QDialog. In this window the
  // behaviour has to be provided, and this test holds it in place.
  QTest::keyClick(target, Qt::Key(key));
  QCOMPARE(watcher.boxes.size(), 0u);
  QCOMPARE(starter.calls.size(), 1u);
  QCOMPARE(QString::fromStdString(starter.calls[0].file), fx.Game() + program);

  // Enter elsewhere (the alias field) presses no button.
  Find(&w, "NameField")->setFocus();
  // The count stays at 1, so the key acts on the button that has the focus and not on one default
  // button for the whole window.
  QTest::keyClick(Find(&w, "NameField"), Qt::Key(key));
  QCOMPARE(starter.calls.size(), 1u);
}

void TMainTest::userMapCheckTakesClicksOnItsWholeRectangle() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  auto* check = Find<QCheckBox>(&w, "UserMapCheck");
  QCOMPARE(check->geometry(), QRect(16, 16, 97, 17));
  // Left of the caption, on it, and in the blank space after it up to the right edge.
  for (int x : {2, 40, 80, 96}) {
    const bool before = check->isChecked();
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(x, 8));
    QVERIFY2(check->isChecked() != before, qPrintable(QString::number(x)));
    // The map list has to follow each click, which shows that clicks in the blank space run the
    // same handler and do more than change the mark.
    QCOMPARE(Find(&w, "MapList")->isEnabled(), check->isChecked());
  }
}
