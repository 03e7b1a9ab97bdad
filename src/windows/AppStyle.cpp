#include "AppStyle.h"

#include <QApplication>
#include <QByteArray>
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

void UseWindowsStyle() {
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
    QApplication::setStyle(style);
}

}  // namespace fnrx
