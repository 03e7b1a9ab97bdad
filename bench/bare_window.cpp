// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up baseline: a bare Qt window with the launcher's controls, as large and as laid
// out as the main window, with nothing behind them (no settings, no files, no map list model).
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Fennrox32");
  window.menuBar()->addAction("Settings");
  window.menuBar()->addAction("About");
  auto* central = new QWidget(&window);
  window.setCentralWidget(central);
  central->setFixedSize(698, 321);

  auto* num_player = new QGroupBox("Multimode", central);
  num_player->setGeometry(8, 0, 185, 105);
  auto* group = new QButtonGroup(num_player);
  const char* const items[] = {"Single",   "Double",   "Triple",   "Quadruple",
                               "Pentuple", "Sextuple", "Septuple", "Octuple"};
  for (int i = 0; i < 8; ++i) {
    auto* radio = new QRadioButton(items[i], num_player);
    radio->setGeometry(8 + (i / 4) * 88, 16 + (i % 4) * 20, 85, 17);
    group->addButton(radio, i);
  }
  group->button(0)->setChecked(true);

  auto* name_box = new QGroupBox("Alias", central);
  name_box->setGeometry(8, 120, 185, 49);
  auto* name_field = new QLineEdit(name_box);
  name_field->setGeometry(32, 16, 121, 21);
  name_field->setMaxLength(10);

  auto* chexum_box = new QGroupBox("Chexums", central);
  chexum_box->setGeometry(8, 184, 185, 89);
  const char* const captions[] = {"Map:", "User:", "Game:", "Defs:"};
  for (int i = 0; i < 4; ++i) {
    (new QLabel(captions[i], chexum_box))->move(24, 16 + 16 * i);
    (new QLabel(chexum_box))->move(64, 16 + 16 * i);
  }
  (new QPushButton("Launch", central))->setGeometry(8, 288, 89, 25);
  (new QPushButton("Setup", central))->setGeometry(112, 288, 83, 25);

  auto* map_box = new QGroupBox("Map", central);
  map_box->setGeometry(208, 0, 481, 313);
  (new QCheckBox("User Map", map_box))->setGeometry(16, 16, 97, 17);
  (new QListWidget(map_box))->setGeometry(16, 40, 113, 217);
  (new QPushButton("Build", map_box))->setGeometry(32, 272, 81, 25);
  (new QLabel("Map Information:", map_box))->move(144, 16);
  (new QPlainTextEdit(map_box))->setGeometry(144, 40, 321, 257);

  window.show();
  return app.exec();
}
