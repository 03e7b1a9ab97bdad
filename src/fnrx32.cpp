// Fennrox32, a launcher for Duke Nukem 3D: the program entry.
#include <QApplication>
#include <QIcon>
#include <cstring>
#include <iostream>
#include <memory>

#include "launcher/Commands.h"
#include "launcher/Settings.h"
#include "start/ProgramStarter.h"
#include "windows/Aboutu3.h"
#include "windows/AppStyle.h"
#include "windows/ErrorGuard.h"
#include "windows/Netu4.h"
#include "windows/SessionEnd.h"
#include "windows/Setu2.h"
#include "windows/fnrx32u1.h"

int main(int argc, char* argv[]) {
  // --print-command launch|setup|build: the command a button would start, printed without a
  // window; nothing is written (not even the settings file).
  if (argc >= 2 && std::strcmp(argv[1], "--print-command") == 0) {
    if (argc != 3) {
      std::cerr << "usage: fnrx32 --print-command launch|setup|build\n";
      return 2;
    }
    return fnrx::PrintCommand(argv[2], fnrx::SettingsFilePath(), std::cout, std::cerr);
  }

  // The old look unless the user asked for another style (QApplication takes -style out of
  // the command line, so it is looked for first).
  const bool style_chosen = fnrx::StyleChosenByUser(argc, argv);
  QApplication app(argc, argv);
  if (!style_chosen) fnrx::UseWindowsStyle();
  // The application's title, "Fennrox32", is the main window's caption (and so its taskbar
  // entry's) and the error boxes' caption. It is deliberately not Qt's display name, which the
  // X11 platform would append to every other window's caption ("Settings", "Huh?").
  QApplication::setApplicationName(QStringLiteral("fnrx32"));
  QApplication::setApplicationVersion(QStringLiteral(FNRX_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("fnrx32"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/fnrx32.png")));

  // The end of the desktop session (SIGTERM, SIGHUP) or Ctrl-C (SIGINT) ends the message loop like
  // closing the window does, also while a dialog or message box is open.
  fnrx::SessionEnd session_end;
  QObject::connect(&session_end, &fnrx::SessionEnd::Requested, &app,
                   [] { QCoreApplication::exit(0); });

  // The main window first: building it runs the start-up sequence, which also finds the
  // settings file (an error there is shown and the window still opens). Then the two dialogs,
  // hidden until the menu shows them.
  auto main_window = std::make_unique<TMain>([] { return fnrx::SettingsFilePath(); });
  // The commands start their programs through the system's starter.
  main_window->Logic().UseStarter(fnrx::SystemProgramStarter());
  auto settings = std::make_unique<TSettings>(main_window->Logic(), main_window.get());
  auto about = std::make_unique<TAbout>(main_window.get());
  main_window->SetDialogs(settings.get(), about.get());
  // The network dialog reads the last session's network choice as it is made.
  auto network = std::make_unique<TNetwork>(main_window->Logic(), main_window.get());
  main_window->SetNetworkDialog(network.get());

  main_window->show();
  // A signal that came while start-up showed an error has ended that box's loop already.
  if (!session_end.Received()) app.exec();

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
