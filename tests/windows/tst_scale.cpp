// SPDX-License-Identifier: GPL-3.0-or-later
#include "tst_scale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <cmath>
#include <vector>

#include "WindowTestSupport.h"
#include "dosfiles/Cp437.h"
#include "windows/Aboutu3.h"
#include "windows/FormSupport.h"
#include "windows/Setu2.h"
#include "windows/fnrx32u1.h"

using fnrx::wtest::GameFixture;
using fnrx::wtest::Shown;

namespace {

QString CaptionOf(const QWidget* w) {
  if (auto* box = qobject_cast<const QGroupBox*>(w)) return box->title();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  return QString();
}

// The controls with a caption in window, the window itself not counted.
std::vector<QWidget*> CaptionedControls(QWidget* window) {
  std::vector<QWidget*> controls;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (!CaptionOf(w).isEmpty()) controls.push_back(w);
  return controls;
}

// The width a control needs to show its whole caption in the style in use.
int NeededWidth(const QWidget* w) {
  const QFontMetrics fm(w->font());
  const QString text = CaptionOf(w);
  if (auto* box = qobject_cast<const QGroupBox*>(w)) {
    // The title sits in the frame line, indented by a few pixels on either side.
    return fm.horizontalAdvance(box->title()) + 16;
  }
  if (qobject_cast<const QRadioButton*>(w) || qobject_cast<const QCheckBox*>(w))
    return w->sizeHint().width();  // the indicator, the spacing and the text
  if (qobject_cast<const QPushButton*>(w)) {
    // The text inside the bevel and the focus rectangle.
    return fm.horizontalAdvance(text) + 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin) + 4;
  }
  return fm.horizontalAdvance(text);
}

// The rows of image (a control drawn on its own) that hold dark pixels: the text's ink.
int InkHeight(const QImage& image) {
  const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  int top = -1, bottom = -1;
  for (int y = 0; y < gray.height(); ++y) {
    const uchar* row = gray.constScanLine(y);
    for (int x = 0; x < gray.width(); ++x) {
      if (row[x] < 96) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  }
  return top < 0 ? 0 : bottom - top + 1;
}

// True when font draws its glyphs from outlines (a bitmap font has no glyph outlines).
bool IsOutlineFont(const QFont& font) {
  const QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid()) return false;
  const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("A"));
  return !glyphs.isEmpty() && !raw.pathForGlyph(glyphs.first()).isEmpty();
}

}  // namespace

void ScaleTest::windowIsDrawnAtTheScreensScale() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  const qreal ratio = w.devicePixelRatioF();
  const qreal expected = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
  QCOMPARE(ratio, expected);
  const QPixmap shot = w.grab();
  QCOMPARE(shot.size(), w.size() * ratio);
  // The window keeps its size in the window's own units at every scale.
  QCOMPARE(w.centralWidget()->size(), QSize(698, 321));
}

void ScaleTest::captionsFitTheirControls() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  TSettings settings(w.Logic(), &w);
  TAbout about(&w);
  QVERIFY(Shown(&w));
  for (QWidget* window : std::vector<QWidget*>{&w, &settings, &about}) {
    const std::vector<QWidget*> controls = CaptionedControls(window);
    QVERIFY(!controls.empty());
    for (QWidget* c : controls) {
      const QString what =
          window->objectName() + "." + c->objectName() + " \"" + CaptionOf(c) + "\"";
      QVERIFY2(
          NeededWidth(c) <= c->width(),
          qPrintable(what +
                     QStringLiteral(" needs %1 of %2 pixels").arg(NeededWidth(c)).arg(c->width())));
      // The caption's line fits the control's height.
      QVERIFY2(QFontMetrics(c->font()).height() <= c->height() || qobject_cast<QGroupBox*>(c),
               qPrintable(what + " is too low for its text"));
      // Within its parent, and clear of its neighbours' captions.
      QVERIFY2(c->parentWidget()->rect().contains(c->geometry()), qPrintable(what));
      for (QWidget* other : controls) {
        if (other == c || other->parentWidget() != c->parentWidget()) continue;
        if (qobject_cast<QGroupBox*>(other) || qobject_cast<QGroupBox*>(c)) continue;
        QVERIFY2(!c->geometry().intersects(other->geometry()),
                 qPrintable(what + " overlaps " + other->objectName()));
      }
    }
  }
}

void ScaleTest::formFontSuitsTheScale() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  TSettings settings(w.Logic(), &w);
  TAbout about(&w);
  QVERIFY(Shown(&w));
  const bool bitmap_installed =
      QFile::exists(QStringLiteral("/usr/share/wine/fonts/ms_sans_serif.ttf"));
  for (QWidget* window : std::vector<QWidget*>{&w, &settings, &about}) {
    for (QWidget* c : CaptionedControls(window)) {
      const QFont font = c->font();
      const QString what = c->objectName() + ": " + QFontInfo(font).family();
      if (w.devicePixelRatioF() > 1.0) {
        QVERIFY2(IsOutlineFont(font), qPrintable(what));
        QVERIFY2(QFontInfo(font).family() != QStringLiteral("MS Sans Serif"), qPrintable(what));
      } else if (bitmap_installed) {
        // At 1x the bitmap font draws its own strike, as designed.
        QVERIFY2(QFontInfo(font).family() == QStringLiteral("MS Sans Serif"), qPrintable(what));
      }
    }
  }
  if (w.devicePixelRatioF() == 1.0 && bitmap_installed)
    QCOMPARE(w.findChild<QWidget*>(QStringLiteral("StartButt"))->font().pixelSize(), 13);
}

// A caption drawn with glyphs of the wrong size is as low as at 1x and spread apart; drawn
// at the screen's scale its letters are as tall as the font says, in device pixels.
void ScaleTest::captionsAreDrawnAtFullSize() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  const qreal ratio = w.devicePixelRatioF();
  for (const char* name : {"MapInf", "Map"}) {
    auto* label = w.findChild<QLabel*>(QString::fromUtf8(name));
    QVERIFY(label);
    const QImage image = label->grab().toImage();
    QCOMPARE(image.height(), qRound(label->height() * ratio));
    const int ink = InkHeight(image);
    // "Map Information:" and "Map:" reach from the cap height down to the descender of 'p'.
    const QFontMetrics fm(label->font());
    const int expected = qRound((fm.capHeight() + fm.descent()) * ratio);
    QVERIFY2(ink >= expected * 3 / 4 && ink <= expected + qCeil(2 * ratio),
             qPrintable(QStringLiteral("%1: ink %2 device pixels, expected about %3")
                            .arg(name)
                            .arg(ink)
                            .arg(expected)));
  }
}

void ScaleTest::memoFontHasDosGlyphs() {
  GameFixture fx;
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  const QFont font = w.findChild<QPlainTextEdit*>(QStringLiteral("MapInfEdit"))->font();
  QVERIFY(IsOutlineFont(font));
  const QRawFont raw = QRawFont::fromFont(font);
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;  // a control character, not a glyph
    const QString c = QString::fromStdString(fnrx::Cp437ToUtf8(std::string(1, char(b))));
    QVERIFY2(raw.supportsCharacter(c.toUcs4().at(0)), qPrintable(QString::number(b, 16)));
  }
}

void StyleTest::styleOfTheProgram_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("override");
  QTest::addColumn<QString>("expected");
  QTest::newRow("default") << QStringList() << QString() << "windows";
  QTest::newRow("-style fusion") << QStringList{"-style", "fusion"} << QString() << "fusion";
  QTest::newRow("--style=Fusion") << QStringList{"--style=Fusion"} << QString() << "fusion";
  QTest::newRow("QT_STYLE_OVERRIDE") << QStringList() << "fusion"
                                     << "fusion";
  QTest::newRow("option over variable") << QStringList{"-style", "windows"} << "fusion"
                                        << "windows";
  QTest::newRow("-style as the last word") << QStringList{"-style"} << QString() << "windows";
  QTest::newRow("-style= without a name") << QStringList{"-style="} << QString() << "windows";
}

// The program's start-up as a process of its own: the style is settled before and while the
// application object is made, which this test process has done long ago.
void StyleTest::styleOfTheProgram() {
  QFETCH(QStringList, args);
  QFETCH(QString, override);
  QFETCH(QString, expected);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  if (override.isEmpty())
    env.remove(QStringLiteral("QT_STYLE_OVERRIDE"));
  else
    env.insert(QStringLiteral("QT_STYLE_OVERRIDE"), override);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(FNRX_STYLE_NAME_PROGRAM), args);
  QVERIFY(p.waitForFinished(30000));
  QCOMPARE(p.exitCode(), 0);
  QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), expected);
}
