// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the application object with the program's own start-up code and prints the name of
// the style it ends up with (QApplication::style()->name()).
#include <QApplication>
#include <QStyle>
#include <cstdio>

#include "windows/AppStart.h"

int main(int argc, char* argv[]) {
  const auto app = fnrx::MakeApplication(argc, argv);
  std::printf("%s\n", QApplication::style()->name().toUtf8().constData());
  return 0;
}
