// SPDX-License-Identifier: GPL-3.0-or-later
// The map preview beside the main window: opened from its menu item, following the selected
// map, reading maps only when asked and off the window's thread, and the list's tooltips.
#include "tst_mappreview.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include "../support/MapWriter.h"
#include "WindowTestSupport.h"
#include "windows/FileListView.h"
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

// Sets an environment variable for the life of the guard.
struct EnvGuard {
  QByteArray name, saved;
  bool had;
  EnvGuard(const char* n, const QByteArray& value)
      : name(n), saved(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {
    qputenv(n, value);
  }
  ~EnvGuard() {
    if (had)
      qputenv(name.constData(), saved);
    else
      qunsetenv(name.constData());
  }
};

// The bounding box of the picture's wall pixels (anything not black, not a marker colour).
QRect DrawnWalls(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c == Qt::white) box |= QRect(x, y, 1, 1);
    }
  return box;
}

}  // namespace

void MapPreviewTest::initTestCase() {}

void MapPreviewTest::nothingIsReadUntilAskedFor() {
  GameFixture fx;
  PutMaps(fx);
  TMain main(fx.SettingsPath());
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  QCOMPARE(Find<fnrx::FileListView>(&main, "MapList")->count(), 2);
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
  fnrx::FileListView* list = Find<fnrx::FileListView>(&main, "MapList");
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
  fnrx::FileListView* list = Find<fnrx::FileListView>(&main, "MapList");
  QWidget* viewport = list->viewport();
  const auto hover = [&](int row) {
    const QPoint pos = list->rowRect(row).center();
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
  // Its own file beside the settings file, never the settings file itself.
  QVERIFY(QFile::exists(fx.Root() + "mappreview.ini"));
}

void MapPreviewTest::rememberedPlaceIsBoundedToTheScreen() {
  GameFixture fx;
  PutMaps(fx);
  // A size no screen has (it once took gigabytes to open) and a place far off every screen.
  WriteBytes(fx.Root() + "mappreview.ini", "x=90000\ny=-90000\nwidth=30000\nheight=30000\n");
  TMain main(fx.SettingsPath());
  QVERIFY(fnrx::wtest::Shown(&main));
  main.findChild<QAction*>("MapPreview1")->trigger();
  fnrx::TMapPreview* preview = main.MapPreviewWindow();
  const QRect free = preview->screen()->availableGeometry();
  const QRect frame = preview->frameGeometry();
  QVERIFY2(free.contains(frame), qPrintable(QString("%1,%2 %3x%4 in %5,%6 %7x%8")
                                                .arg(frame.x())
                                                .arg(frame.y())
                                                .arg(frame.width())
                                                .arg(frame.height())
                                                .arg(free.x())
                                                .arg(free.y())
                                                .arg(free.width())
                                                .arg(free.height())));
  QVERIFY(preview->width() <= free.width() && preview->height() <= free.height());
}

void MapPreviewTest::opensBesideTheMainWindow() {
  GameFixture fx;
  PutMaps(fx);
  TMain main(fx.SettingsPath());
  QVERIFY(fnrx::wtest::Shown(&main));
  main.move(0, 0);
  const QRect free = main.screen()->availableGeometry();
  main.findChild<QAction*>("MapPreview1")->trigger();
  fnrx::TMapPreview* preview = main.MapPreviewWindow();
  QVERIFY(free.contains(preview->frameGeometry()));
  // Not over the main window's controls where there is room beside it.
  if (free.width() >= main.frameGeometry().width() + preview->width() + 8)
    QVERIFY(!preview->geometry().intersects(main.geometry()));
  // Escape and Ctrl+W close it.
  QVERIFY(QTest::qWaitForWindowActive(preview));
  QTest::keyClick(preview->findChild<QWidget*>("MapPicture"), Qt::Key_Escape);
  QTRY_VERIFY(!preview->isVisible());
  main.findChild<QAction*>("MapPreview1")->trigger();
  QVERIFY(QTest::qWaitForWindowActive(preview));
  QTest::keyClick(preview->findChild<QWidget*>("MapPicture"), Qt::Key_W, Qt::ControlModifier);
  QTRY_VERIFY(!preview->isVisible());
}

void MapPreviewTest::farHelperSectorDoesNotShrinkThePicture() {
  GameFixture fx;
  // The player's two rooms, and a helper sector far away as the game's own levels have.
  fnrx::test::TestMap m = fnrx::test::TwoRooms();
  m.Room(65408, 65408, 256);
  WriteBytes(fx.Maps() + "A.MAP", Bytes(m));
  TMain main(fx.SettingsPath());
  QVERIFY(fnrx::wtest::Shown(&main));
  Find<fnrx::FileListView>(&main, "MapList")->setCurrentRow(0);
  main.findChild<QAction*>("MapPreview1")->trigger();
  fnrx::TMapPreview* preview = main.MapPreviewWindow();
  auto* picture = static_cast<fnrx::MapPictureView*>(preview->findChild<QWidget*>("MapPicture"));
  auto* facts = preview->findChild<QPlainTextEdit*>("MapFacts");
  QTRY_VERIFY2(facts->toPlainText().contains("Version 7"), qPrintable(facts->toPlainText()));
  picture->resize(400, 300);
  const QImage image = picture->grab().toImage();
  const QRect walls = DrawnWalls(image);
  // The rooms are twice as wide as high: they fill most of the width.
  QVERIFY2(walls.width() >= image.width() * 3 / 4,
           qPrintable(QString("walls %1 of %2").arg(walls.width()).arg(image.width())));
  // The wheel zooms out under the pointer, and Home fits again.
  QWheelEvent out(QPointF(200, 150), picture->mapToGlobal(QPointF(200, 150)), QPoint(),
                  QPoint(0, -120 * 4), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(picture, &out);
  QVERIFY(picture->Zoom() < 1);
  QVERIFY(DrawnWalls(picture->grab().toImage()).width() < walls.width());
  QTest::keyClick(picture, Qt::Key_Home);
  QCOMPARE(picture->Zoom(), 1.0);
  QCOMPARE(DrawnWalls(picture->grab().toImage()), walls);
  // Dragging moves the picture by as much as the pointer.
  QTest::mousePress(picture, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
  QMouseEvent move(QEvent::MouseMove, QPointF(230, 150), picture->mapToGlobal(QPointF(230, 150)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(picture, &move);
  QTest::mouseRelease(picture, Qt::LeftButton, Qt::NoModifier, QPoint(230, 150));
  QCOMPARE(DrawnWalls(picture->grab().toImage()).left(), walls.left() + 30);
}

void MapPreviewTest::cacheIsBoundedByBytes() {
  GameFixture fx;
  fnrx::MapFactsCache cache;
  std::size_t one = 0;
  for (int i = 0; i < 6; ++i) {
    fnrx::test::TestMap m = fnrx::test::TwoRooms();
    for (int r = 0; r < 40; ++r) m.Room(4096 + r * 2048, 0, 1024);
    const QString path = fx.Maps() + QString("M%1.MAP").arg(i);
    WriteBytes(path, Bytes(m));
    QVERIFY(cache.Get(path.toStdString()) == nullptr);
    QTRY_VERIFY(cache.Get(path.toStdString()) != nullptr);
    if (i == 0) {
      one = cache.Bytes();
      QVERIFY(one > 0);
      cache.SetMostBytes(one * 3);
    }
    QVERIFY2(cache.Bytes() <= cache.MostBytes(),
             qPrintable(QString("%1 > %2").arg(cache.Bytes()).arg(cache.MostBytes())));
  }
  // The oldest went, the newest stayed.
  QVERIFY(cache.Get((fx.Maps() + "M5.MAP").toStdString()) != nullptr);
  const int reads = cache.Reads();
  QVERIFY(cache.Get((fx.Maps() + "M0.MAP").toStdString()) == nullptr);
  QCOMPARE(cache.Reads(), reads + 1);
}

void MapPreviewTest::settingsFolderStaysPrivate() {
  // The preview's place is the first file written into a fresh configuration folder when the
  // preview is closed before the launcher ends; the folder is private whichever comes first.
  GameFixture fx;
  PutMaps(fx);
  QTemporaryDir config;
  const EnvGuard xdg("XDG_CONFIG_HOME", config.path().toUtf8());
  const QString folder = config.path() + "/fnrx32";
  const QString settings = folder + "/FNRX32.INI";
  const auto mode = [&folder] { return QFileInfo(folder).permissions() & 0x0077; };
  fnrx::wtest::ModalWatcher watcher;  // answers the start-up's "File not found."
  for (const bool premade : {false, true}) {
    QDir(folder).removeRecursively();
    if (premade) {
      // Made earlier with the default mode by another program.
      QVERIFY(QDir().mkpath(folder));
      QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther);
    }
    TMain main(settings.toStdString());
    QVERIFY(fnrx::wtest::Shown(&main));
    main.findChild<QAction*>("MapPreview1")->trigger();
    main.MapPreviewWindow()->close();
    QVERIFY(QFileInfo::exists(folder + "/mappreview.ini"));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QFileInfo(folder).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    main.FormDestroy();
    QVERIFY(QFileInfo::exists(settings));
    QCOMPARE(int(mode()), 0);
  }
}
