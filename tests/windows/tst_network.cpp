// SPDX-License-Identifier: GPL-3.0-or-later
// The network dialog: its controls, its checks and their "Huh?" boxes, Cancel, and its file
// beside the settings file.
#include "tst_network.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "../support/HeldResolver.h"
#include "../support/Loopback.h"
#include "../support/NetworkChoices.h"
#include "WindowTestSupport.h"
#include "launcher/NetworkChoice.h"
#include "netplay/DosNetwork.h"
#include "windows/Netu4.h"
#include "windows/fnrx32u1.h"

using fnrx::test::Choice;
using fnrx::wtest::Find;
using fnrx::wtest::GameFixture;
using fnrx::wtest::ModalWatcher;
using fnrx::wtest::ReadBytes;
using fnrx::wtest::WriteBytes;

namespace {

// A click on a radio button's mark (a button wider than its caption takes clicks only there).
void Click(QRadioButton* radio) {
  QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
}

// The main window, and the network dialog on it (which reads the network file when made).
struct NetworkRig {
  GameFixture fx;
  QString file = fx.Root() + "FNRX32NET.INI";
  TMain main{fx.SettingsPath()};
  std::unique_ptr<TNetwork> dialog;
  QRadioButton* local = nullptr;
  QRadioButton* host = nullptr;
  QRadioButton* join = nullptr;
  QLineEdit* address = nullptr;
  QLineEdit* port = nullptr;

  explicit NetworkRig(const QByteArray* file_bytes = nullptr) {
    if (file_bytes) WriteBytes(file, *file_bytes);
    dialog = std::make_unique<TNetwork>(main.Logic(), &main);
    local = Find<QRadioButton>(dialog.get(), "LocalRadio");
    host = Find<QRadioButton>(dialog.get(), "HostRadio");
    join = Find<QRadioButton>(dialog.get(), "JoinRadio");
    address = Find<QLineEdit>(dialog.get(), "AddressEdit");
    port = Find<QLineEdit>(dialog.get(), "PortEdit");
  }

  void Enter(QRadioButton* mode, const QString& addr, const QString& port_text,
             const char* button) {
    dialog->show();
    Click(mode);
    address->setText(addr);
    port->setText(port_text);
    QTest::mouseClick(Find(dialog.get(), button), Qt::LeftButton);
  }
};

}  // namespace

void TNetworkTest::frameControlsAndMenu() {
  NetworkRig rig;
  TNetwork& dialog = *rig.dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QCOMPARE(dialog.windowTitle(), QString("Network"));
  QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
  QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));

  struct Row {
    const char* name;
    const char* caption;
  };
  const Row rows[] = {{"LocalRadio", "This computer only"},
                      {"HostRadio", "Host a game"},
                      {"JoinRadio", "Join a game at"},
                      {"AddressEdit", nullptr},
                      {"PortLabel", "Port:"},
                      {"PortEdit", nullptr},
                      {"OkButt", "Ok"},
                      {"CancelButt", "Cancel"}};
  for (const Row& row : rows) {
    QWidget* control = Find(&dialog, row.name);
    QVERIFY2(control && control->parentWidget() == &dialog, row.name);
    QVERIFY2(dialog.rect().contains(control->geometry()), row.name);
    if (auto* b = qobject_cast<QAbstractButton*>(control))
      QCOMPARE(b->text(), QString(row.caption));
    if (auto* l = qobject_cast<QLabel*>(control)) QCOMPARE(l->text(), QString(row.caption));
  }
  // This computer only, port 21300 (one an ordinary user may host on), until the player
  // chooses otherwise.
  QVERIFY(rig.local->isChecked());
  QCOMPARE(rig.port->text(), QString("21300"));
  QVERIFY(!rig.address->isEnabled());
  QVERIFY(!rig.port->isEnabled());
  Click(rig.join);
  QVERIFY(rig.address->isEnabled());
  QVERIFY(rig.port->isEnabled());
  Click(rig.host);
  QVERIFY(!rig.address->isEnabled());
  QVERIFY(rig.port->isEnabled());

  dialog.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  rig.join->setChecked(true);
  rig.join->setFocus();
  for (const char* name : {"AddressEdit", "PortEdit", "OkButt", "CancelButt"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY2(QApplication::focusWidget() == Find(&dialog, name), name);
  }

  // The menu item between the designed two opens the dialog modally over the main window.
  rig.main.SetNetworkDialog(&dialog);
  dialog.hide();
  QStringList seen;
  ModalWatcher watcher;
  watcher.on_dialog = [&](QWidget* shown) {
    seen << shown->objectName();
    if (shown->isModal() && shown->parentWidget() == &rig.main) seen << "modal";
    QTest::mouseClick(Find(shown, "CancelButt"), Qt::LeftButton);
  };
  rig.main.findChild<QAction*>("Network1")->trigger();
  QCOMPARE(seen, QStringList({"Network", "modal"}));
  QVERIFY(!dialog.isVisible());
  rig.main.SetNetworkDialog(nullptr);
}

void TNetworkTest::absentOrDamagedFileMeansThisComputerOnly() {
  const QByteArray files[] = {"JOIN\r\n\r\n213\r\n", "JOIN\r\n10.0.0.7\r\n99999\r\n",
                              "JOIN\r\n10.0.0.7;exit\r\n213\r\n", "garbage", ""};
  for (const QByteArray& bytes : files) {
    ModalWatcher watcher;
    NetworkRig rig(&bytes);
    QCOMPARE(rig.main.Logic().Network(), fnrx::DosNetworkChoice{});
    // A dialog made again reads the file again, whatever the launcher held before.
    rig.main.Logic().SetNetwork(Choice(fnrx::DosNetworkMode::kHost, "", 9));
    TNetwork again(rig.main.Logic(), &rig.main);
    QCOMPARE(rig.main.Logic().Network(), fnrx::DosNetworkChoice{});
    rig.dialog->show();
    QVERIFY(rig.local->isChecked());
    QCOMPARE(watcher.boxes.size(), 0u);  // never an error at start
  }
  {
    NetworkRig absent;
    QVERIFY(!QFile::exists(absent.file));
    absent.main.Logic().SetNetwork(Choice(fnrx::DosNetworkMode::kHost, "", 9));
    TNetwork again(absent.main.Logic(), &absent.main);
    QCOMPARE(absent.main.Logic().Network(), fnrx::DosNetworkChoice{});
    // Nothing chosen, nothing written: the folder gets no file of ours.
    absent.dialog->SaveChoice();
    QVERIFY(!QFile::exists(absent.file));
  }
  const QByteArray good = "JOIN\r\n10.0.0.7\r\n4000\r\n";
  NetworkRig rig(&good);
  QCOMPARE(rig.main.Logic().Network(), Choice(fnrx::DosNetworkMode::kJoin, "10.0.0.7", 4000));
  rig.dialog->show();
  QVERIFY(rig.join->isChecked());
  QCOMPARE(rig.address->text(), QString("10.0.0.7"));
  QCOMPARE(rig.port->text(), QString("4000"));
}

void TNetworkTest::okRejectsBadInput_data() {
  QTest::addColumn<QString>("mode");
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("port");
  QTest::addColumn<QString>("message");
  QTest::newRow("empty address") << "join"
                                 << ""
                                 << "213" << fnrx::kNetworkNoAddress;
  QTest::newRow("malformed address") << "join"
                                     << "my host"
                                     << "213" << fnrx::kNetworkBadAddress;
  QTest::newRow("address with a command") << "join"
                                          << "10.0.0.7;exit"
                                          << "213" << fnrx::kNetworkBadAddress;
  QTest::newRow("control character") << "join"
                                     << "10.0.0.7\x1b"
                                     << "213" << fnrx::kNetworkControlChars;
  QTest::newRow("port 0") << "join"
                          << "10.0.0.7"
                          << "0" << fnrx::kNetworkBadPort;
  QTest::newRow("port 65536") << "host"
                              << ""
                              << "65536" << fnrx::kNetworkBadPort;
  QTest::newRow("port empty") << "host"
                              << ""
                              << "" << fnrx::kNetworkBadPort;
  QTest::newRow("port letters") << "join"
                                << "10.0.0.7"
                                << "2l3" << fnrx::kNetworkBadPort;
}

void TNetworkTest::okRejectsBadInput() {
  QFETCH(QString, mode);
  QFETCH(QString, address);
  QFETCH(QString, port);
  QFETCH(QString, message);
  NetworkRig rig;
  ModalWatcher watcher;
  rig.Enter(mode == "join" ? rig.join : rig.host, address, port, "OkButt");
  QCOMPARE(watcher.boxes.size(), 1u);
  QCOMPARE(watcher.boxes[0].title, QString("Huh?"));
  QCOMPARE(watcher.boxes[0].text, message);
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
  QCOMPARE(watcher.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  // The dialog stays, with what was typed, and nothing was taken over.
  QVERIFY(rig.dialog->isVisible());
  QCOMPARE(rig.address->text(), address);
  QCOMPARE(rig.main.Logic().Network(), fnrx::DosNetworkChoice{});
  rig.dialog->SaveChoice();
  QVERIFY(!QFile::exists(rig.file));
}

void TNetworkTest::okTakesTheChoiceAndShutDownWritesIt() {
  NetworkRig rig;
  const QByteArray settings = ReadBytes(rig.fx.SettingsFile());
  ModalWatcher watcher;
  rig.Enter(rig.join, " 192.168.1.20 ", "4000", "OkButt");
  QCOMPARE(watcher.boxes.size(), 0u);
  QVERIFY(!rig.dialog->isVisible());
  QCOMPARE(rig.main.Logic().Network(), Choice(fnrx::DosNetworkMode::kJoin, "192.168.1.20", 4000));
  // Kept at shut-down in its own file beside the settings file, which stays as it was.
  rig.dialog->SaveChoice();
  QCOMPARE(ReadBytes(rig.file), QByteArray("JOIN\r\n192.168.1.20\r\n4000\r\n"));
  QCOMPARE(ReadBytes(rig.fx.SettingsFile()), settings);

  // The next session reads it back.
  NetworkRig next;
  WriteBytes(next.file, ReadBytes(rig.file));
  TNetwork again(next.main.Logic(), &next.main);
  QCOMPARE(next.main.Logic().Network(), Choice(fnrx::DosNetworkMode::kJoin, "192.168.1.20", 4000));

  // Hosting keeps the address for a later join.
  rig.Enter(rig.host, "", "5000", "OkButt");
  QCOMPARE(rig.main.Logic().Network(), Choice(fnrx::DosNetworkMode::kHost, "192.168.1.20", 5000));
  rig.dialog->SaveChoice();
  QCOMPARE(ReadBytes(rig.file), QByteArray("HOST\r\n192.168.1.20\r\n5000\r\n"));
}

void TNetworkTest::cancelChangesNothing() {
  const QByteArray bytes = "HOST\r\n\r\n4000\r\n";
  NetworkRig rig(&bytes);
  ModalWatcher watcher;
  rig.Enter(rig.join, "not valid!", "0", "CancelButt");
  QCOMPARE(watcher.boxes.size(), 0u);
  QVERIFY(!rig.dialog->isVisible());
  QCOMPARE(rig.main.Logic().Network(), Choice(fnrx::DosNetworkMode::kHost, "", 4000));
  rig.dialog->SaveChoice();
  QCOMPARE(ReadBytes(rig.file), bytes);
  // Shown again, it shows the choice, not what was typed before Cancel.
  rig.dialog->show();
  QVERIFY(rig.host->isChecked());
  QCOMPARE(rig.port->text(), QString("4000"));
}

void TNetworkTest::escapeAndEnterAsInTheSettingsDialog() {
  NetworkRig rig;
  ModalWatcher watcher;
  rig.dialog->show();
  QVERIFY(QTest::qWaitForWindowActive(rig.dialog.get()));
  Click(rig.join);
  rig.address->setText("");
  rig.address->setFocus();
  QTest::keyClick(rig.address, Qt::Key_Escape);
  QVERIFY(rig.dialog->isVisible());
  // Enter in an entry presses no button (the empty address would be reported).
  QTest::keyClick(rig.address, Qt::Key_Return);
  QTest::keyClick(rig.address, Qt::Key_Enter);
  QVERIFY(rig.dialog->isVisible());
  QCOMPARE(watcher.boxes.size(), 0u);
  QVERIFY(!rig.dialog->close());
  QVERIFY(rig.dialog->isVisible());
  // Enter on a focused button presses it.
  auto* ok = Find<QPushButton>(rig.dialog.get(), "OkButt");
  ok->setFocus();
  QTest::keyClick(ok, Qt::Key_Return);
  QCOMPARE(watcher.boxes.size(), 1u);
  QVERIFY(rig.dialog->isVisible());
  auto* cancel = Find<QPushButton>(rig.dialog.get(), "CancelButt");
  cancel->setFocus();
  QTest::keyClick(cancel, Qt::Key_Return);
  QVERIFY(!rig.dialog->isVisible());
}

// A join whose host's name is being looked up: Launch waits aside, the window's event loop
// goes on, a note of the launcher's own and the busy cursor show the wait, and its Cancel ends
// the command having started and changed nothing, and stops the lookup.
void TNetworkTest::launchWaitsAsideForTheHostAndCancelStartsNothing() {
  fnrx::test::HeldResolver dns;
  GameFixture fx;
  QByteArray mz(64, '\0');
  mz[0] = 'M';
  mz[1] = 'Z';
  mz[0x18] = 0x1C;
  WriteBytes(fx.Game() + "COMMIT.EXE", mz);
  WriteBytes(fx.Game() + "COMMIT.DAT", "[Commit]\r\nCOMMTYPE = 3\r\nNUMPLAYERS = 1\r\n");
  const QByteArray dat = ReadBytes(fx.Game() + "COMMIT.DAT");
  const QByteArray cfg = ReadBytes(fx.Game() + "DUKE3D.CFG");
  fnrx::wtest::RecordingStarter starter;
  fnrx::wtest::ModalWatcher boxes;
  TMain main(fx.SettingsPath());
  QVERIFY(fnrx::wtest::Shown(&main));
  main.Logic().UseStarter(starter);
  main.Logic().UseResolver(dns.Resolver());
  main.Logic().SetNetwork(Choice(fnrx::DosNetworkMode::kJoin, "held.example", 213));

  // Something else the window does while the command waits.
  int ticks = 0;
  QTimer ticker;
  connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(10);
  bool note_seen = false, busy = false;
  int ticks_at_note = -1;
  QString text;
  QTimer look;
  connect(&look, &QTimer::timeout, [&] {
    auto* note = main.findChild<QDialog*>(QStringLiteral("WaitNote"));
    if (!note || !note->isVisible()) return;
    if (!note_seen) {
      note_seen = true;
      ticks_at_note = ticks;
      text = Find<QLabel>(note, "WaitText")->text();
      busy = QApplication::overrideCursor() &&
             QApplication::overrideCursor()->shape() == Qt::BusyCursor;
      return;
    }
    // Cancelled once the window has been seen working on for a while.
    if (ticks >= ticks_at_note + 5) QTest::mouseClick(Find(note, "WaitCancel"), Qt::LeftButton);
  });
  look.start(20);
  QTest::mouseClick(Find(&main, "StartButt"), Qt::LeftButton);
  look.stop();

  QVERIFY(dns.AwaitHeld(std::chrono::milliseconds(0)));
  QVERIFY(note_seen);
  QVERIFY(busy);
  QVERIFY2(text.contains(QStringLiteral("held.example")), qPrintable(text));
  QVERIFY(ticks >= ticks_at_note + 5);
  QVERIFY(starter.calls.empty());
  QVERIFY(boxes.boxes.empty());
  QCOMPARE(ReadBytes(fx.Game() + "COMMIT.DAT"), dat);
  QCOMPARE(ReadBytes(fx.Game() + "DUKE3D.CFG"), cfg);
  QVERIFY(!QApplication::overrideCursor());
  QVERIFY(!main.findChild<QDialog*>(QStringLiteral("WaitNote")));
  // The wait's Cancel stopped the lookup too, before the click returned: nothing of the check
  // runs on, and shut-down has nothing to wait for.
  QCOMPARE(dns.Cancelled(), 1);
  main.FormDestroy();
}

void TNetworkTest::askingTheHostsLauncherShowsTheBusyCursor() {
  // A host whose launcher takes the connection and says nothing yet. The game's driver is a
  // program of this computer, so no IPX tunnel is asked first.
  unsigned port = 0;
  const int host = fnrx::test::ListenLoopback(&port);
  QVERIFY(host >= 0);
  GameFixture fx;
  WriteBytes(fx.Game() + "COMMIT.EXE", "#!/bin/sh\n");
  QFile::setPermissions(fx.Game() + "COMMIT.EXE",
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  WriteBytes(fx.Game() + "COMMIT.DAT", "[Commit]\r\nCOMMTYPE = 3\r\nNUMPLAYERS = 1\r\n");
  fnrx::wtest::RecordingStarter starter;
  ModalWatcher boxes;
  TMain main(fx.SettingsPath());
  QVERIFY(fnrx::wtest::Shown(&main));
  main.Logic().UseStarter(starter);
  main.Logic().SetNetwork(Choice(fnrx::DosNetworkMode::kJoin, "127.0.0.1", port));

  QTest::mouseClick(Find(&main, "StartButt"), Qt::LeftButton);
  QVERIFY(main.Logic().LaunchPending());
  QVERIFY(QApplication::overrideCursor());
  QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  QVERIFY(starter.calls.empty());
  // The host goes away: the question ends, and with it the busy cursor.
  ::close(host);
  QTRY_VERIFY_WITH_TIMEOUT(!main.Logic().LaunchPending(), 60000);
  QVERIFY(!QApplication::overrideCursor());
  main.FormDestroy();
}
