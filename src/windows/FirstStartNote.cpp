// SPDX-License-Identifier: GPL-3.0-or-later
#include "FirstStartNote.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "ErrorGuard.h"
#include "FieldText.h"
#include "Setu2.h"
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

bool GuideFirstStart(QWidget* parent, TSettings* settings, const FirstStartPlaces& places) {
  const std::string& path = places.settings_path;
  if (path.empty() || EntryExists(path) || FileExists(path)) return false;

  bool searched = false;
  const std::vector<std::string> games = SearchForTheGame(places, &searched);
  // Asked to end during the search: there is nothing to guide any more.
  if (!searched) return false;
  QString text = QStringLiteral(
                     "No settings were found: this is the first start of Fennrox32 here.\n\n"
                     "The settings will be kept in\n%1\n\n")
                     .arg(PathText(path));
  if (!games.empty()) {
    text += QStringLiteral(
                "Duke Nukem 3D seems to be in\n%1\n\n"
                "Ok opens the settings with this folder filled in; nothing is saved until you "
                "choose Ok there.")
                .arg(PathText(games.front()));
  } else {
    text += QStringLiteral(
        "Ok opens the settings, where you enter the Duke Nukem 3D directory and the maps "
        "directory.");
  }
  text += QStringLiteral(" Cancel leaves them for later: Settings in the menu opens them.");

  QMessageBox note(QMessageBox::Information, QString::fromUtf8(kAppTitle), text,
                   QMessageBox::Ok | QMessageBox::Cancel, parent);
  note.setObjectName(QString::fromUtf8(kFirstStartNoteName));
  // Paths are file names from the disk: shown as they are, never as markup.
  note.setTextFormat(Qt::PlainText);
  note.setDefaultButton(QMessageBox::Ok);
  // Spelled like the launcher's own dialogs' button, which the text names.
  note.button(QMessageBox::Ok)->setText(QStringLiteral("Ok"));
  note.setWindowModality(Qt::ApplicationModal);
  if (note.exec() != QMessageBox::Ok || !settings) return true;
  // The game's own folder is where its maps are, until the player names another.
  if (!games.empty()) settings->ProposeDirectories(games.front(), games.front());
  settings->exec();
  return true;
}

}  // namespace fnrx
