// Starts the application object the way the program does and prints the name of the style
// it ends up with (QApplication::style()->name()).
#include <QApplication>
#include <QStyle>
#include <cstdio>

#include "windows/AppStyle.h"

int main(int argc, char* argv[]) {
  const bool style_chosen = fnrx::StyleChosenByUser(argc, argv);
  QApplication app(argc, argv);
  if (!style_chosen) fnrx::UseWindowsStyle();
  std::printf("%s\n", QApplication::style()->name().toUtf8().constData());
  return 0;
}
