// SPDX-License-Identifier: GPL-3.0-or-later
// Maps dropped on the main window: a real drop of a .zip, the summary, Ok, and the map in the
// list with its facts as its tooltip; Cancel writes nothing.
#include "tst_addmaps.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QHelpEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <functional>

#include "../support/MapWriter.h"
#include "ArchiveWriter.h"
#include "WindowTestSupport.h"
#include "windows/AddMapsDialog.h"
#include "windows/FileListView.h"
#include "windows/fnrx32u1.h"

using namespace fnrx::wtest;

namespace {

std::string OneRoom() {
  fnrx::test::TestMap m;
  m.Room(0, 0, 1024);
  m.Sprite(1405, 0);
  return m.Bytes();
}

void WriteZip(const QString& path) {
  const std::string zip = fnrx::test::WriteArchive(
      fnrx::test::ArchiveKind::kZip,
      {{"pack/DROPPED.MAP", OneRoom()}, {"pack/DROPPED.TXT", "notes"}, {"pack/GAME.CON", "x"}});
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(zip.data(), static_cast<qint64>(zip.size()));
}

// Drops the file on the main window as a file manager does: a drag entering, then the drop.
void Drop(TMain* main, const QString& file) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(file)});
  const QPointF at(20, 20);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(main, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(main, &drop);
  QVERIFY(drop.isAccepted());
}

// Answers the summary once its reading is done (found by its own class), from inside the
// dialog's own loop: reads its text, then presses the button named button.
class SummaryAnswer {
 public:
  SummaryAnswer(const char* button, std::function<void()> before_press = nullptr) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this, button, before_press] {
      auto* dialog = qobject_cast<fnrx::TAddMaps*>(QApplication::activeModalWidget());
      if (pressed || !dialog || dialog->Reading() || dialog->SummaryText().isEmpty()) return;
      summary = dialog->SummaryText();
      QPushButton* b = Find<QPushButton>(dialog, button);
      ok_enabled = Find<QPushButton>(dialog, "AddMapsOk")->isEnabled();
      if (before_press) before_press();
      pressed = true;
      QTest::mouseClick(b, Qt::LeftButton);
    });
    timer_.start();
  }
  QString summary;
  bool pressed = false;
  bool ok_enabled = false;

 private:
  QTimer timer_;
};

}  // namespace

void AddMapsTest::droppedZipIsSummarisedAndAddedOnOk() {
  GameFixture fx;
  const QString zip = fx.Root() + "download.zip";
  WriteZip(zip);
  TMain main(fx.SettingsPath());
  QVERIFY(Shown(&main));
  bool written_before_ok = true;
  SummaryAnswer answer("AddMapsOk",
                       [&] { written_before_ok = QFile::exists(fx.Maps() + "DROPPED.MAP"); });
  Drop(&main, zip);
  QTRY_VERIFY_WITH_TIMEOUT(answer.pressed && !QApplication::activeModalWidget(), 20000);
  const QString summary = answer.summary;
  QVERIFY2(summary.contains("DROPPED.MAP: loads in the DOS game · v7 · 1 DM / 0 co-op starts"),
           qPrintable(summary));
  QVERIFY2(summary.contains("will be added as DROPPED.MAP, its notes DROPPED.TXT as DROPPED.TXT"),
           qPrintable(summary));
  QVERIFY2(summary.contains("not taken (only maps and their notes are): pack/GAME.CON"),
           qPrintable(summary));
  // Nothing is written before Ok.
  QVERIFY(!written_before_ok);
  QVERIFY(answer.ok_enabled);

  QVERIFY(QFile::exists(fx.Maps() + "DROPPED.MAP"));
  QVERIFY(QFile::exists(fx.Maps() + "DROPPED.TXT"));
  fnrx::FileListView* list = Find<fnrx::FileListView>(&main, "MapList");
  int found = -1;
  for (int row = 0; row < list->count() && found < 0; ++row)
    if (list->text(row) == "DROPPED.MAP") found = row;
  QVERIFY(found >= 0);
  QWidget* viewport = list->viewport();
  const auto hover = [&] {
    const QPoint pos = list->rowRect(found).center();
    QHelpEvent event(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
    return QToolTip::text().contains("v7 · 1 DM / 0 co-op starts");
  };
  QVERIFY2(QTest::qWaitFor(hover, 20000), qPrintable(QToolTip::text()));
}

void AddMapsTest::cancelWritesNothing() {
  GameFixture fx;
  const QString zip = fx.Root() + "download.zip";
  WriteZip(zip);
  const QStringList before = QDir(fx.Maps()).entryList(QDir::AllEntries | QDir::Hidden);
  TMain main(fx.SettingsPath());
  QVERIFY(Shown(&main));
  SummaryAnswer answer("AddMapsCancel");
  Drop(&main, zip);
  QTRY_VERIFY_WITH_TIMEOUT(answer.pressed && !QApplication::activeModalWidget(), 20000);
  QVERIFY(answer.summary.contains("DROPPED.MAP"));
  QCOMPARE(QDir(fx.Maps()).entryList(QDir::AllEntries | QDir::Hidden), before);
}
