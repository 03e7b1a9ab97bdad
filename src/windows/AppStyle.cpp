// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppStyle.h"

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QStyle>
#include <QStyleFactory>

namespace fnrx {

bool StyleChosenByUser(int argc, const char* const* argv) {
  if (!qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE")) return true;
  // Qt takes "-style NAME" and "-style=NAME", also with two dashes.
  for (int i = 1; i < argc; ++i) {
    QByteArray arg(argv[i]);
    if (arg.startsWith("--")) arg.remove(0, 1);
    if ((arg == "-style" && i + 1 < argc) || (arg.startsWith("-style=") && arg.size() > 7))
      return true;
  }
  return false;
}

QPalette ClassicPalette() {
  const QColor face(0xC0, 0xC0, 0xC0);
  const QColor edge(0x80, 0x80, 0x80);
  const QColor black(Qt::black);
  const QColor white(Qt::white);
  const QColor navy(0x00, 0x00, 0x80);
  // Window text, button face, light, dark and mid edges, text, bright text, base, window.
  QPalette p(black, face, white, edge, edge, black, white, white, face);
  p.setColor(QPalette::Midlight, face);
  p.setColor(QPalette::Shadow, black);
  p.setColor(QPalette::ButtonText, black);
  p.setColor(QPalette::AlternateBase, face);
  p.setColor(QPalette::Highlight, navy);
  p.setColor(QPalette::HighlightedText, white);
  p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
  p.setColor(QPalette::ToolTipText, black);
  p.setColor(QPalette::Link, QColor(0x00, 0x00, 0xFF));
  p.setColor(QPalette::LinkVisited, QColor(0x80, 0x00, 0x80));
  p.setColor(QPalette::PlaceholderText, edge);
  // Disabled controls: grey text (etched with white by the style) and grey fields.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, edge);
  p.setColor(QPalette::Disabled, QPalette::Base, face);
  p.setColor(QPalette::Disabled, QPalette::Highlight, edge);
  return p;
}

void UseWindowsStyle() {
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) {
    QApplication::setStyle(style);
    QApplication::setPalette(ClassicPalette());
  }
}

}  // namespace fnrx
