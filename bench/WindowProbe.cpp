// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded into a Qt Widgets program with LD_PRELOAD, it watches the program's event loop and
// ends the program the way a user would, so that a whole run can be timed from the outside:
// - each message box is written to the report ("box TITLE<TAB>TEXT", line ends in the text as
//   a backslash and "n") and answered with OK, or with Cancel where it has that button (a
//   question that would lead into a dialog);
// - the first time a main window is visible and exposed and the event loop is about to wait
//   (idle), "shown TITLE" and "closing NS" (CLOCK_MONOTONIC in nanoseconds) are written and the
//   window is closed, which ends the program through its normal shut-down.
// The report is the file named by FNRX_PROBE_REPORT (nothing is written without it).
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void Report(const QString& line) {
  const char* path = std::getenv("FNRX_PROBE_REPORT");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.toUtf8().constData());
    std::fclose(f);
  }
}

bool g_closing = false;

void OnIdle() {
  if (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (box->isVisible() && box->property("fnrxProbeSeen").isNull()) {
        box->setProperty("fnrxProbeSeen", true);
        // One line per box: line ends in its text are written as "\n".
        Report("box " + box->windowTitle() + "\t" +
               QString(box->text()).replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        const int answer = box->button(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
        QMetaObject::invokeMethod(
            box, [box, answer] { box->done(answer); }, Qt::QueuedConnection);
      }
    }
    return;
  }
  if (g_closing) return;
  // A busy pointer: the program is still at work on its start (the first start's search), so
  // the window is not idle yet.
  if (QGuiApplication::overrideCursor()) return;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!qobject_cast<QMainWindow*>(w) || !w->isVisible()) continue;
    if (!w->windowHandle() || !w->windowHandle()->isExposed()) continue;
    g_closing = true;
    Report("shown " + w->windowTitle());
    // When the shut-down begins, on the clock the benchmark times the whole run with.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    Report(QStringLiteral("closing %1")
               .arg(static_cast<qint64>(now.tv_sec) * 1000000000LL + now.tv_nsec));
    QMetaObject::invokeMethod(
        w, [w] { w->close(); }, Qt::QueuedConnection);
    return;
  }
}

void Install() {
  auto attach = [] {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, OnIdle);
  };
  if (QAbstractEventDispatcher::instance())
    attach();
  else
    QTimer::singleShot(0, attach);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
