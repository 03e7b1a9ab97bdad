// SPDX-License-Identifier: GPL-3.0-or-later
// The map preview beside the main window: opened from its menu item, following the selected
// map, reading maps only when asked and off the window's thread, and the list's tooltips.
#include "tst_mappreview.h"

#include <QAction>
#include <QHelpEvent>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include "../support/MapWriter.h"
#include "WindowTestSupport.h"
#include "windows/MapPreview.h"
#include "windows/fnrx32u1.h"

using fnrx::wtest::Find;
using fnrx::wtest::GameFixture;
using fnrx::wtest::WriteBytes;

namespace {

QByteArray Bytes(const fnrx::test::TestMap& m) {
  const std::string b = m.Bytes();
  return QByteArray(b.data(), static_cast<qsizetype>(b.size()));
}

// A.MAP a map the DOS game loads with a start and a key; B.MAP (the fixture's) is no map.
void PutMaps(const GameFixture& fx) {
  fnrx::test::TestMap m = fnrx::test::TwoRooms();
  m.Sprite(1405, 0);
  m.Sprite(1405, 1);
  m.Sprite(60, 0, 21);
  WriteBytes(fx.Maps() + "A.MAP", Bytes(m));
}

QTemporaryDir& ConfigDir() {
  static QTemporaryDir dir;
  return dir;
}

}  // namespace

void MapPreviewTest::initTestCase() {
  // The preview's size goes to a settings file of its own; here, in a folder of the test's.
  QVERIFY(ConfigDir().isValid());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, ConfigDir().path());
}

void MapPreviewTest::nothingIsReadUntilAskedFor() {
  GameFixture fx;
  PutMaps(fx);
  TMain main(fx.SettingsPath());
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  QCOMPARE(Find<QListWidget>(&main, "MapList")->count(), 2);
  QCOMPARE(main.MapFacts().Reads(), 0);
  QVERIFY(main.MapPreviewWindow() == nullptr);
}

void MapPreviewTest::previewFollowsTheSelectedMap() {
  GameFixture fx;
  PutMaps(fx);
  TMain main(fx.SettingsPath());
  main.show();
  QAction* item = main.findChild<QAction*>("MapPreview1");
  QVERIFY(item);
  QCOMPARE(item->text(), QString("Map Preview"));
  QListWidget* list = Find<QListWidget>(&main, "MapList");
  list->setCurrentRow(0);
  item->trigger();
  fnrx::TMapPreview* preview = main.MapPreviewWindow();
  QVERIFY(preview);
  QCOMPARE(preview->objectName(), QString("MapPreview"));
  QVERIFY(preview->isVisible());
  QVERIFY(!preview->isModal());
  auto* facts = preview->findChild<QPlainTextEdit*>("MapFacts");
  QVERIFY(facts);
  QTRY_VERIFY2(facts->toPlainText().contains("Version 7; the DOS game loads it."),
               qPrintable(facts->toPlainText()));
  QVERIFY(facts->toPlainText().contains("1 Dukematch, 1 co-op"));
  QVERIFY(facts->toPlainText().contains("Keys: 0 blue, 1 red, 0 yellow"));

  // The user's choice of another map: the preview follows.
  QTest::keyClick(list, Qt::Key_Down);
  QCOMPARE(list->currentRow(), 1);
  QTRY_VERIFY2(facts->toPlainText().contains("This map is damaged:"),
               qPrintable(facts->toPlainText()));
  QVERIFY(facts->toPlainText().startsWith(fx.Maps() + "B.MAP"));
  const int reads = main.MapFacts().Reads();
  QCOMPARE(reads, 2);

  // Back to the first: read already and unchanged, so not read again.
  QTest::keyClick(list, Qt::Key_Up);
  QTRY_VERIFY(facts->toPlainText().contains("Version 7"));
  QCOMPARE(main.MapFacts().Reads(), reads);
  // A changed file is read again.
  fnrx::test::TestMap v9 = fnrx::test::TwoRooms();
  v9.version = 9;
  WriteBytes(fx.Maps() + "A.MAP", Bytes(v9) + QByteArray());
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Up);
  QTRY_VERIFY2(facts->toPlainText().contains("This map is version 9"),
               qPrintable(facts->toPlainText()));
  QCOMPARE(main.MapFacts().Reads(), reads + 1);
  // The picture is drawn at any size without trouble.
  QWidget* picture = preview->findChild<QWidget*>("MapPicture");
  QVERIFY(picture);
  preview->resize(300, 900);
  QVERIFY(!picture->grab().isNull());
}

void MapPreviewTest::tooltipGivesTheFactsInALine() {
  GameFixture fx;
  PutMaps(fx);
  TMain main(fx.SettingsPath());
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  QListWidget* list = Find<QListWidget>(&main, "MapList");
  QWidget* viewport = list->viewport();
  const auto hover = [&](int row) {
    const QPoint pos = list->visualItemRect(list->item(row)).center();
    QHelpEvent event(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
  };
  hover(0);
  QTRY_VERIFY2(QToolTip::text().contains("v7 · 1 DM / 1 co-op starts · 1 key · 0 secrets · 0 "
                                         "monsters"),
               qPrintable(QToolTip::text()));
  hover(1);
  QTRY_VERIFY2(QToolTip::text().contains("This map is damaged: it begins with version number"),
               qPrintable(QToolTip::text()));
  // The reason is shown as text: nothing in it is taken for markup.
  QVERIFY(QToolTip::text().startsWith("<p style='white-space:pre'>"));
  QCOMPARE(main.MapFacts().Reads(), 2);
}

void MapPreviewTest::previewRemembersItsSize() {
  GameFixture fx;
  PutMaps(fx);
  {
    TMain main(fx.SettingsPath());
    main.show();
    main.findChild<QAction*>("MapPreview1")->trigger();
    main.MapPreviewWindow()->resize(701, 433);
    main.MapPreviewWindow()->close();
  }
  {
    TMain main(fx.SettingsPath());
    main.show();
    main.findChild<QAction*>("MapPreview1")->trigger();
    QCOMPARE(main.MapPreviewWindow()->size(), QSize(701, 433));
    // Closed by the end of the program with the preview open, the size is kept too.
    main.MapPreviewWindow()->resize(555, 444);
  }
  TMain main(fx.SettingsPath());
  main.findChild<QAction*>("MapPreview1")->trigger();
  QCOMPARE(main.MapPreviewWindow()->size(), QSize(555, 444));
  // Its own file, never the launcher's settings file.
  QVERIFY(QFile::exists(ConfigDir().path() + "/fnrx32/mappreview.ini"));
}
