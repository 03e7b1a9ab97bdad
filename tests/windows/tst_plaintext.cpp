// SPDX-License-Identifier: GPL-3.0-or-later
#include "tst_plaintext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "WindowTestSupport.h"
#include "launcher/Commands.h"
#include "start/RunWatch.h"
#include "windows/ErrorGuard.h"
#include "windows/fnrx32u1.h"

using fnrx::wtest::Find;
using fnrx::wtest::GameFixture;
using fnrx::wtest::ModalWatcher;
using fnrx::wtest::Shown;
using fnrx::wtest::ShownText;
using fnrx::wtest::WatchingStarter;
using fnrx::wtest::WriteBytes;
using fnrx::wtest::WriteScript;

namespace {

// A FIFO that tells whether anything opened it for reading. Such an opening waits for a
// writer for ever; a thread of the test plays that writer (and at once goes away), so a window
// that opens the FIFO is not hung but found out.
class FifoTrap {
 public:
  explicit FifoTrap(const QString& path) : path_(QFile::encodeName(path).toStdString()) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + path_);
    thread_ = std::thread([this] {
      while (!stop_) {
        // Succeeds only while a reader has the FIFO open (or waits in its opening).
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          opened_ = true;
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~FifoTrap() {
    stop_ = true;
    thread_.join();
    ::unlink(path_.c_str());
  }
  FifoTrap(const FifoTrap&) = delete;
  FifoTrap& operator=(const FifoTrap&) = delete;
  bool Opened() const { return opened_; }

 private:
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> opened_{false};
  std::thread thread_;
};

// The tooltip on the screen, as it is drawn.
QString ShownToolTip() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* label = qobject_cast<QLabel*>(w);
        label && label->objectName() == QStringLiteral("qtooltip_label") && label->isVisible())
      return ShownText(label);
  return QStringLiteral("(no tooltip)");
}

}  // namespace

void PlainTextTest::outsideTextIsShownAsItIs_data() {
  QTest::addColumn<QString>("where");
  QTest::addColumn<QString>("name");
  // Each names a map (the part before ".MAP" must be a file name: no slash).
  const char* const names[] = {
      "A<B.MAP", "A&amp;B.MAP", "<img src=z>.MAP", "<a href=z>LINK.MAP", "<b>BOLD<br>.MAP",
  };
  const char* const places[] = {
      "error display",        // any failure of a handler
      "message at start-up",  // a map's notes that are not a regular file
      "fingerprint label",    // the value labels
      "command tooltip",      // what Launch would start
      "error display at Build",
      "program output",  // an early exit of a started program
  };
  for (const char* where : places)
    for (const char* name : names)
      QTest::newRow((std::string(where) + ": " + name).c_str()) << where << name;
}

void PlainTextTest::outsideTextIsShownAsItIs() {
  QFETCH(QString, where);
  QFETCH(QString, name);
  GameFixture fx;
  WatchingStarter starter(10);
  // The maps folder holds the one map, so it is the first one and the one selected.
  fx.WriteSettings(fx.Game(), fx.Empty(), "", "2");
  WriteBytes(fx.Empty() + name, "map");
  // Relative names are taken in the current directory.
  QVERIFY(QDir::setCurrent(fx.Root()));
  FifoTrap trap(fx.Root() + "z");
  ModalWatcher watcher;
  QString shown, expected;

  if (where == "error display") {
    const std::string message = "Cannot open file " + name.toStdString();
    fnrx::Guard([&] { throw std::runtime_error(message); });
    QCOMPARE(watcher.boxes.size(), 1u);
    shown = watcher.boxes[0].shown;
    expected = QString::fromStdString(message) + ".";
  } else if (where == "message at start-up") {
    const QString notes = fx.Empty() + name.chopped(4) + ".TXT";
    QVERIFY(QFile::link(fx.Maps() + "A.TXT", notes));
    TMain w(fx.SettingsPath());
    QCOMPARE(watcher.boxes.size(), 1u);
    shown = watcher.boxes[0].shown;
    expected = "The notes file " + notes +
               " is a link or not a regular file: its notes are neither shown nor saved.";
  } else if (where == "fingerprint label") {
    TMain w(fx.SettingsPath());
    QVERIFY(Shown(&w));
    w.SetValueCaption(fnrx::ValueLabel::kMapVal, name.toStdString());
    shown = ShownText(Find<QLabel>(&w, "MapVal"));
    expected = name;
  } else if (where == "command tooltip") {
    WriteScript(fx.Game() + "COMMIT.EXE", "exit 0\n");
    TMain w(fx.SettingsPath());
    QVERIFY(Shown(&w));
    QWidget* launch = Find(&w, "StartButt");
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), launch->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(launch, &help);
    shown = ShownToolTip();
    QToolTip::hideText();
    // The command as the preview gives it (a name with such characters is quoted there).
    expected = QString::fromStdString(w.Logic().CommandPreview(fnrx::Command::kLaunch)).chopped(1);
    QVERIFY2(expected.contains(name), qPrintable(expected));
  } else if (where == "error display at Build") {
    WriteScript(fx.Game() + "BUILD.EXE", "exit 0\n");
    // The copy into the game folder cannot be made: a folder has the map's name there.
    QVERIFY(QDir().mkdir(fx.Game() + name));
    TMain w(fx.SettingsPath());
    QVERIFY(Shown(&w));
    QTest::mouseClick(Find(&w, "BuildButt"), Qt::LeftButton);
    QCOMPARE(watcher.boxes.size(), 1u);
    shown = watcher.boxes[0].shown;
    expected = watcher.boxes[0].text;
    QVERIFY(expected.startsWith("Cannot create file " + fx.Game()));
    QVERIFY(expected.endsWith("/" + name + "."));
  } else if (where == "program output") {
    WriteScript(fx.Game() + "COMMIT.EXE", "echo \"$2\" >&2\nexit 3\n");
    TMain w(fx.SettingsPath());
    w.Logic().UseStarter(starter);
    QVERIFY(Shown(&w));
    QTest::mouseClick(Find(&w, "StartButt"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes.size(), 1u, 30000);
    shown = watcher.boxes[0].shown;
    expected = watcher.boxes[0].text;
    QVERIFY(expected.endsWith("\nended with the exit status 3:\n" + fx.Empty() + name + "."));
  } else {
    QFAIL("unknown place");
  }
  QVERIFY2(!trap.Opened(), "an image a name points at was opened");
  QCOMPARE(shown, expected);
}
