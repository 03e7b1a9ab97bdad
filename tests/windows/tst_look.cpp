// SPDX-License-Identifier: GPL-3.0-or-later
#include "tst_look.h"

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QTest>

#include "WindowTestSupport.h"
#include "windows/Aboutu3.h"
#include "windows/FileListView.h"
#include "windows/Setu2.h"
#include "windows/fnrx32u1.h"

using fnrx::wtest::Find;
using fnrx::wtest::GameFixture;
using fnrx::wtest::Shown;

namespace {

// The colour drawn at point (in w's own units) of a grab of w.
QString ColourAt(QWidget* w, QPoint point) {
  const QImage shot = w->grab().toImage();
  const QPoint device = point * w->devicePixelRatioF();
  return QColor(shot.pixel(device)).name();
}

}  // namespace

void LookTest::windowDialogsAndBoxesHaveTheGreyFace() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  // Between the left column's groups and the map box, below the menu: the window's face.
  QWidget* client = w.centralWidget();
  QCOMPARE(ColourAt(&w, client->mapTo(&w, QPoint(200, 150))), QString("#c0c0c0"));
  // Inside the "Multimode" group, beside its entries; and the menu bar.
  QCOMPARE(ColourAt(&w, client->mapTo(&w, QPoint(190, 100))), QString("#c0c0c0"));
  QCOMPARE(ColourAt(&w, QPoint(w.width() - 4, 4)), QString("#c0c0c0"));
  // The notes field is white.
  auto* memo = Find(&w, "MapInfEdit");
  QCOMPARE(ColourAt(memo, QPoint(memo->width() / 2, memo->height() / 2)), QString("#ffffff"));

  TSettings settings(w.Logic(), &w);
  TAbout about(&w);
  QMessageBox box(QMessageBox::Warning, "Huh?", "The Maps directory is invalid.", QMessageBox::Ok);
  for (QWidget* window : std::initializer_list<QWidget*>{&settings, &about, &box}) {
    QVERIFY(Shown(window));
    QCOMPARE(ColourAt(window, QPoint(2, window->height() - 3)), QString("#c0c0c0"));
    window->hide();
  }
}

void LookTest::selectedMapIsNavy() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  auto* list = Find<fnrx::FileListView>(&w, "MapList");
  QCOMPARE(list->currentRow(), 0);
  // The right end of the selected row, past its text: the selection's navy. The name itself
  // is white on it.
  const QRect row = list->rowRect(0);
  QWidget* view = list->viewport();
  QCOMPARE(ColourAt(view, QPoint(row.right() - 2, row.center().y())), QString("#000080"));
  const QImage shot = view->grab().toImage();
  bool white_text = false;
  const qreal ratio = view->devicePixelRatioF();
  for (int x = 0; x < qRound(row.width() * ratio) / 2; ++x)
    for (int y = qRound(row.top() * ratio); y < qRound(row.bottom() * ratio); ++y)
      white_text = white_text || QColor(shot.pixel(x, y)) == Qt::white;
  QVERIFY(white_text);
}

// The list's rows are 13 pixels high at 1x; at the screen's scale they are that many times as
// tall, as the font is, and they hold the font's line. Also after the list was read anew.
void LookTest::mapRowsScaleWithTheFont() {
  GameFixture fx;
  for (int i = 0; i < 30; ++i)
    fnrx::wtest::WriteBytes(fx.Empty() + QString("M%1.MAP").arg(i), "map");
  TMain w(fx.SettingsPath());
  TSettings settings(w.Logic(), &w);
  QVERIFY(Shown(&w));
  auto* list = Find<fnrx::FileListView>(&w, "MapList");
  const qreal ratio = w.devicePixelRatioF();
  const int line = QFontMetrics(list->font()).height();
  for (int reading = 0; reading < 2; ++reading) {
    QVERIFY(list->count() >= 2);
    for (int i = 0; i < 2; ++i) {
      const QRect row = list->rowRect(i);
      QCOMPARE(qRound(row.height() * ratio), qRound(13 * ratio));
      QVERIFY2(row.height() >= line,
               qPrintable(QString("row %1, line %2").arg(row.height()).arg(line)));
      QCOMPARE(row.top(), i * row.height());
    }
    if (reading == 1) break;
    // Another maps directory, read into the list anew.
    settings.show();
    Find<QLineEdit>(&settings, "MapsEdit")->setText(fx.Empty());
    QTest::mouseClick(Find(&settings, "OkButt"), Qt::LeftButton);
    QCOMPARE(list->count(), 30);
  }
}
