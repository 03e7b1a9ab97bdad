// SPDX-License-Identifier: GPL-3.0-or-later
#include "tst_dialogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "WindowTestSupport.h"
#include "windows/Aboutu3.h"
#include "windows/FileListView.h"
#include "windows/Setu2.h"
#include "windows/fnrx32u1.h"

using fnrx::wtest::Find;
using fnrx::wtest::GameFixture;
using fnrx::wtest::ModalWatcher;
using fnrx::wtest::ReadBytes;
using fnrx::wtest::WriteBytes;

namespace {

// A dialog without a close box, fixed in size and place.
void CheckFrame(QDialog& dialog, const QString& caption, QSize size, QPoint pos) {
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QCOMPARE(dialog.windowTitle(), caption);
  QCOMPARE(dialog.size(), size);
  QCOMPARE(dialog.minimumSize(), size);
  QCOMPARE(dialog.maximumSize(), size);
  QCOMPARE(dialog.pos(), pos);
  const Qt::WindowFlags flags = dialog.windowFlags();
  QVERIFY(flags & Qt::CustomizeWindowHint);
  QVERIFY(flags & Qt::WindowTitleHint);
  QVERIFY(!(flags & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint |
                     Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
}

// The main window that owns the state, and the settings dialog on it.
struct SettingsRig {
  GameFixture fx;
  TMain main{fx.SettingsPath()};
  TSettings dialog{main.Logic(), &main};
  QLineEdit* duke3d_edit = Find<QLineEdit>(&dialog, "Duke3DEdit");
  QLineEdit* maps_edit = Find<QLineEdit>(&dialog, "MapsEdit");
  fnrx::LauncherState& state = main.Logic().State();

  // Shows the dialog, types the two entries and clicks a button.
  void Enter(const QString& duke3d, const QString& maps, const char* button) {
    dialog.show();
    duke3d_edit->setText(duke3d);
    maps_edit->setText(maps);
    QTest::mouseClick(Find(&dialog, button), Qt::LeftButton);
  }
};

}  // namespace

void TSettingsTest::frameAndControls() {
  SettingsRig rig;
  CheckFrame(rig.dialog, "Settings", QSize(241, 159), QPoint(312, 206));

  struct Row {
    const char* name;
    QRect geometry;  // an empty size: only the position is designed
    const char* caption;
  };
  const Row rows[] = {
      {"Duke3DLabel", {16, 8, 0, 0}, "Duke Nukem 3D directory:"},
      {"Duke3DEdit", {32, 24, 185, 21}, nullptr},
      {"MapsLabel", {16, 56, 0, 0}, "Maps directory:"},
      {"MapsEdit", {32, 72, 185, 21}, nullptr},
      {"OkButt", {32, 120, 75, 25}, "Ok"},
      {"CancelButt", {144, 120, 75, 25}, "Cancel"},
  };
  for (const Row& row : rows) {
    QWidget* control = Find(&rig.dialog, row.name);
    QVERIFY2(control && control->parentWidget() == &rig.dialog, row.name);
    if (row.geometry.width() > 0)
      QVERIFY2(control->geometry() == row.geometry, row.name);
    else
      QVERIFY2(control->pos() == row.geometry.topLeft(), row.name);
    if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), QString(row.caption));
    if (auto* button = qobject_cast<QPushButton*>(control))
      QCOMPARE(button->text(), QString(row.caption));
  }

  rig.dialog.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&rig.dialog));
  rig.duke3d_edit->setFocus();
  for (const char* name : {"MapsEdit", "OkButt", "CancelButt"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY2(QApplication::focusWidget() == Find(&rig.dialog, name), name);
  }
}

void TSettingsTest::formShowShowsStoredDirectories() {
  SettingsRig rig;
  rig.dialog.show();
  QCOMPARE(rig.duke3d_edit->text(), rig.fx.Game());
  QCOMPARE(rig.maps_edit->text(), rig.fx.Maps());
  rig.dialog.hide();

  rig.state.Duke3DDir = "/elsewhere/game/";
  rig.state.MapsDir = "relative/maps";
  rig.maps_edit->setText("typed");
  rig.dialog.show();
  QCOMPARE(rig.duke3d_edit->text(), QString("/elsewhere/game/"));
  QCOMPARE(rig.maps_edit->text(), QString("relative/maps"));
}

void TSettingsTest::okRejectsInvalidDirectory_data() {
  QTest::addColumn<QString>("duke3d");  // relative to the fixture's root
  QTest::addColumn<QString>("maps");
  QTest::addColumn<QString>("message");
  const QString game_bad = "The Duke Nukem 3D directory is invalid.";
  const QString maps_bad = "The Maps directory is invalid.";
  QTest::newRow("maps missing") << "game"
                                << "nomaps" << maps_bad;
  QTest::newRow("game missing") << "nogame"
                                << "maps" << game_bad;
  QTest::newRow("both missing: the game first") << "nogame"
                                                << "nomaps" << game_bad;
  QTest::newRow("game empty") << ""
                              << "maps" << game_bad;
  QTest::newRow("maps empty") << "game"
                              << "" << maps_bad;
  QTest::newRow("game is a file") << "game/USER.CON"
                                  << "maps" << game_bad;
}

void TSettingsTest::okRejectsInvalidDirectory() {
  QFETCH(QString, duke3d);
  QFETCH(QString, maps);
  QFETCH(QString, message);
  SettingsRig rig;
  const fnrx::LauncherState before = rig.state;
  auto entry = [&](const QString& rel) { return rel.isEmpty() ? rel : rig.fx.Root() + rel; };

  ModalWatcher watcher;
  rig.Enter(entry(duke3d), entry(maps), "OkButt");

  QCOMPARE(watcher.boxes.size(), 1u);
  QCOMPARE(watcher.boxes[0].title, QString("Huh?"));
  QCOMPARE(watcher.boxes[0].text, message);
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
  QCOMPARE(watcher.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(rig.state.Duke3DDir, before.Duke3DDir);
  QCOMPARE(rig.state.MapsDir, before.MapsDir);
  // The dialog stays open with the user's texts.
  QVERIFY(rig.dialog.isVisible());
  QCOMPARE(rig.duke3d_edit->text(), entry(duke3d));
  QCOMPARE(rig.maps_edit->text(), entry(maps));
}

void TSettingsTest::okTakesDirectoriesWithSeparator() {
  SettingsRig rig;
  QVERIFY(QDir(rig.fx.Root()).mkdir("maps2"));
  WriteBytes(rig.fx.Root() + "maps2/C.MAP", "c");
  Find<QPlainTextEdit>(&rig.main, "MapInfEdit")->setPlainText("Edited");

  ModalWatcher watcher;
  rig.Enter(rig.fx.Root() + "game", rig.fx.Root() + "maps2", "OkButt");

  QCOMPARE(watcher.boxes.size(), 0u);
  QVERIFY(!rig.dialog.isVisible());
  QCOMPARE(QString::fromStdString(rig.state.Duke3DDir), rig.fx.Game());
  QCOMPARE(QString::fromStdString(rig.state.MapsDir), rig.fx.Root() + "maps2/");
  // The list reads the new directory: the shown notes are saved, nothing is selected.
  auto* list = Find<fnrx::FileListView>(&rig.main, "MapList");
  QCOMPARE(list->count(), 1);
  QCOMPARE(list->text(0), QString("C.MAP"));
  QCOMPARE(list->currentRow(), -1);
  QCOMPARE(ReadBytes(rig.fx.Maps() + "A.TXT"), QByteArray("Edited"));
  QCOMPARE(Find<QPlainTextEdit>(&rig.main, "MapInfEdit")->toPlainText(), QString());
}

void TSettingsTest::okWithSameMapsDirectoryKeepsList() {
  SettingsRig rig;
  auto* memo = Find<QPlainTextEdit>(&rig.main, "MapInfEdit");
  memo->setPlainText("Unsaved");
  ModalWatcher watcher;
  rig.Enter(rig.fx.Root() + "game", rig.fx.Root() + "maps", "OkButt");

  QCOMPARE(watcher.boxes.size(), 0u);
  QVERIFY(!rig.dialog.isVisible());
  QCOMPARE(QString::fromStdString(rig.state.MapsDir), rig.fx.Maps());
  QCOMPARE(Find<fnrx::FileListView>(&rig.main, "MapList")->currentRow(), 0);
  QCOMPARE(memo->toPlainText(), QString("Unsaved"));
  QCOMPARE(ReadBytes(rig.fx.Maps() + "A.TXT"), QByteArray("Alpha\r\nnotes"));
}

void TSettingsTest::cancelLeavesDirectories() {
  SettingsRig rig;
  const fnrx::LauncherState before = rig.state;
  ModalWatcher watcher;
  rig.Enter(rig.fx.Root() + "empty", rig.fx.Root() + "empty", "CancelButt");

  QVERIFY(!rig.dialog.isVisible());
  QCOMPARE(watcher.boxes.size(), 0u);
  QCOMPARE(rig.state.Duke3DDir, before.Duke3DDir);
  QCOMPARE(rig.state.MapsDir, before.MapsDir);
  rig.dialog.show();
  QCOMPARE(rig.duke3d_edit->text(), rig.fx.Game());
  QCOMPARE(rig.maps_edit->text(), rig.fx.Maps());
}

void TSettingsTest::escapeEnterAndCloseBox() {
  SettingsRig rig;
  ModalWatcher watcher;
  rig.dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&rig.dialog));
  rig.duke3d_edit->setText(rig.fx.Root() + "nogame");
  rig.duke3d_edit->setFocus();

  QTest::keyClick(rig.duke3d_edit, Qt::Key_Escape);
  QVERIFY(rig.dialog.isVisible());
  // Enter in an entry presses no button (the invalid entry would be reported).
  QTest::keyClick(rig.duke3d_edit, Qt::Key_Return);
  QTest::keyClick(rig.duke3d_edit, Qt::Key_Enter);
  QVERIFY(rig.dialog.isVisible());
  QCOMPARE(watcher.boxes.size(), 0u);
  // No close box, and a close request is refused.
  QVERIFY(!rig.dialog.close());
  QVERIFY(rig.dialog.isVisible());

  // Enter on a focused button presses it.
  auto* ok = Find<QPushButton>(&rig.dialog, "OkButt");
  ok->setFocus();
  QTest::keyClick(ok, Qt::Key_Return);
  QCOMPARE(watcher.boxes.size(), 1u);
  QVERIFY(rig.dialog.isVisible());
  auto* cancel = Find<QPushButton>(&rig.dialog, "CancelButt");
  cancel->setFocus();
  QTest::keyClick(cancel, Qt::Key_Return);
  QVERIFY(!rig.dialog.isVisible());
}

void TSettingsTest::errorWhilePointingListKeepsDialogOpen() {
  SettingsRig rig;
  QVERIFY(QDir(rig.fx.Root()).mkdir("maps2"));
  // The shown notes cannot be saved when the list re-reads.
  const std::string notes = (rig.fx.Root() + "nodir/A.TXT").toStdString();
  rig.state.MapInfFile = notes;
  Find<QPlainTextEdit>(&rig.main, "MapInfEdit")->setPlainText("text");

  ModalWatcher watcher;
  rig.Enter(rig.fx.Root() + "game", rig.fx.Root() + "maps2", "OkButt");

  QCOMPARE(watcher.boxes.size(), 1u);
  QCOMPARE(watcher.boxes[0].title, QString("Fennrox32"));
  QCOMPARE(watcher.boxes[0].text, QString::fromStdString("Cannot create file " + notes + "."));
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
  QVERIFY(rig.dialog.isVisible());
  // Taken over already; Cancel does not undo it.
  QTest::mouseClick(Find(&rig.dialog, "CancelButt"), Qt::LeftButton);
  QCOMPARE(QString::fromStdString(rig.state.MapsDir), rig.fx.Root() + "maps2/");
}

void TSettingsTest::directoriesKeepTheirBytes() {
  SettingsRig rig;
  // Directories whose names are not UTF-8 (written on a Latin-1 system): "sp\xE9l".
  const std::string root = rig.fx.Root().toStdString();
  const std::string game = root + "sp\xE9l/";
  const std::string maps = root + "sp\xE9l/m\xE4ps/";
  // Made by their bytes: Qt's file names are text, which these are not.
  for (const std::string& dir : {game, maps, maps + "new"}) QCOMPARE(mkdir(dir.c_str(), 0755), 0);
  const int map = open((maps + "new/C.MAP").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  QVERIFY(map >= 0);
  close(map);
  rig.state.Duke3DDir = game;
  rig.state.MapsDir = maps;

  // Ok without editing: taken over as they are, byte for byte.
  ModalWatcher watcher;
  rig.dialog.show();
  QVERIFY(rig.duke3d_edit->text().contains(QChar(QChar::ReplacementCharacter)));
  QTest::mouseClick(Find(&rig.dialog, "OkButt"), Qt::LeftButton);
  QCOMPARE(watcher.boxes.size(), 0u);
  QVERIFY(!rig.dialog.isVisible());
  QCOMPARE(rig.state.Duke3DDir, game);
  QCOMPARE(rig.state.MapsDir, maps);

  // Edited after the bytes that are no UTF-8: those bytes stay, the typed part is added.
  rig.dialog.show();
  rig.maps_edit->end(false);
  QTest::keyClicks(rig.maps_edit, "new");
  QTest::mouseClick(Find(&rig.dialog, "OkButt"), Qt::LeftButton);
  QCOMPARE(watcher.boxes.size(), 0u);
  QCOMPARE(rig.state.Duke3DDir, game);
  QCOMPARE(rig.state.MapsDir, maps + "new/");
  QCOMPARE(Find<fnrx::FileListView>(&rig.main, "MapList")->count(), 1);

  // Shut-down writes them into the settings file unchanged.
  rig.main.FormDestroy();
  QVERIFY(ReadBytes(rig.fx.SettingsFile())
              .startsWith(QByteArray::fromStdString(game + "\r\n" + maps + "new/\r\n")));
}

void TAboutTest::frameAndLabels() {
  TAbout about;
  CheckFrame(about, "About", QSize(237, 131), QPoint(199, 161));

  struct Row {
    const char* name;
    QPoint pos;
  };
  const Row rows[] = {{"Label1", {24, 8}},
                      {"Label2", {32, 24}},
                      {"Label3", {32, 40}},
                      {"Label4", {32, 56}},
                      {"Label5", {32, 72}}};
  for (const Row& row : rows) {
    auto* label = Find<QLabel>(&about, row.name);
    QVERIFY2(label && label->pos() == row.pos && !label->text().isEmpty(), row.name);
    QVERIFY2(about.rect().contains(label->geometry()), row.name);
  }
  auto* title = Find<QLabel>(&about, "Label1");
  QCOMPARE(title->text(), QString("Fennrox32"));
  QVERIFY(title->font().bold() && title->font().underline());
  QCOMPARE(Find<QLabel>(&about, "Label2")->text(), QString("Duke Nukem 3D Launcher for Win95"));
  auto* ok = Find<QPushButton>(&about, "OkButt");
  QCOMPARE(ok->geometry(), QRect(80, 96, 75, 25));
  QCOMPARE(ok->text(), QString("Ok"));

  // The button is the only control that takes the focus.
  QStringList focusable;
  for (QWidget* child : about.findChildren<QWidget*>())
    if (child->focusPolicy() != Qt::NoFocus) focusable << child->objectName();
  QCOMPARE(focusable, QStringList({"OkButt"}));
}

void TAboutTest::closesOnlyThroughOk() {
  TAbout about;
  about.show();
  QVERIFY(QTest::qWaitForWindowActive(&about));
  QTest::keyClick(Find(&about, "OkButt"), Qt::Key_Escape);
  QVERIFY(!about.close());
  QVERIFY(about.isVisible());
  QTest::mouseClick(Find(&about, "OkButt"), Qt::LeftButton);
  QVERIFY(!about.isVisible());
}

void TAboutTest::enterClosesWhenShownModally() {
  TAbout about;
  QString focused;
  ModalWatcher watcher;
  watcher.on_dialog = [&](QWidget* dialog) {
    QWidget* focus = QApplication::focusWidget();
    focused = focus ? focus->objectName() : "none";
    QTest::keyClick(focus ? focus : dialog, Qt::Key_Return);
    // Should Enter not close it, end the loop anyway with a result no button gives.
    if (dialog->isVisible()) static_cast<QDialog*>(dialog)->done(7);
  };
  const int result = about.exec();
  QCOMPARE(focused, QString("OkButt"));
  QCOMPARE(result, int(QDialog::Rejected));
}
