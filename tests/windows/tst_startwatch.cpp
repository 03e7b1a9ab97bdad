// SPDX-License-Identifier: GPL-3.0-or-later
#include "tst_startwatch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolTip>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "../support/Loopback.h"
#include "../support/ThreadCount.h"
#include "../support/ZombieChildren.h"
#include "WindowTestSupport.h"
#include "launcher/Commands.h"
#include "netplay/DosNetwork.h"
#include "netplay/ExchangeServer.h"
#include "netplay/GameExchange.h"
#include "start/RunWatch.h"
#include "windows/fnrx32u1.h"

using fnrx::wtest::Find;
using fnrx::wtest::GameFixture;
using fnrx::wtest::ModalWatcher;
using fnrx::wtest::ReadBytes;
using fnrx::wtest::Shown;
using fnrx::wtest::WatchingStarter;
using fnrx::wtest::WriteBytes;
using fnrx::wtest::WriteScript;

namespace {

// A host's launcher on 127.0.0.1 that describes its game at once and then sends its map a
// byte at a time, all but its last byte, and holds the connection until it goes. One thread
// of its own, joined when it goes; every wait is short, so it ends soon after.
class SlowHost {
 public:
  SlowHost(std::string description, std::string map)
      : description_(std::move(description)), map_(std::move(map)) {
    listener_ = fnrx::test::ListenLoopback(&port_);
    if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
  }
  ~SlowHost() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  unsigned Port() const { return port_; }
  bool Listening() const { return listener_ >= 0; }
  // True once a part of the map has gone out (the joiner is receiving it).
  bool Sending() const { return sending_; }

 private:
  static bool SendAll(int fd, const std::string& bytes) { return fnrx::test::SendAll(fd, bytes); }
  // The next connection, waited for in short steps until stop.
  int Accept() {
    while (!stop_) {
      pollfd p = {listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
  }
  // The request's head, read in short steps until stop.
  std::string Request(int fd) {
    std::string got;
    char buf[1024];
    while (!stop_ && got.find("\r\n\r\n") == std::string::npos && got.size() < 8192) {
      pollfd p = {fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  void Serve() {
    while (!stop_) {
      const int fd = Accept();
      if (fd < 0) return;
      const std::string request = Request(fd);
      const bool map = request.find(fnrx::kExchangeMapPath) != std::string::npos;
      const std::string& body = map ? map_ : description_;
      SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
      if (!map) {
        SendAll(fd, body);
      } else {
        for (std::size_t i = 0; i + 1 < body.size() && !stop_; ++i) {
          if (!SendAll(fd, body.substr(i, 1))) break;
          sending_ = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The last byte never comes; the connection stays open until the host goes.
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ::close(fd);
    }
  }

  std::string description_, map_;
  int listener_ = -1;
  unsigned port_ = 0;
  std::atomic<bool> stop_{false}, sending_{false};
  std::thread thread_;
};

// Every name below folder, hidden ones too (a scratch file's name begins with a dot).
QStringList TreeNames(const QString& folder) {
  QStringList names;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) names << it.next();
  names.sort();
  return names;
}

// Ends the stand-in whose id it wrote into pid_file, by that id.
void EndStandIn(const QString& pid_file) {
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pid_file), 10000);
  // The shell makes the file before it writes the id into it.
  QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(pid_file).trimmed().toInt() > 0, 10000);
  const int pid = ReadBytes(pid_file).trimmed().toInt();
  QVERIFY(pid > 0);
  ::kill(pid, SIGKILL);
}

// Waits until the stand-in whose id is in pid_file has ended (gone, or a zombie of whoever
// reaps it), so that whatever its end could cause has happened.
void WaitEnded(const QString& pid_file) {
  const int pid = ReadBytes(pid_file).trimmed().toInt();
  QVERIFY(pid > 0);
  const auto ended = [pid] {
    if (::kill(pid, 0) != 0) return true;
    const std::string text = fnrx::test::ProcessFile(std::to_string(pid), "stat");
    const std::size_t paren = text.rfind(')');
    return paren != std::string::npos && text.compare(paren, 3, ") Z") == 0;
  };
  QTRY_VERIFY_WITH_TIMEOUT(ended(), 10000);
}

}  // namespace

void StartWatchTest::tooltipsShowWhatAClickWouldStart() {
  GameFixture fx;
  WriteScript(fx.Game() + "COMMIT.EXE", "exit 0\n");
  WriteScript(fx.Game() + "DUKE3D.EXE", "exit 0\n");
  const QByteArray dat = ReadBytes(fx.Game() + "COMMIT.DAT");
  TMain w(fx.SettingsPath());
  QVERIFY(Shown(&w));
  auto* launch = Find<QPushButton>(&w, "StartButt");
  // The text is worked out when the tooltip is asked for; the button keeps no tooltip of its own.
  QVERIFY(launch->toolTip().isEmpty());
  auto tooltip = [&](QWidget* button) {
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &help);
    return QToolTip::text();
  };
  const QString command =
      "cd " + fx.Game() + "\n" + fx.Game() + "COMMIT.EXE -MAP " + fx.Maps() + "A.MAP";
  QCOMPARE(tooltip(launch), "<pre>" + command.toHtmlEscaped() + "</pre>");
  QCOMPARE(QString::fromStdString(w.Logic().CommandPreview(fnrx::Command::kLaunch)),
           command + "\n");
  QTest::mouseClick(Find<QRadioButton>(&w, "NumPlayer0"), Qt::LeftButton);
  QVERIFY(tooltip(launch).contains(fx.Game() + "DUKE3D.EXE -MAP"));
  // SETUP.EXE of the fixture has no execute bit: the tooltip says why nothing would start.
  QVERIFY(tooltip(Find(&w, "SetupButt")).startsWith("<pre>Nothing can be started: The program "));
  QVERIFY(tooltip(Find(&w, "BuildButt")).contains("BUILD.EXE"));
  // Asking changed nothing.
  QCOMPARE(ReadBytes(fx.Game() + "COMMIT.DAT"), dat);
  QVERIFY(QFile::exists(fx.Game() + "COMMIT.EXE"));
  QVERIFY(!QFile::exists(fx.Game() + "A.MAP"));
  QToolTip::hideText();
}

void StartWatchTest::anEarlyExitIsShownWhileTheWindowGoesOn() {
  GameFixture fx;
  WatchingStarter starter(10);
  // Fails a moment after its start, with a word on its error output and status 3.
  WriteScript(fx.Game() + "COMMIT.EXE", "sleep 1\necho 'Map not found:' \"$2\" >&2\nexit 3\n");
  ModalWatcher watcher;
  TMain w(fx.SettingsPath());
  w.Logic().UseStarter(starter);
  QVERIFY(Shown(&w));
  QTest::mouseClick(Find(&w, "StartButt"), Qt::LeftButton);
  QCOMPARE(watcher.boxes.size(), 0u);
  QVERIFY(w.WatchingStartedRuns());
  // The window takes events while the start is watched.
  auto* alias = Find<QLineEdit>(&w, "NameField");
  alias->setFocus();
  alias->selectAll();
  QTest::keyClicks(alias, "nukem");
  QCOMPARE(w.Logic().State().PlayerName, std::string("NUKEM"));
  QVERIFY(w.WatchingStartedRuns());

  QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes.size(), 1u, 15000);
  QCOMPARE(watcher.boxes[0].title, QString("Fennrox32"));
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
  QCOMPARE(watcher.boxes[0].text,
           "The start of\n" + fx.Game() + "COMMIT.EXE -MAP " + fx.Maps() +
               "A.MAP\nended with the exit status 3:\nMap not found: " + fx.Maps() + "A.MAP.");
  QTRY_VERIFY(!w.WatchingStartedRuns());
  QVERIFY(fnrx::test::ZombieChildren().empty());
}

void StartWatchTest::aProgramThatKeepsRunningShowsNothing() {
  GameFixture fx;
  WatchingStarter starter(0.5);
  const QString pid_file = fx.Game() + "pid";
  WriteScript(fx.Game() + "COMMIT.EXE", "echo $$ > pid\nsleep 30\nexit 5\n");
  ModalWatcher watcher;
  TMain w(fx.SettingsPath());
  w.Logic().UseStarter(starter);
  QVERIFY(Shown(&w));
  QTest::mouseClick(Find(&w, "StartButt"), Qt::LeftButton);
  QVERIFY(w.WatchingStartedRuns());
  QTRY_VERIFY_WITH_TIMEOUT(!w.WatchingStartedRuns(), 10000);
  // The poll that ended the watch has returned, and a box it showed would have been answered
  // inside it: none was.
  QCOMPARE(watcher.boxes.size(), 0u);
  QVERIFY(fnrx::test::ZombieChildren().empty());
  // The program's end, after its watch, is seen by no later poll either.
  EndStandIn(pid_file);
  WaitEnded(pid_file);
  w.PollStartedRuns();
  QCOMPARE(watcher.boxes.size(), 0u);
  QVERIFY(!w.WatchingStartedRuns());
  QVERIFY(fnrx::test::ZombieChildren().empty());
}

void StartWatchTest::closingWhileAStartIsWatchedRunsTheShutDown() {
  GameFixture fx;
  WatchingStarter starter(30);
  const QString pid_file = fx.Game() + "pid";
  WriteScript(fx.Game() + "COMMIT.EXE", "echo $$ > pid\nsleep 30\nexit 5\n");
  ModalWatcher watcher;
  {
    TMain w(fx.SettingsPath());
    w.Logic().UseStarter(starter);
    QVERIFY(Shown(&w));
    QTest::mouseClick(Find(&w, "SetupButt"), Qt::LeftButton);  // no execute bit: refused
    QCOMPARE(watcher.boxes.size(), 1u);
    QVERIFY(QFile::exists(fx.Game() + "COMMIT.EXE"));
    QTest::mouseClick(Find(&w, "StartButt"), Qt::LeftButton);
    QVERIFY(w.WatchingStartedRuns());
    QVERIFY(QFile::remove(fx.SettingsFile()));
    w.hide();
    w.FormDestroy();
    QVERIFY(!w.WatchingStartedRuns());
  }
  // The shut-down wrote the settings; the program runs on, and nothing more is shown.
  QVERIFY(ReadBytes(fx.SettingsFile()).startsWith(fx.Game().toUtf8() + "\r\n"));
  EndStandIn(pid_file);
  // The window's runs ended with its shut-down: the program's end reaches no watch, and what
  // is still queued shows nothing more.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QCOMPARE(watcher.boxes.size(), 1u);
}

void StartWatchTest::aJoinAsksItsHostWithoutHoldingTheWindow() {
  GameFixture fx;
  WriteScript(fx.Game() + "COMMIT.EXE", "printf '%s\\n' \"$@\" > args\n");
  WriteBytes(fx.Game() + "COMMIT.DAT", "COMMTYPE = 3\r\nNUMPLAYERS = 2\r\n");
  // First a host that takes the connection and never answers.
  unsigned silent_port = 0;
  const int silent = fnrx::test::ListenLoopback(&silent_port);
  QVERIFY(silent >= 0);
  fnrx::DosNetworkChoice join;
  join.mode = fnrx::DosNetworkMode::kJoin;
  join.address = "127.0.0.1";
  join.port = silent_port;
  ModalWatcher watcher;
  {
    TMain w(fx.SettingsPath());
    QVERIFY(Shown(&w));
    w.Logic().SetNetwork(join);
    QTest::mouseClick(Find(&w, "StartButt"), Qt::LeftButton);
    QCOMPARE(watcher.boxes.size(), 0u);
    // The window takes events while the host is asked.
    auto* alias = Find<QLineEdit>(&w, "NameField");
    alias->setFocus();
    alias->selectAll();
    QTest::keyClicks(alias, "nukem");
    QCOMPARE(w.Logic().State().PlayerName, std::string("NUKEM"));
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes.size(), 1u, 20000);
    QVERIFY(watcher.boxes[0].text.contains("did not answer in time"));
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
    QVERIFY(!QFile::exists(fx.Game() + "args"));
    ::close(silent);

    // Then a host's launcher playing a map this player lacks: it is received and played, and
    // the player is told.
    QByteArray map(20, '\0');
    map[0] = 7;
    map += QByteArray(6, '\0');
    fnrx::GameDescription d;
    std::string bytes;
    WriteBytes(fx.Root() + "HOSTMAP.MAP", map);
    QCOMPARE(fnrx::DescribeGame(fx.Game().toStdString(), (fx.Root() + "HOSTMAP.MAP").toStdString(),
                                "HOSTMAP.MAP", &d, &bytes)
                 .Error(),
             std::string());
    fnrx::ExchangeServer host;
    QCOMPARE(host.Start("127.0.0.1", 0, d, bytes).Error(), std::string());
    join.port = host.Port();
    w.Logic().SetNetwork(join);
    QTest::mouseClick(Find(&w, "StartButt"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes.size(), 2u, 20000);
    QVERIFY(watcher.boxes[1].text.startsWith("The host plays the map HOSTMAP.MAP"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(fx.Game() + "args"), 10000);
    QTRY_VERIFY(ReadBytes(fx.Game() + "args").contains("RECEIVED/"));
    QTRY_VERIFY_WITH_TIMEOUT(!w.WatchingStartedRuns(), 15000);
  }
  QVERIFY(fnrx::test::ZombieChildren().empty());
}

void StartWatchTest::closingWhileAJoinReceivesTheMapStopsItAndWritesNothing() {
  GameFixture fx;
  WriteScript(fx.Game() + "COMMIT.EXE", "printf '%s\\n' \"$@\" > args\n");
  WriteBytes(fx.Game() + "COMMIT.DAT", "COMMTYPE = 3\r\nNUMPLAYERS = 2\r\n");
  // The host plays a map this player lacks, with the same game scripts.
  QByteArray map(20, '\0');
  map[0] = 7;
  map += QByteArray(6, '\0');
  WriteBytes(fx.Root() + "HOSTMAP.MAP", map);
  fnrx::GameDescription d;
  QCOMPARE(fnrx::DescribeGame(fx.Game().toStdString(), (fx.Root() + "HOSTMAP.MAP").toStdString(),
                              "HOSTMAP.MAP", &d)
               .Error(),
           std::string());
  SlowHost host(fnrx::DescriptionDocument(d), map.toStdString());
  QVERIFY(host.Listening());
  fnrx::DosNetworkChoice join;
  join.mode = fnrx::DosNetworkMode::kJoin;
  join.address = "127.0.0.1";
  join.port = host.Port();
  const QStringList maps_before = TreeNames(fx.Maps());
  ModalWatcher watcher;
  auto w = std::make_unique<TMain>(fx.SettingsPath());
  QVERIFY(Shown(w.get()));
  w->Logic().SetNetwork(join);
  const int threads_before = fnrx::test::ThreadCount();
  QVERIFY(threads_before > 0);
  QTest::mouseClick(Find(w.get(), "StartButt"), Qt::LeftButton);
  QVERIFY(w->Logic().LaunchPending());
  QTRY_VERIFY_WITH_TIMEOUT(host.Sending(), 20000);
  QVERIFY(w->Logic().LaunchPending());

  // The player closes the window while the map comes in: the window goes and the program's
  // shut-down runs, as the program does once its event loop has ended.
  QElapsedTimer closing;
  closing.start();
  w->close();
  w->FormDestroy();
  w.reset();
  const qint64 took = closing.elapsed();
  QVERIFY2(took < 2000, qPrintable(QStringLiteral("the close took %1 ms").arg(took)));

  // Nothing of the join runs on, nothing was started, and the maps folder is as it was: no
  // received map, no scratch name, no received-maps folder.
  QVERIFY(fnrx::test::ThreadCount() <= threads_before);
  QCOMPARE(TreeNames(fx.Maps()), maps_before);
  QVERIFY(!QFile::exists(fx.Game() + "args"));
  QCOMPARE(watcher.boxes.size(), 0u);
}
