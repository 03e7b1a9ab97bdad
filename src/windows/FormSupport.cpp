// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormSupport.h"

#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStringList>
#include <QWidget>

#include "ErrorGuard.h"

namespace fnrx {

namespace {

// Wine's metric-compatible bitmap copy of "MS Sans Serif" (Debian: fonts-wine). Fontconfig
// hides bitmap fonts from applications, so it is loaded by its path.
constexpr const char* kWineSansSerif = "/usr/share/wine/fonts/ms_sans_serif.ttf";
// Its 8-point strike: an 11-pixel character height in a 13-pixel cell.
constexpr int kWineSansSerifPixels = 13;
// Wine's Tahoma, an outline font of nearly the same widths as MS Sans Serif at 8 points.
constexpr const char* kWineTahoma = "/usr/share/wine/fonts/tahoma.ttf";
// Character height of the forms' font and of the memo's font.
constexpr int kFormFontPixels = 11;
constexpr int kMemoFontPixels = 12;

// The first family of the font file at path, loaded for this program; "" when it is missing.
QString LoadFontFile(const char* path) {
  const QString file = QString::fromUtf8(path);
  if (!QFile::exists(file)) return QString();
  const int id = QFontDatabase::addApplicationFont(file);
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  return id >= 0 && !families.isEmpty() ? families.first() : QString();
}

QFont LoadFormFont() {
  // The bitmap font has its one strike for 1x only: on a screen that scales it up Qt would
  // draw the small glyphs spread apart. There an outline font of the same size draws sharp.
  const bool scaled = qGuiApp && qGuiApp->devicePixelRatio() > 1.0;
  if (!scaled) {
    const QString family = LoadFontFile(kWineSansSerif);
    if (!family.isEmpty()) {
      QFont font(family);
      font.setPixelSize(kWineSansSerifPixels);
      return font;
    }
  }
  QString family = LoadFontFile(kWineTahoma);
  if (family.isEmpty()) family = QStringLiteral("Liberation Sans");
  QFont font(family);
  font.setStyleHint(QFont::SansSerif, QFont::PreferOutline);
  font.setPixelSize(kFormFontPixels);
  return font;
}

}  // namespace

QFont FormFont() {
  static const QFont font = LoadFormFont();
  return font;
}

QFont MemoFont() {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(kMemoFontPixels);
  return font;
}

void Place(QWidget* control, const char* name, int left, int top, int width, int height) {
  control->setObjectName(QString::fromUtf8(name));
  control->setGeometry(left, top, width, height);
}

QLabel* AddLabel(QWidget* parent, const char* name, const QString& caption, int left, int top) {
  auto* label = new QLabel(caption, parent);
  // A caption may come from outside (a fingerprint's file): never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QString::fromUtf8(name));
  label->move(left, top);
  label->adjustSize();
  return label;
}

FixedDialog::FixedDialog(QWidget* parent, const char* name, const QString& caption,
                         int client_width, int client_height, int left, int top)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QString::fromUtf8(name));
  setWindowTitle(caption);
  setFont(FormFont());
  setFixedSize(client_width, client_height);
  move(left, top);
}

bool SwallowDialogKey(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return true;
    default:
      return false;
  }
}

void FixedDialog::keyPressEvent(QKeyEvent* event) {
  if (!SwallowDialogKey(event)) QDialog::keyPressEvent(event);
}

void FixedDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
}

void OkCancelDialog::CancelButtClick() {
  reject();
}

void OkCancelDialog::showEvent(QShowEvent* event) {
  FixedDialog::showEvent(event);
  if (!event->spontaneous()) Guard([this] { FormShow(); });
}

void OkCancelDialog::AddButtons(int top) {
  OkButt = AddControl<QPushButton>("OkButt", 32, top, 75, 25, QStringLiteral("Ok"), this);
  CancelButt =
      AddControl<QPushButton>("CancelButt", 144, top, 75, 25, QStringLiteral("Cancel"), this);
  setTabOrder(OkButt, CancelButt);
  connect(OkButt, &QPushButton::clicked, this, [this] { Guard([this] { OkButtClick(); }); });
  connect(CancelButt, &QPushButton::clicked, this,
          [this] { Guard([this] { CancelButtClick(); }); });
}

void OkCancelDialog::Complain(const QString& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Huh?"), text, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("WarningBox"));
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace fnrx
