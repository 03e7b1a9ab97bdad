// SPDX-License-Identifier: GPL-3.0-or-later
#include "tst_errorguard.h"

#include <signal.h>

#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

#include "WindowTestSupport.h"
#include "os/IOError.h"
#include "windows/ErrorGuard.h"
#include "windows/SessionEnd.h"

using fnrx::wtest::ModalWatcher;

void ErrorGuardTest::errorIsShownAndProgramGoesOn_data() {
  QTest::addColumn<int>("io_code");  // 0: a runtime_error with the message
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("I/O error words") << 2 << ""
                                   << "File not found.";
  QTest::newRow("I/O error number") << 32 << ""
                                    << "I/O error 32.";
  QTest::newRow("ends in a letter") << 0 << "Cannot open file /g/A.MAP"
                                    << "Cannot open file /g/A.MAP.";
  QTest::newRow("ends in !") << 0 << "Oops!"
                             << "Oops!";
  QTest::newRow("ends in )") << 0 << "Cannot move file (x)"
                             << "Cannot move file (x)";
  QTest::newRow("ends in .") << 0 << "Done."
                             << "Done.";
}

void ErrorGuardTest::errorIsShownAndProgramGoesOn() {
  QFETCH(int, io_code);
  QFETCH(QString, message);
  QFETCH(QString, shown);
  ModalWatcher watcher;
  const bool ok = fnrx::Guard([&] {
    if (io_code) throw fnrx::EInOutError(io_code);
    throw std::runtime_error(message.toStdString());
  });
  QVERIFY(!ok);
  QCOMPARE(watcher.boxes.size(), 1u);
  QCOMPARE(watcher.boxes[0].title, QString("Fennrox32"));
  QCOMPARE(watcher.boxes[0].text, shown);
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
  QCOMPARE(watcher.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY(!watcher.boxes[0].has_parent);
}

void ErrorGuardTest::noErrorNoBox() {
  ModalWatcher watcher;
  int runs = 0;
  QVERIFY(fnrx::Guard([&] { ++runs; }));
  QCOMPARE(runs, 1);
  QCOMPARE(watcher.boxes.size(), 0u);
}

void SessionEndTest::signalRequestsEnd_data() {
  QTest::addColumn<int>("signal_number");
  QTest::newRow("SIGTERM") << int(SIGTERM);
  QTest::newRow("SIGHUP") << int(SIGHUP);
  QTest::newRow("SIGINT") << int(SIGINT);
}

void SessionEndTest::signalRequestsEnd() {
  QFETCH(int, signal_number);
  struct sigaction before = {};
  sigaction(signal_number, nullptr, &before);
  {
    fnrx::SessionEnd session_end;
    QSignalSpy requested(&session_end, &fnrx::SessionEnd::Requested);
    QVERIFY(!session_end.Received());
    raise(signal_number);
    // Delivered by the event loop, not inside the signal handler.
    QCOMPARE(requested.count(), 0);
    QVERIFY(requested.wait(5000));
    QCOMPARE(requested.count(), 1);
    QVERIFY(session_end.Received());
  }
  // The earlier handling is back.
  struct sigaction after = {};
  sigaction(signal_number, nullptr, &after);
  QVERIFY(after.sa_handler == before.sa_handler);
}

void SessionEndTest::signalBeforeEventLoopIsReceived() {
  fnrx::SessionEnd session_end;
  QSignalSpy requested(&session_end, &fnrx::SessionEnd::Requested);
  raise(SIGTERM);
  QVERIFY(session_end.Received());
  QVERIFY(session_end.Received());
  QCOMPARE(requested.count(), 0);
}
