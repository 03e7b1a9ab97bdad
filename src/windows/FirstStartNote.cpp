// SPDX-License-Identifier: GPL-3.0-or-later
#include "FirstStartNote.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "ErrorGuard.h"
#include "FieldText.h"
#include "Setu2.h"
#include "WaitNote.h"
#include "launcher/GameSearch.h"
#include "launcher/Settings.h"
#include "os/FileInfo.h"
#include "os/Paths.h"
#include "os/UserDirs.h"

namespace fnrx {

namespace {

QString PathText(const std::string& path) {
  return ShownBytes(path, ShownBytes::Encoding::kFileSystem).Text();
}

// The search for the game, on a thread of its own while the window goes on taking events (a
// click, the end of the session). Joined before this returns: when the application is asked
// to end meanwhile (its loops are told to exit), the search is stopped and *ended is false.
std::vector<std::string> SearchForTheGame(const FirstStartPlaces& places, bool* ended) {
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::vector<std::string> games;
  QEventLoop loop;
  // The busy pointer while the search runs: the window is up but not yet ready to be used.
  const BusyCursor busy;
  std::thread search([&] {
    try {
      games = FindGameFolders(UsualGamePlaces(places.home, places.program_dir, &stop),
                              GameSearchLimits(), &stop);
    } catch (const std::exception&) {
      games.clear();  // nothing found is all a failed search can say
    }
    done = true;
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  // A quit queued before the loop runs still ends it; an application that is ending ends it
  // as well.
  loop.exec();
  stop = true;
  search.join();
  *ended = done;
  return games;
}

}  // namespace

FirstStartPlaces PlacesOfThisProgram() {
  FirstStartPlaces places;
  try {
    places.settings_path = SettingsFilePath();
    places.program_dir = ExtractFilePath(ExecutablePath());
  } catch (const std::exception&) {
    // Start-up has said already that the settings file cannot be found.
  }
  places.home = UserHome();
  return places;
}

bool HoldsGame(const std::string& dir) {
  return !dir.empty() && FindFile(IncludeTrailingSeparator(dir) + "DUKE3D.EXE").exists;
}

namespace {

// A folder field of the note with its "Choose…" button, which opens a folder chooser.
QLineEdit* AddFolderRow(QWidget* panel, QGridLayout* grid, int row, const char* name,
                        const QString& label, const std::string& folder) {
  auto* caption = new QLabel(label, panel);
  caption->setTextFormat(Qt::PlainText);
  auto* edit = new QLineEdit(PathText(folder), panel);
  edit->setObjectName(QString::fromUtf8(name));
  edit->setMinimumWidth(280);
  edit->setToolTip(edit->text());
  caption->setBuddy(edit);
  edit->setAccessibleName(label.chopped(1));
  auto* choose = new QPushButton(QStringLiteral("Choose…"), panel);
  choose->setObjectName(QString::fromUtf8(name) + QStringLiteral("Choose"));
  choose->setAccessibleName(QStringLiteral("Choose the ") + label.chopped(1));
  choose->setAutoDefault(false);
  QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { edit->setToolTip(edit->text()); });
  QObject::connect(choose, &QPushButton::clicked, panel, [panel, edit, label] {
    QString start = edit->text();
    if (start.startsWith(QLatin1Char('~'))) start = QDir::homePath() + start.mid(1);
    const QString chosen = QFileDialog::getExistingDirectory(
        panel, label.chopped(1), start.isEmpty() ? QDir::homePath() : start,
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!chosen.isEmpty())
      edit->setText(chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/'));
  });
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
  grid->addWidget(choose, row, 2);
  return edit;
}

// Puts panel into the message box above its buttons.
void PutAboveButtons(QMessageBox* box, QWidget* panel) {
  auto* grid = qobject_cast<QGridLayout*>(box->layout());
  auto* buttons = box->findChild<QDialogButtonBox*>();
  if (!grid || !buttons) {
    box->layout()->addWidget(panel);
    return;
  }
  const int index = grid->indexOf(buttons);
  int row = 0, column = 0, rows = 1, columns = 1;
  grid->getItemPosition(index, &row, &column, &rows, &columns);
  grid->removeWidget(buttons);
  grid->addWidget(panel, row, 0, 1, grid->columnCount());
  grid->addWidget(buttons, row + 1, column, rows, columns);
}

}  // namespace

bool GuideFirstStart(QWidget* parent, TSettings* settings, const FirstStartPlaces& places) {
  const std::string& path = places.settings_path;
  if (path.empty() || HoldsGame(places.game_dir)) return false;
  const bool first = !EntryExists(path) && !FileExists(path);

  bool searched = false;
  const bool window_open = parent && parent->isVisible();
  const std::vector<std::string> games = SearchForTheGame(places, &searched);
  // Asked to end during the search: there is nothing to guide any more.
  if (!searched) return false;
  // The window was closed while the search ran (the window's close asks the application to
  // end, which the search's own loop may have taken): the program ends without a note.
  if (window_open && !parent->isVisible()) {
    QCoreApplication::quit();
    return false;
  }
  QString text = first
                     ? QStringLiteral(
                           "No settings were found: this is the first start of Fennrox32 here.\n\n"
                           "The settings will be kept in\n%1\n\n")
                           .arg(PathText(path))
                     : QStringLiteral(
                           "The settings name no folder that holds Duke Nukem 3D (DUKE3D.EXE).\n\n"
                           "The settings are kept in\n%1\n\n")
                           .arg(PathText(path));
  if (!games.empty()) {
    text += QStringLiteral("Duke Nukem 3D seems to be in\n%1\n\n").arg(PathText(games.front()));
  } else {
    text += QStringLiteral(
        "No Duke Nukem 3D was found in the usual places: choose its folder below (the one "
        "that holds DUKE3D.EXE).\n\n");
  }
  text += QStringLiteral(
      "Ok opens the settings with these folders filled in; they are kept once you choose Ok "
      "there, and written when Fennrox32 ends. Cancel leaves them for later: Settings in the "
      "menu opens them, and this note comes again at the next start.");

  QMessageBox note(QMessageBox::Information, QString::fromUtf8(kAppTitle), text,
                   QMessageBox::Ok | QMessageBox::Cancel, parent);
  note.setObjectName(QString::fromUtf8(kFirstStartNoteName));
  // Paths are file names from the disk: shown as they are, never as markup.
  note.setTextFormat(Qt::PlainText);
  note.setDefaultButton(QMessageBox::Ok);
  // Spelled like the launcher's own dialogs' button, which the text names.
  note.button(QMessageBox::Ok)->setText(QStringLiteral("Ok"));
  note.setWindowModality(Qt::ApplicationModal);

  // The game's own folder is where its maps are, until the player names another.
  const std::string found = games.empty() ? std::string() : games.front();
  auto* panel = new QWidget(&note);
  panel->setObjectName(QStringLiteral("FirstStartFolders"));
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  QLineEdit* game = AddFolderRow(panel, grid, 0, "FirstStartGameEdit",
                                 QStringLiteral("Duke Nukem 3D directory:"), found);
  QLineEdit* maps =
      AddFolderRow(panel, grid, 1, "FirstStartMapsEdit", QStringLiteral("Maps directory:"), found);
  PutAboveButtons(&note, panel);

  if (note.exec() != QMessageBox::Ok || !settings) return true;
  // What the player left alone keeps the bytes it was shown from.
  const ShownBytes found_shown(found, ShownBytes::Encoding::kFileSystem);
  const std::string game_dir = found_shown.BytesOf(game->text());
  const std::string maps_dir = found_shown.BytesOf(maps->text());
  if (!game_dir.empty()) settings->ProposeDirectories(game_dir, maps_dir);
  settings->exec();
  return true;
}

}  // namespace fnrx
