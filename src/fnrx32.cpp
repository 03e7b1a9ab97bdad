// SPDX-License-Identifier: GPL-3.0-or-later
// Fennrox32, a launcher for Duke Nukem 3D: the program entry.
#include <QApplication>
#include <QTimer>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "launcher/AddMaps.h"
#include "launcher/Commands.h"
#include "launcher/FolderListing.h"
#include "launcher/InviteCommand.h"
#include "launcher/RouterPorts.h"
#include "launcher/Settings.h"
#include "maps/MapInfoCommand.h"
#include "windows/Aboutu3.h"
#include "windows/AppStart.h"
#include "windows/ErrorGuard.h"
#include "windows/FirstStartNote.h"
#include "windows/Netu4.h"
#include "windows/SessionEnd.h"
#include "windows/Setu2.h"
#include "windows/fnrx32u1.h"

int main(int argc, char* argv[]) {
  // --help, --version and options nobody takes are answered before anything else, without a
  // display and without writing a file.
  if (const int status = fnrx::AnswerEarlyOptions(argc, argv, std::cout, std::cerr);
      status != fnrx::kOpenTheWindow)
    return status;

  // --map-info [--json] FILE...: a map's facts, printed without a window or a display.
  if (argc >= 2 && std::strcmp(argv[1], "--map-info") == 0)
    return fnrx::MapInfoCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout,
                                std::cerr);

  // --add-maps FILE...: maps from archives or bare map files checked and added to the maps
  // folder, without a window or a display.
  if (argc >= 2 && std::strcmp(argv[1], "--add-maps") == 0)
    return fnrx::AddMapsCommand(std::vector<std::string>(argv + 2, argv + argc),
                                fnrx::SettingsFilePath(), std::cout, std::cerr);

  // What the starts take from the environment (HOME, PATH, TMPDIR), read once here: the
  // preview and the window's commands plan with the same.
  const fnrx::StartEnvironment start_env = fnrx::StartEnvironmentOfProcess();

  // --print-command launch|setup|build: the command a button would start, printed without a
  // window; nothing is written (not even the settings file).
  if (argc >= 2 && std::strcmp(argv[1], "--print-command") == 0) {
    if (argc != 3) {
      std::cerr << "usage: fnrx32 --print-command launch|setup|build\n";
      return 2;
    }
    return fnrx::PrintCommand(argv[2], fnrx::SettingsFilePath(), start_env, std::cout, std::cerr);
  }

  // --invite ipx|serial PORT: the router asked as hosting would, the invite printed, the
  // forwarding kept until SIGINT or SIGTERM. No window, no display.
  if (argc >= 2 && std::strcmp(argv[1], "--invite") == 0)
    return fnrx::InviteCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout,
                               std::cerr, fnrx::LauncherRouterConfig());

  // The maps folder the settings name is listed on a thread of its own while the window's
  // toolkit starts: with many maps, reading the folder is most of a start-up.
  std::unique_ptr<fnrx::ListingAhead> maps_ahead =
      fnrx::ListMapsFolderAhead([] { return fnrx::SettingsFilePath(); });

  const std::unique_ptr<QApplication> app = fnrx::MakeApplication(argc, argv);

  // The end of the desktop session (SIGTERM, SIGHUP) or Ctrl-C (SIGINT) ends the message loop like
  // closing the window does, also while a dialog or message box is open.
  fnrx::SessionEnd session_end;
  QObject::connect(&session_end, &fnrx::SessionEnd::Requested, app.get(),
                   [] { QCoreApplication::exit(0); });

  // What a killed launcher left on the router is removed first, aside: building the window may
  // wait for the player (an error box of the start-up sequence).
  const fnrx::PortMappingConfig router = fnrx::LauncherRouterConfig();
  fnrx::LeftoverRouterPorts leftover_ports(router);

  // The main window first: building it runs the start-up sequence, which also finds the
  // settings file (an error there is shown and the window still opens). Then the two dialogs,
  // hidden until the menu shows them.
  auto main_window = std::make_unique<TMain>([] { return fnrx::SettingsFilePath(); }, nullptr,
                                             std::move(maps_ahead));
  // The commands start their programs through the launcher's own system starter, planned
  // with the environment read above.
  main_window->Logic().UseStartEnvironment(start_env);
  // A hosted game asks the player's router for its ports (what a killed launcher left there is
  // being removed already).
  main_window->Logic().UseRouter(router, false);
  auto settings = std::make_unique<TSettings>(main_window->Logic(), main_window.get());
  auto about = std::make_unique<TAbout>(main_window.get());
  main_window->SetDialogs(settings.get(), about.get());
  // The network dialog reads the last session's network choice as it is made.
  auto network = std::make_unique<TNetwork>(main_window->Logic(), main_window.get());
  main_window->SetNetworkDialog(network.get());

  main_window->show();
  // A first start (the settings name no folder that holds the game, also after a first start
  // the player cancelled): once the window is up, a note says where the settings are kept,
  // proposes a game folder and offers the settings dialog.
  QTimer::singleShot(0, main_window.get(), [&main_window, &settings, &session_end] {
    if (session_end.Received() || !main_window->isVisible()) return;
    fnrx::Guard([&] {
      fnrx::FirstStartPlaces places = fnrx::PlacesOfThisProgram();
      places.game_dir = main_window->Logic().State().Duke3DDir;
      fnrx::GuideFirstStart(main_window.get(), settings.get(), places);
    });
  });
  // A signal that came while start-up showed an error has ended that box's loop already.
  if (!session_end.Received()) app->exec();

  // Shut-down: the main window hidden, the dialogs gone in the reverse order of their
  // creation, then the main window's shut-down sequence, once.
  main_window->hide();
  main_window->SetDialogs(nullptr, nullptr);
  main_window->SetNetworkDialog(nullptr);
  about.reset();
  settings.reset();
  main_window->FormDestroy();
  // The network choice last, into the folder the settings file was just written to.
  fnrx::Guard([&network] { network->SaveChoice(); });
  network.reset();
  main_window.reset();
  return 0;
}
