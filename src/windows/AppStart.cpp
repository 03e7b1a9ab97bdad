// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppStart.h"

#include <QIcon>

#include "AppStyle.h"

namespace fnrx {

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv) {
  // The old look unless the user asked for another style (QApplication takes -style out of
  // the command line, so it is looked for first).
  const bool style_chosen = StyleChosenByUser(argc, argv);
  auto app = std::make_unique<QApplication>(argc, argv);
  if (!style_chosen) UseWindowsStyle();
  // The application's title, "Fennrox32", is the main window's caption (and so its taskbar
  // entry's) and the error boxes' caption. It is deliberately not Qt's display name, which the
  // X11 platform would append to every other window's caption ("Settings", "Huh?").
  QApplication::setApplicationName(QStringLiteral("fnrx32"));
  QApplication::setApplicationVersion(QStringLiteral(FNRX_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("fnrx32"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/fnrx32.png")));
  return app;
}

}  // namespace fnrx
