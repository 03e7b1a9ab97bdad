// SPDX-License-Identifier: GPL-3.0-or-later
#include "tst_firststart.h"

#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "WindowTestSupport.h"
#include "windows/FirstStartNote.h"
#include "windows/Setu2.h"
#include "windows/fnrx32u1.h"

using fnrx::wtest::Find;
using fnrx::wtest::GameFixture;
using fnrx::wtest::ModalWatcher;
using fnrx::wtest::WriteBytes;

namespace {

// A fresh account: an empty home, a program folder, and the settings file's place in the
// configuration folder, none of it written yet.
struct FreshAccount {
  QTemporaryDir tmp;
  QString root = tmp.path() + "/";
  QString home = root + "home";
  QString program = root + "prog/";
  QString settings = root + "home/.config/fnrx32/FNRX32.INI";
  QString saved_cwd = QDir::currentPath();  // the map list moves into the folders it reads

  FreshAccount() {
    QDir().mkpath(home);
    QDir().mkpath(program);
  }
  ~FreshAccount() { QDir::setCurrent(saved_cwd); }
  fnrx::FirstStartPlaces Places() const {
    return {settings.toStdString(), home.toStdString(), program.toStdString(), ""};
  }
  // Writes a game's program at root + relative, making the folders.
  void Plant(const QString& relative) const {
    QDir().mkpath(QFileInfo(root + relative).path());
    WriteBytes(root + relative, "MZ");
  }
  // Every entry below root with its size and time: equal listings mean nothing was written.
  QStringList Listing() const {
    QStringList list;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      list << it.filePath() + " " + QString::number(it.fileInfo().size()) + " " +
                  QString::number(it.fileInfo().lastModified().toMSecsSinceEpoch());
    }
    list.sort();
    return list;
  }
};

// What the settings dialog showed when the note opened it, answered with button.
struct SeenDialog {
  QString name, duke3d, maps;
};

std::function<void(QWidget*)> AnswerSettings(SeenDialog* seen, const char* button) {
  return [seen, button](QWidget* dialog) {
    seen->name = dialog->objectName();
    if (auto* edit = Find<QLineEdit>(dialog, "Duke3DEdit")) seen->duke3d = edit->text();
    if (auto* edit = Find<QLineEdit>(dialog, "MapsEdit")) seen->maps = edit->text();
    if (auto* b = Find<QPushButton>(dialog, button)) b->click();
  };
}

}  // namespace

void FirstStartTest::boxThenNoteThenSettings() {
  FreshAccount account;
  ModalWatcher watcher;
  SeenDialog seen;
  watcher.on_dialog = AnswerSettings(&seen, "CancelButt");
  TMain main(account.settings.toStdString());
  TSettings settings(main.Logic(), &main);
  main.SetDialogs(&settings, nullptr);
  QVERIFY(fnrx::wtest::Shown(&main));
  const QStringList before = account.Listing();

  QVERIFY(fnrx::GuideFirstStart(&main, &settings, account.Places()));

  // The start-up's own box, unchanged, then the note.
  QCOMPARE(watcher.boxes.size(), std::size_t(2));
  QCOMPARE(watcher.boxes[0].text, QString("File not found."));
  QCOMPARE(watcher.boxes[0].title, QString("Fennrox32"));
  const ModalWatcher::Box& note = watcher.boxes[1];
  QCOMPARE(note.name, QString(fnrx::kFirstStartNoteName));
  QCOMPARE(note.title, QString("Fennrox32"));
  QVERIFY2(note.text.startsWith("No settings were found"), qPrintable(note.text));
  QVERIFY2(note.text.contains("\n" + account.settings + "\n"), qPrintable(note.text));
  QCOMPARE(note.buttons, QMessageBox::Ok | QMessageBox::Cancel);
  // Ok opened the settings dialog, with nothing to propose.
  QCOMPARE(seen.name, QString("Settings"));
  QCOMPARE(seen.duke3d, QString());
  QCOMPARE(account.Listing(), before);
}

void FirstStartTest::plantedGameFolderIsProposed_data() {
  QTest::addColumn<QString>("planted");     // the game's program, relative to the root
  QTest::addColumn<QString>("dosboxConf");  // ~/.dosbox/dosbox-0.74-3.conf; "" none
  QTest::newRow("~/games") << "home/games/duke3d/DUKE3D.EXE" << QString();
  QTest::newRow("~/dos, lower case") << "home/dos/DUKE3D/duke3d.exe" << QString();
  QTest::newRow("~/GOG Games") << "home/GOG Games/Duke Nukem 3D/DUKE3D.EXE" << QString();
  QTest::newRow("the program's folder") << "prog/duke/DUKE3D.EXE" << QString();
  QTest::newRow("mounted by DOSBox") << "drive-c/DUKE3D/DUKE3D.EXE"
                                     << "[autoexec]\nmount c \"%1drive-c\"\n";
}

void FirstStartTest::plantedGameFolderIsProposed() {
  QFETCH(QString, planted);
  QFETCH(QString, dosboxConf);
  FreshAccount account;
  account.Plant(planted);
  if (!dosboxConf.isEmpty()) {
    QDir().mkpath(account.home + "/.dosbox");
    WriteBytes(account.home + "/.dosbox/dosbox-0.74-3.conf", dosboxConf.arg(account.root).toUtf8());
  }
  const QString folder = account.root + QFileInfo(planted).path() + "/";
  ModalWatcher watcher;
  SeenDialog seen;
  watcher.on_dialog = AnswerSettings(&seen, "OkButt");
  TMain main(account.settings.toStdString());
  TSettings settings(main.Logic(), &main);
  QVERIFY(fnrx::wtest::Shown(&main));
  const QStringList before = account.Listing();

  QVERIFY(fnrx::GuideFirstStart(&main, &settings, account.Places()));

  QCOMPARE(watcher.boxes.size(), std::size_t(2));
  QVERIFY2(watcher.boxes[1].text.contains("\n" + folder + "\n"), qPrintable(watcher.boxes[1].text));
  // The settings dialog came filled in; its Ok took the folder over.
  QCOMPARE(seen.duke3d, folder);
  QCOMPARE(seen.maps, folder);
  QCOMPARE(QString::fromStdString(main.Logic().State().Duke3DDir), folder);
  QCOMPARE(QString::fromStdString(main.Logic().State().MapsDir), folder);
  // Kept in memory until the launcher ends: no file written yet.
  QCOMPARE(account.Listing(), before);
}

void FirstStartTest::cancelWritesNothing() {
  FreshAccount account;
  account.Plant("home/games/duke3d/DUKE3D.EXE");
  ModalWatcher watcher;
  bool dialog_shown = false;
  watcher.on_dialog = [&dialog_shown](QWidget* dialog) {
    dialog_shown = true;
    if (auto* b = Find<QPushButton>(dialog, "CancelButt")) b->click();
  };
  watcher.answer = [](QMessageBox* box) {
    return box->objectName() == fnrx::kFirstStartNoteName ? QMessageBox::Cancel : QMessageBox::Ok;
  };
  TMain main(account.settings.toStdString());
  TSettings settings(main.Logic(), &main);
  QVERIFY(fnrx::wtest::Shown(&main));
  const QStringList before = account.Listing();

  QVERIFY(fnrx::GuideFirstStart(&main, &settings, account.Places()));
  QCOMPARE(watcher.boxes.size(), std::size_t(2));
  QVERIFY(!dialog_shown);
  QCOMPARE(main.Logic().State().Duke3DDir, std::string());
  QCOMPARE(account.Listing(), before);
  // The settings dialog, opened later from the menu, shows the stored (empty) directories.
  settings.show();
  QCOMPARE(Find<QLineEdit>(&settings, "Duke3DEdit")->text(), QString());
  settings.hide();
}

void FirstStartTest::noteUntilTheSettingsNameTheGame() {
  {
    GameFixture fx;
    ModalWatcher watcher;
    TMain main(fx.SettingsPath());
    TSettings settings(main.Logic(), &main);
    QVERIFY(fnrx::wtest::Shown(&main));
    QVERIFY(!fnrx::GuideFirstStart(
        &main, &settings,
        {fx.SettingsPath(), fx.Root().toStdString(), "", main.Logic().State().Duke3DDir}));
    QCOMPARE(watcher.boxes.size(), std::size_t(0));
  }
  // Cancel on the note, then the end: the settings file is written with empty folders (as
  // ever), and the next start shows the note again, proposing the game folder it finds.
  FreshAccount account;
  account.Plant("home/games/duke3d/DUKE3D.EXE");
  const QString game = account.root + "home/games/duke3d/";
  ModalWatcher watcher;
  watcher.answer = [](QMessageBox*) { return QMessageBox::Cancel; };
  {
    TMain main(account.settings.toStdString());
    TSettings settings(main.Logic(), &main);
    QVERIFY(fnrx::GuideFirstStart(&main, &settings, account.Places()));
    main.FormDestroy();
  }
  QVERIFY(QFileInfo::exists(account.settings));
  watcher.boxes.clear();
  SeenDialog seen;
  watcher.on_dialog = AnswerSettings(&seen, "OkButt");
  watcher.answer = [](QMessageBox*) { return QMessageBox::Ok; };
  {
    TMain main(account.settings.toStdString());
    TSettings settings(main.Logic(), &main);
    fnrx::FirstStartPlaces places = account.Places();
    places.game_dir = main.Logic().State().Duke3DDir;
    QCOMPARE(places.game_dir, std::string());
    QVERIFY(fnrx::GuideFirstStart(&main, &settings, places));
    const ModalWatcher::Box& note = watcher.boxes.back();
    QCOMPARE(note.name, QString(fnrx::kFirstStartNoteName));
    QVERIFY2(note.text.startsWith("The settings name no folder that holds Duke Nukem 3D"),
             qPrintable(note.text));
    QVERIFY2(note.text.contains("\n" + game + "\n"), qPrintable(note.text));
    QCOMPARE(seen.duke3d, game);
    QCOMPARE(QString::fromStdString(main.Logic().State().Duke3DDir), game);
    main.FormDestroy();
  }
  // Once the settings name the game's folder, no note.
  watcher.boxes.clear();
  TMain main(account.settings.toStdString());
  TSettings settings(main.Logic(), &main);
  fnrx::FirstStartPlaces places = account.Places();
  places.game_dir = main.Logic().State().Duke3DDir;
  QVERIFY(!fnrx::GuideFirstStart(&main, &settings, places));
  for (const ModalWatcher::Box& box : watcher.boxes)
    QVERIFY2(box.name != fnrx::kFirstStartNoteName, qPrintable(box.text));
  // A game folder that has gone brings the note back.
  QVERIFY(QFile::remove(game + "DUKE3D.EXE"));
  watcher.answer = [](QMessageBox*) { return QMessageBox::Cancel; };
  QVERIFY(fnrx::GuideFirstStart(&main, &settings, places));
  // Nor when the settings path cannot be told.
  QVERIFY(!fnrx::GuideFirstStart(&main, &settings, {"", account.home.toStdString(), "", ""}));
}

void FirstStartTest::noteOffersFolderChoosers() {
  FreshAccount account;
  account.Plant("home/games/duke3d/DUKE3D.EXE");
  const QString game = account.root + "home/games/duke3d/";
  QDir().mkpath(account.root + "home/mymaps");
  ModalWatcher watcher;
  SeenDialog seen;
  watcher.on_dialog = AnswerSettings(&seen, "CancelButt");
  bool checked = false;
  watcher.answer = [&](QMessageBox* box) {
    if (box->objectName() != fnrx::kFirstStartNoteName) return QMessageBox::Ok;
    // Beside each proposal a field and a "Choose..." button; the player's own maps folder.
    auto* game_edit = Find<QLineEdit>(box, "FirstStartGameEdit");
    auto* maps_edit = Find<QLineEdit>(box, "FirstStartMapsEdit");
    checked = game_edit && maps_edit && Find<QPushButton>(box, "FirstStartGameEditChoose") &&
              Find<QPushButton>(box, "FirstStartMapsEditChoose") && game_edit->text() == game &&
              !game_edit->accessibleName().isEmpty();
    if (maps_edit) maps_edit->setText(account.root + "home/mymaps/");
    return QMessageBox::Ok;
  };
  TMain main(account.settings.toStdString());
  TSettings settings(main.Logic(), &main);
  QVERIFY(fnrx::GuideFirstStart(&main, &settings, account.Places()));
  QVERIFY(checked);
  QCOMPARE(seen.duke3d, game);
  QCOMPARE(seen.maps, account.root + "home/mymaps/");
}

void FirstStartTest::tildeInSettingsMeansHome_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("stored");  // relative to the home folder
  QTest::newRow("~/games/duke3d/") << "~/games/duke3d/"
                                   << "games/duke3d/";
  QTest::newRow("~/games/duke3d") << "~/games/duke3d"
                                  << "games/duke3d/";
  QTest::newRow("~") << "~"
                     << "";
}

void FirstStartTest::tildeInSettingsMeansHome() {
  QFETCH(QString, typed);
  QFETCH(QString, stored);
  GameFixture fx;
  const QString home = fx.Root() + "home";
  QDir().mkpath(home + "/games/duke3d");
  const QByteArray saved_home = qgetenv("HOME");
  qputenv("HOME", home.toUtf8());
  ModalWatcher watcher;
  TMain main(fx.SettingsPath());
  TSettings dialog(main.Logic(), &main);
  dialog.show();
  Find<QLineEdit>(&dialog, "Duke3DEdit")->setText(typed);
  Find<QLineEdit>(&dialog, "MapsEdit")->setText("~/games/duke3d");
  QTest::mouseClick(Find(&dialog, "OkButt"), Qt::LeftButton);
  qputenv("HOME", saved_home);
  QCOMPARE(watcher.boxes.size(), std::size_t(0));
  QCOMPARE(QString::fromStdString(main.Logic().State().Duke3DDir), home + "/" + stored);
  QCOMPARE(QString::fromStdString(main.Logic().State().MapsDir), home + "/games/duke3d/");
}
